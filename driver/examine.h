// Examining one recorded game: everything of its processing that depends on
// nothing but its file, from the open to the target path. Prints nothing
// and changes nothing on disk.
#pragma once

#include "driver/services.h"
#include "header/inflate.h"
#include "header/read_evidence.h"
#include "header/records.h"
#include "platform/platform.h"

#include <new>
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

// One try of an examination, `examine`; where an allocation in it fails,
// the game is short_of_memory, as where its buffers cannot be had. A
// template, so that no function object is allocated around a try.
template <typename Try>
Examined within_memory(const Try& examine) {
    try {
        return examine();
    } catch (const std::bad_alloc&) {
        return short_of_memory();
    }
}

// Opens the recorded game at `source_path` as `access` says, reads and
// inflates its header into `header` (lent by the caller; its array is had
// on first use and reused), scans the player table, composes the new name
// and builds the target path: the straight pipeline of one game. Where an
// allocation fails, the game is short_of_memory: no allocation failure
// leaves an examination as an exception. Safe on several threads at once,
// each with a HeaderBuffer of its own.
Examined examine_record(const std::string& source_path, platform::Access access, HeaderBuffer& header,
                        const Services& services);

// The same pipeline from a file already opened for the game, and for an
// open that failed as `failure` says: corrupt, as one game at a time finds
// it, unless the host lacked a resource for the open; where the entry is a
// link, what it names may still come into being, so the entry is tested to
// tell.
Examined examine_opened(const std::string& source_path, const platform::OpenedFile& opened, HeaderBuffer& header,
                        const Services& services);
Examined examine_unopened(const std::string& source_path, platform::OpenFailure failure, const Services& services);

// Takes into `examined` what the open of its file told: the entry, the link
// and the file.
void note_open(Examined& examined, const platform::OpenedFile& opened);

}  // namespace mgx
