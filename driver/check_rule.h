// Whether a game's result, checked by a worker before the game's turn,
// stands at the turn: the one rule of it, a pure function of what the
// check found and of what happened between the check's start and the turn.
#pragma once

#include "driver/examine.h"

namespace mgx {

// Whether a game read ahead is left unchecked until its turn, its one open
// for reading and writing made then, on the main thread: a game whose entry
// is a link, whose target a rename just before its turn may move.
inline bool left_to_its_turn(const Examined& ahead) { return ahead.through_link; }

// What happened between the start of a game's early check and its turn.
struct SinceCheck {
    bool changed = false;       // the watch reported a change of an entry that may be the game's, or lost some
    bool name_created = false;  // a rename of the run created a name that a file system may take for the game's
    bool file_read = false;     // one of the CHECK_WINDOW games before it read the same file
};

// Whether the checked result stands at the game's turn; where it does not,
// the game is checked again then. It stands unless the check lacked a
// resource that the turn may have, the game was left to its turn, or
// anything since may have changed what its open would find: a change that
// the watch reported, a name that a rename of the run created (which a
// link, or a name a file system takes for another, may then name), or the
// same file read by a game before it, whose bytes are read in listing order.
inline bool stands_at_its_turn(const Examined& checked, const SinceCheck& since) {
    return checked.standing != Standing::short_of_resources && !left_to_its_turn(checked) && !since.changed &&
           !since.name_created && !since.file_read;
}

}  // namespace mgx
