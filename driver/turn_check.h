// The turn's check of a directory run: whether a game's result, examined by
// a worker before the game's turn, stands at the turn, and the examination
// at the turn where it does not. Used by the main thread alone.
//
// A worker's examination of a game is its check: the one open for reading
// and writing that one game at a time makes at the game's turn, made at most
// check_window games before it, with the header read and examined through
// it. That result stands for the game's turn while nothing since the check
// began may have changed what the open would find: the run's own renames
// touch only two names of the directory, and another program's changes are
// reported by the watch on the folder, which this room keeps. Where the
// result does not stand, the game is opened again at its turn; where the
// file then reads the very bytes that the check read, the result stands all
// the same, and otherwise the game is examined again through that open.
//
// Without a watch (a host that gives none, a limit of watches reached, a
// watch given up for descriptors) no early check can stand, so the workers
// only read ahead, opened to read alone, and each game is checked at its
// turn.
#pragma once

#include "driver/examine.h"
#include "driver/read_ahead.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace mgx {

// The checks under way per worker: enough that each worker has a game to
// check while the main thread renames, where each open waits on a network.
inline constexpr std::size_t CHECKS_PER_WORKER = 2;

// The most games before its turn at which a run with `workers` threads
// checks a game: another program sees the game's open for writing (a lease
// broken, a share mode met) at most that many games before one game at a
// time would make it, and the result is the same.
std::size_t check_window(unsigned workers);

// Whether a game's result is left unchecked until its turn, its one open for
// reading and writing made then, on the main thread: a game whose entry is a
// link, whose target a rename just before its turn may move.
inline bool left_to_its_turn(const Examined& ahead) { return ahead.through_link; }

// What happened between the start of a game's early check and its turn.
struct SinceCheck {
    bool changed = false;       // the watch reported a change of an entry that may be the game's, or lost some
    bool name_created = false;  // a rename of the run created a name that a file system may take for the game's
    bool file_read = false;     // one of the games in the window before it read the same file
};

// Whether the checked result stands at the game's turn; where it does not,
// the game is checked again then. It stands unless the check lacked a
// resource that the turn may have, the game was left to its turn, or
// anything since may have changed what its open would find: a change that
// the watch reported, a name that a rename of
// the run created (which a link, or a name a file system takes for
// another, may then name), or the same file read by a game before it, whose
// bytes are read in listing order.
inline bool stands_at_its_turn(const Examined& checked, const SinceCheck& since) {
    return checked.standing != Standing::short_of_resources && !left_to_its_turn(checked) && !since.changed &&
           !since.name_created && !since.file_read;
}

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

class TurnCheck {
public:
    // Starts the watch on the listing's folder, before any game is read, so
    // that whatever happens to a game after its check is reported.
    TurnCheck(const Listing& listing, unsigned workers, const Services& services);

    // How the workers are to examine the games: checked, opened for reading
    // and writing within the window, where the watch vouches for what
    // happens after; else read ahead, opened to read alone.
    Reach reach() const;

    // One look at the watch: what happened in the folder since the last
    // look, the checks that it may touch marked to be made again at their
    // turns. What it answers goes on to the name memory. Where it cannot be
    // had for want of memory, it is incomplete.
    platform::DirectoryChanges look();

    // Job `job`'s result at its turn, from what a worker examined (none:
    // examined here, at the turn), with `header` where it must be examined
    // again. `catch_up` is called once the worker's result is there and
    // before it is judged, to look at the watch. Where the turn lacks
    // memory or descriptors, `make_room` is asked for some
    // (examine_making_room); where the turn itself cannot have the memory
    // it asks for (its path, the keys it compares), the game is short of
    // memory in the same way: no allocation failure leaves the turn as an
    // exception.
    Examined at_turn(std::size_t job, std::optional<AheadResult> ahead, HeaderBuffer& header,
                     const std::function<void()>& catch_up, const std::function<bool()>& make_room);

    // Job `job`'s turn is over: its rename gave its entry the path `created`
    // (none: nothing was renamed). Where the name's key cannot be had for
    // want of memory, every check under way is made again at its turn.
    void turn_done(std::size_t job, const std::optional<std::string>& created);

    // Ends the watch, to give its descriptor or handle back to a run short
    // of them; from then on every look is incomplete and no check stands.
    // Answers whether there was a watch to end.
    bool give_up_watch();

private:
    // The watch on the folder that the listing's prefix names. Where the
    // watch is lost (the folder removed, moved away or unmounted) or the
    // folder that the name now gives is another one, a new watch is started
    // on the folder that the name gives, and what happened is said to be
    // incomplete, since anything may have changed unseen meanwhile.
    struct FolderWatch {
        platform::Watch watch;
        std::optional<platform::FileIdentity> folder;  // of the folder watched, where the host tells
        bool had_one = false;                          // a watch was had at the start
        bool blind = false;                            // a watch was lost or given up, and none is had again
    };

    std::optional<platform::FileIdentity> folder_identity() const;
    platform::DirectoryChanges take_changes();
    void watch_again();
    void mark_checks(const platform::DirectoryChanges& changes);
    SinceCheck since_check(std::size_t job, const AheadResult& ahead) const;
    Examined judged_at_turn(std::size_t job, std::optional<AheadResult>& ahead, HeaderBuffer& header,
                            const std::function<void()>& catch_up, const std::function<bool()>& make_room);

    const Listing& listing_;
    const Services& services_;
    const std::size_t window_;
    FolderWatch watch_;
    std::size_t turns_done_ = 0;
    // The turns done when the watch last reported a change that may touch
    // job j, in j % window_ with j itself; a check begun after that turn
    // met the change.
    struct Mark {
        std::size_t job = 0;
        std::size_t turns_done = 0;
    };
    std::vector<std::optional<Mark>> marks_;
    // The spelling key of the name that turn t's rename created, in
    // t % window_; none where nothing was renamed.
    std::vector<std::optional<std::string>> created_keys_;
    // The file that turn t read, in t % window_; none where unknown.
    std::vector<std::optional<platform::FileIdentity>> turn_files_;
};

}  // namespace mgx
