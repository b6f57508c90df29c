// Reading the games of a directory run ahead of their turns: worker threads
// examine the listed games, in listing order, while the main thread writes
// the lines and renames; the main thread takes each game's result at its
// turn, as one game at a time would have it then.
//
// Jobs are numbered in listing order; a bounded table of them is in flight,
// so memory does not grow with the folder; each worker has a HeaderBuffer of
// its own, and the table is all that the threads share. A worker opens a
// file only to read it (platform::Access::read_ahead), which leaves other
// programs' leases and share modes alone; at the game's turn the file is
// opened once more, for reading and writing, as one game at a time opens it:
// where that fails the game is corrupt, where the file reads the bytes the
// worker read the worker's result stands, and otherwise the game is
// examined again there (examine_at_turn).
#pragma once

#include "driver/examine.h"

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace mgx {

// The listing of one directory run, read by every thread, changed by none.
struct Listing {
    std::string prefix;
    std::vector<std::string> names;

    std::string source_path(std::size_t job) const { return prefix + names[job]; }
};

class ReadAhead {
public:
    // Starts up to `workers` threads reading the listing ahead (0: none, and
    // each game is examined at its turn).
    ReadAhead(const Listing& listing, unsigned workers, const Services& services);
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // Job `job`'s result as it stands at its turn, examined with `header`
    // where it must be examined again; jobs are taken in listing order, each
    // once. Where `header` cannot have the memory it needs, the workers are
    // stopped to give theirs back, and the game and every later one are
    // examined at their turns.
    Examined result_at_turn(std::size_t job, HeaderBuffer& header);

    // The worker threads running: 0 once stopped, or where none could start.
    std::size_t workers() const { return threads_.size(); }

private:
    std::optional<std::size_t> claim_job();
    void run_worker();
    Examined take_result(std::size_t job);
    bool stop();

    const Listing& listing_;
    const Services& services_;
    std::mutex mutex_;
    std::condition_variable result_ready_;  // the main thread waits on it
    std::condition_variable room_;          // the workers wait on it
    std::vector<std::optional<Examined>> slots_;
    std::size_t next_job_ = 0;  // the next job to hand out
    std::size_t taken_ = 0;     // results the main thread has taken
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace mgx
