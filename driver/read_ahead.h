// Examining the games of a directory run ahead of their turns: an ordered,
// bounded table of jobs, one per listed game in listing order, and the
// worker threads that examine them, while the main thread writes the lines
// and renames and takes each game's result at its turn. Whether that result
// stands then is the turn's check's to say (turn_check.h).
//
// Jobs are numbered in listing order and handed out in that order; a job is
// handed out only while fewer than the reach's games wait before it, so
// memory does not grow with the folder and no game is opened more than that
// many games early. Each worker has a HeaderBuffer of its own, and the table
// is all that the threads share.
#pragma once

#include "driver/examine.h"

#include <condition_variable>
#include <cstddef>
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

// How far ahead of its turn, and opened how, a worker examines a game.
struct Reach {
    platform::Access access = platform::Access::read_ahead;
    std::size_t games = 1;  // a game is examined only while fewer than this many wait before it
};

// What a worker's examination of a game hands to its turn.
struct AheadResult {
    Examined examined;
    std::size_t began_after = 0;  // the turns done when the examination began
};

class ReadAhead {
public:
    // Starts up to `workers` threads examining the listing as `reach` says
    // (0: none, and each game is examined at its turn).
    ReadAhead(const Listing& listing, unsigned workers, Reach reach, const Services& services);
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // Job `job`'s result, waiting until a worker has it; none where no
    // worker runs (none started, or stop ended them), and the game is then
    // examined at its turn. Jobs are taken in listing order, each once.
    std::optional<AheadResult> take(std::size_t job);

    // Job `job`'s turn is over: its place in the table goes to a later job.
    void turn_done(std::size_t job);

    // Ends the threads and gives back what they hold, their stacks
    // (platform::start_thread) and header buffers; answers whether any was
    // running.
    bool stop();

private:
    enum class Stage { waiting, examining, examined };
    struct Job {
        Stage stage = Stage::waiting;
        AheadResult result;
    };

    std::optional<std::size_t> claim();
    void run_worker();
    static void run_worker_of(void* ahead);

    const Listing& listing_;
    const Reach reach_;
    const Services& services_;
    std::mutex mutex_;
    std::condition_variable result_ready_;  // the main thread waits on it
    std::condition_variable work_;          // the workers wait on it
    std::vector<Job> slots_;                // job j in slot j % reach_.games
    std::size_t next_job_ = 0;              // the next job to hand out
    std::size_t turns_done_ = 0;
    bool stopping_ = false;
    std::vector<platform::Thread> threads_;
};

}  // namespace mgx
