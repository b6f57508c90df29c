// Folder states drawn from a seed for the comparisons with the plain model:
// games named alike and in other letter case, numbered names with holes,
// directories and links bearing candidate names, games whose own name is a
// candidate, names near the length limits, damaged files, and another
// program at work while the run goes on: it creates a name, rewrites a game
// (in place keeping its times, or through a shared mapping that moves
// none), removes a name, or holds a read lease on a game. The same seed and
// rules give the same state, so that it can be written again at the same
// path.
#pragma once

#include "games.h"
#include "recording_writer.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace model {

enum class EntryKind {
    file,           // `bytes` as its content
    directory,      // empty
    dangling_link,  // a symbolic link to a name that nothing bears
    link,           // a symbolic link to `link_target`, a name in the same folder
};

struct DrawnEntry {
    std::string name;
    EntryKind kind = EntryKind::file;
    fixture::Bytes bytes;
    std::string link_target;
};

// What another program does to the folder while the run goes on: to a
// name, right before the rename that gives the game renamed `at_rename`th
// (counted from 0) its name, or right after a game's rename and before the
// next game's search, which every run of the folder meets alike (not a
// moment inside a search: one that remembers names makes fewer renames than
// one that tests every name); to a game's content, right before that game
// is opened at its turn; or for the whole of the run.
enum class ChangeKind {
    // Creates a file under the first free name that the `at_rename`th game is
    // about to be renamed to, right before that rename.
    create_chosen,
    create,   // creates a file under `name`, unless an entry bears it, right after that game's rename
    rewrite,  // rewrites the file `name` in place with `bytes`, if it is still there, before its turn
    // Writes `bytes` over the file `name` when it is still of their size,
    // then puts its access and modification times back, as `touch -r` does,
    // before its turn.
    rewrite_keeping_times,
    // Writes `bytes` over the file `name` through a shared mapping of it,
    // made and written through once before the run: the kernel stamps a
    // mapped file at the first write to a clean page, so the second write,
    // before its turn, moves none of its times.
    rewrite_through_mapping,
    // Holds a read lease on the file `name` from before the run to its end,
    // and gives it up as soon as the kernel asks for it: the first open for
    // writing waits for it, as a plain open does.
    lease,
    // Removes the entry that bears `name`, if one does, right after the
    // rename of the first game from the `at_rename`th renamed on that is
    // listed after it (so that its own turn, if it has one, is over).
    remove,
    // Takes the `at_rename`th game to be renamed away, right before its rename
    // to the first free name: the rename fails, and the name stays free.
    remove_renamed,
};

struct MidRunChange {
    int at_rename = 0;
    ChangeKind kind = ChangeKind::create_chosen;
    std::string name;
    fixture::Bytes bytes;
    // For a change to a game's content: made before the turn of the game
    // listed `at_turn`th (counted from 0) instead of the changed game's own;
    // the comparison gives the model each turn at which the walk, which
    // checks a game up to check_window games before its turn, may have met it.
    std::optional<int> at_turn;
};

// An entry of a state of a test's own: a file of the bytes, or a recorded
// game of the players (test_support::recorded_game).
inline DrawnEntry file_entry(std::string name, fixture::Bytes bytes) {
    return {std::move(name), EntryKind::file, std::move(bytes), {}};
}

inline DrawnEntry game_entry(std::string name, const std::vector<test_support::Side>& sides, unsigned variant) {
    return file_entry(std::move(name), test_support::recorded_game(sides, variant));
}

// Whether the change is to a game's content, made before a turn.
bool changes_content(ChangeKind kind);

struct FolderState {
    std::vector<DrawnEntry> entries;
    std::optional<MidRunChange> change;
};

// What the folder's file system and the comparison allow.
struct DrawRules {
    std::size_t prefix_size = 0;   // the bytes of the directory prefix, separator included
    bool links = true;             // symbolic links can be made
    bool names_fold_case = false;  // names differing only in ASCII letter case name one entry
    bool other_program = true;     // another program may change the folder during the run
    // The other program may hold leases and shared mappings (POSIX hosts).
    bool leases_and_mappings = true;
};

// The folder state of `seed` under the rules. No two entries bear one name
// (as the file system compares names), and every name fits NAME_MAX.
FolderState draw_folder(std::uint32_t seed, const DrawRules& rules);

// Writes the state's entries into the existing, empty folder `dir`.
void write_folder(const std::filesystem::path& dir, const FolderState& state);

// The change's kind as the enumerator spells it, for tallies.
const char* change_kind_name(ChangeKind kind);

// The state, one entry a line, for a failure message.
std::string describe(const FolderState& state);

}  // namespace model
