// Reading the games of a directory run ahead of their turns: worker threads
// examine the listed games, in listing order, while the main thread writes
// the lines and renames, and the main thread takes each game's result at its
// turn, as one game at a time would have it then.
//
// Each game is read twice by the workers. First ahead of its turn, opened
// only to read (platform::Access::read_ahead), which leaves other programs'
// leases and share modes alone; that reading does the work (inflation,
// scan, name). Then, once at most CHECK_WINDOW games lie before it, it is
// checked: opened for reading and writing, once, as one game at a time opens
// it at its turn; where that fails the game is corrupt, where the file reads
// the bytes read ahead the result stands, and otherwise the game is examined
// again through that open (examine_at_turn). The main thread's own part of a
// game is then its line and its rename alone.
//
// A check made while the main thread renames earlier games stands for the
// game's turn, since a rename touches only two names of the directory, and
// another program's change to the game is reported by the watch on the
// folder; when it does not stand (check_rule.h: stands_at_its_turn), the
// game is checked again at its turn, on the main thread. take_in marks the
// games whose entries the watch reports changed; the rings of the last
// CHECK_WINDOW turns keep the names that the renames created and the files
// that the turns read.

// Jobs are numbered in listing order; a bounded table of them is in flight,
// so memory does not grow with the folder; each worker has a HeaderBuffer of
// its own, and the table is all that the threads share.
#pragma once

#include "driver/check_rule.h"
#include "driver/examine.h"

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace mgx {

// The listing of one directory run, read by every thread, changed by none.
struct Listing {
    std::string prefix;
    std::vector<std::string> names;

    std::string source_path(std::size_t job) const { return prefix + names[job]; }
};

// The most games before its turn at which a game is checked: enough checks
// under way to keep the main thread's renames going where each open and
// read waits on a network, and so few that another program sees the open
// for writing only a few games before one game at a time would make it.
inline constexpr std::size_t CHECK_WINDOW = 8;

class ReadAhead {
public:
    // Starts up to `workers` threads reading the listing ahead (0: none, and
    // each game is examined at its turn). Where a game's turn lacks memory or
    // descriptors once the workers are stopped, `free_more` is asked to give
    // some back (it answers whether it could).
    ReadAhead(const Listing& listing, unsigned workers, const Services& services, std::function<bool()> free_more);
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // Job `job`'s result as it stands at its turn, examined with `header`
    // where it must be examined again; jobs are taken in listing order, each
    // once. Where the game's turn cannot have the memory or the descriptors
    // it needs, room is made a step at a time (examine_making_room): the
    // workers are stopped to give theirs back, and the game and every later
    // one are examined at their turns; then free_more is asked. Where the
    // turn itself cannot have the memory it asks for (its paths, the keys
    // it compares), the game is short of memory in the same way: no
    // allocation failure leaves the turn as an exception.
    // `catch_up` is called once the game's check is done and before it is
    // judged, to hand take_in what the watch has seen by then.
    Examined result_at_turn(std::size_t job, HeaderBuffer& header, const std::function<void()>& catch_up);

    // What the watch on the folder saw happen (FolderWatch::take): the
    // checks under way or done of the games it may touch are to be made
    // again at their turns. Called on the main thread.
    void take_in(const platform::DirectoryChanges& changes);

    // Job `job`'s turn is over: its line is written, and its rename gave its
    // entry the path `created` (none: nothing was renamed). Where the name's
    // key cannot be had for want of memory, every check under way is made
    // again at its turn.
    void turn_done(std::size_t job, const std::optional<std::string>& created);

private:
    enum class Stage { waiting, read, checking, checked };
    struct Job {
        Stage stage = Stage::waiting;
        Examined result;                // read ahead, then checked
        std::size_t checked_after = 0;  // the turns done when its check began
        bool changed = false;           // the watch saw a change of its entry since its check began
    };
    struct Task {
        std::size_t job = 0;
        bool check = false;  // else the reading ahead
        Examined ahead;      // for a check
    };

    std::optional<Task> claim_task();
    std::optional<std::size_t> job_to_check() const;
    void run_worker();
    static void run_worker_of(void* ahead);
    Examined take_checked(std::size_t job);
    SinceCheck since_check(std::size_t job, const Examined& checked, std::size_t checked_after, bool changed) const;
    Examined judged_at_turn(std::size_t job, HeaderBuffer& header, const std::function<void()>& catch_up);
    Examined examined_short_of_memory(std::size_t job, HeaderBuffer& header);
    bool stop();
    bool make_room();

    const Listing& listing_;
    const Services& services_;
    const std::function<bool()> free_more_;
    std::mutex mutex_;
    std::condition_variable result_ready_;  // the main thread waits on it
    std::condition_variable work_;          // the workers wait on it
    std::vector<Job> slots_;                // job j in slot j % size
    // The spelling key of the name that turn t's rename created, in
    // t % CHECK_WINDOW; none where nothing was renamed.
    std::vector<std::optional<std::string>> created_keys_;
    // The file that turn t read, in t % CHECK_WINDOW; none where unknown.
    std::vector<std::optional<platform::FileIdentity>> turn_files_;
    std::size_t next_read_ = 0;  // the next job to read ahead
    std::size_t turns_done_ = 0;
    std::size_t idle_workers_ = 0;  // workers waiting for a task
    bool stopping_ = false;
    std::vector<platform::Thread> threads_;
};

}  // namespace mgx
