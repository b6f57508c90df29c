// Examining one recorded game: everything of its processing that depends on
// nothing but its file, from the open to the target path. Prints nothing
// and changes nothing on disk.
#pragma once

#include "driver/services.h"
#include "header/inflate.h"
#include "header/read_evidence.h"
#include "header/records.h"
#include "platform/platform.h"

#include <functional>
#include <optional>
#include <string>

namespace mgx {

// How the examination of one recorded game ended, and so what its line
// shows after "->".
enum class Outcome {
    corrupt,          // "corrupt file("
    no_player_table,  // nothing
    too_long,         // "name too long"
    already_named,    // nothing: the target path is the source path
    unspellable,      // "rename failed": the host has no name for the one composed
    rename,           // the free-name search and the rename follow
};

// What an examination rests on, and so whether its result can stand at a
// later moment.
enum class Standing {
    by_path,             // the source path alone: it stands
    read,                // the bytes read (`evidence`): it stands while the file reads the same
    unopened,            // the file refused to be opened
    short_of_resources,  // the host lacked memory or descriptors to open or read it
};

// What examining one recorded game hands on: a plain record, whole, with
// no reference into the buffers it was made from.
struct Examined {
    Outcome outcome = Outcome::corrupt;
    std::string target;  // set for Outcome::rename
    Standing standing = Standing::unopened;
    ReadEvidence evidence;  // set for Standing::read
    // The entry of the source path as the examination opened it; none when
    // it is a link, or the host gave no identity.
    std::optional<platform::FileIdentity> entry;
    bool through_link = false;                   // the source path's entry is a link (to the file read, or to none)
    std::optional<platform::FileIdentity> file;  // the file read, through a link or not; none if unknown
};

// The result of an examination that could not have the memory it asked
// for, an allocation of its own failing (std::bad_alloc): short of
// resources, and corrupt, as where its buffers cannot be had.
Examined short_of_memory();

// Opens the recorded game at `source_path` as `access` says, reads and
// inflates its header into `header` (lent by the caller; its array is had
// on first use and reused), scans the player table, composes the new name
// and builds the target path. Where an allocation fails, the game is
// short_of_memory: no allocation failure leaves an examination (nor the
// tries of examine_making_room and examine_at_turn) as an exception. Safe
// on several threads at once, each with a HeaderBuffer of its own.
Examined examine_record(const std::string& source_path, platform::Access access, HeaderBuffer& header,
                        const Services& services);

// The examination that `examine` makes, its open and its read, made again
// while the host lacked memory or descriptors for either of them
// (Standing::short_of_resources) and `make_room` could free some: the one
// rule of a game short of resources. A game still short when no more room
// can be made is corrupt, as one game at a time finds it.
Examined examine_making_room(const std::function<Examined()>& examine, const std::function<bool()>& make_room);

// The game whose result `ahead` was examined before its turn, as it stands
// at its turn: the file is opened for reading and writing, once; where that
// fails, the game is corrupt, as one game at a time finds it (and the entry
// is tested, to tell a link); where the file reads as it read for `ahead`,
// that result stands; otherwise the game is examined again through the same
// open. Where memory or descriptors run short, examine_making_room asks
// `make_room` for some, and the file is opened again for each step it made.
Examined examine_at_turn(const std::string& source_path, const Examined& ahead, HeaderBuffer& header,
                         const Services& services, const std::function<bool()>& make_room);

}  // namespace mgx
