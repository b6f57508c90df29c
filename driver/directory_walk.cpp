// Directory mode: worker threads examine the listed recordings ahead of the
// console, and the main thread takes their results strictly in listing
// order to print each line, search the free name and rename. Jobs are
// numbered in listing order; a bounded table of them is in flight, so
// memory does not grow with the folder; each worker has a HeaderBuffer of
// its own, and the table is all that the threads share.
#include "driver/driver.h"

#include "platform/platform.h"
#include "platform/record_names.h"
#include "rename/limits.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace mgx {

namespace {

// Jobs in flight per worker: enough that a worker never waits for the
// console while another file is slow, few enough to keep memory small.
constexpr std::size_t JOBS_PER_WORKER = 4;

// The listing of one directory-mode run, read by every thread, changed by
// none.
struct Listing {
    std::string prefix;
    std::vector<std::string> names;

    std::string source_path(std::size_t job) const { return prefix + names[job]; }
};

// The table of jobs in flight. Job j's result waits in slot j % size until
// the main thread takes it; job j + size is handed out only after that.
struct JobTable {
    explicit JobTable(const Listing& listed, std::size_t size) : listing(listed), slots(size) {}

    const Listing& listing;
    std::mutex mutex;
    std::condition_variable result_ready;  // the main thread waits on it
    std::condition_variable room;          // the workers wait on it
    std::vector<std::optional<Examined>> slots;
    std::size_t next_job = 0;  // the next job to hand out
    std::size_t taken = 0;     // results the main thread has taken
    bool stopping = false;
};

// Hands out the next job, waiting for room in the table; no result when
// every job is handed out or the run is ending.
std::optional<std::size_t> claim_job(JobTable& table) {
    std::unique_lock lock(table.mutex);
    const std::size_t jobs = table.listing.names.size();
    table.room.wait(lock, [&table, jobs] {
        return table.stopping || table.next_job == jobs || table.next_job < table.taken + table.slots.size();
    });
    if (table.stopping || table.next_job == jobs) {
        return std::nullopt;
    }
    return table.next_job++;
}

void run_worker(JobTable& table) {
    HeaderBuffer header;  // this worker's own, its array allocated on first use
    while (std::optional<std::size_t> job = claim_job(table)) {
        Examined examined = examine_record(table.listing.source_path(*job), header);
        {
            std::lock_guard lock(table.mutex);
            table.slots[*job % table.slots.size()] = std::move(examined);
        }
        table.result_ready.notify_one();
    }
}

// Takes job `job`'s result, waiting until it is there, and makes room.
Examined take_result(JobTable& table, std::size_t job) {
    std::optional<Examined>& slot = table.slots[job % table.slots.size()];
    Examined examined;
    {
        std::unique_lock lock(table.mutex);
        table.result_ready.wait(lock, [&slot] { return slot.has_value(); });
        examined = std::move(*slot);
        slot.reset();
        ++table.taken;
    }
    table.room.notify_one();
    return examined;
}

// The worker threads of one run; none outlives it.
struct Workers {
    JobTable& table;
    std::vector<std::thread> threads;

    // Starts the threads with the interrupts held back in them for good, so
    // that an interrupt always reaches the main thread, which renames and
    // holds it back while a rename is half done.
    Workers(JobTable& jobs, unsigned count) : table(jobs) {
        threads.reserve(count);
        platform::run_with_interrupts_held([this, count] {
            for (unsigned i = 0; i < count; ++i) {
                try {
                    threads.emplace_back(run_worker, std::ref(table));
                } catch (const std::system_error&) {
                    break;  // the host gives no more threads: the ones started do the work
                }
            }
        });
    }
    // Ends the threads and gives back what they hold: their stacks and
    // header buffers.
    void stop() {
        {
            std::lock_guard lock(table.mutex);
            table.stopping = true;
        }
        table.room.notify_all();
        for (std::thread& thread : threads) {
            thread.join();
        }
        threads.clear();
    }
    ~Workers() { stop(); }
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;
};

// A result examined ahead stands only where one game at a time would have
// computed the same at this turn: the file still opens as the stage opens
// it and reads as it did. Otherwise the file is examined again here.
Examined current_result(const std::string& source_path, Examined ahead, HeaderBuffer& header) {
    switch (ahead.standing) {
        case Standing::by_path:
            return ahead;
        case Standing::file_read:
            if (reads_as_before(source_path.c_str(), *ahead.evidence)) {
                return ahead;
            }
            break;
        case Standing::unopened:
        case Standing::out_of_memory:
            break;
    }
    return examine_record(source_path, header);
}

// Takes the results of the workers in listing order, from `job` on, and
// answers the first job that is left to the main thread alone: the end of
// the listing, or a job for which the main thread itself ran short of
// memory, after which the workers are stopped to give theirs back.
std::size_t walk_with_workers(const Listing& listing, unsigned count, HeaderBuffer& header, NameMemory& names) {
    JobTable table(listing, std::size_t{count} * JOBS_PER_WORKER);
    Workers workers(table, count);
    if (workers.threads.empty()) {
        return 0;
    }
    for (std::size_t job = 0; job < listing.names.size(); ++job) {
        const std::string source_path = listing.source_path(job);
        Examined examined = current_result(source_path, take_result(table, job), header);
        if (examined.standing == Standing::out_of_memory) {
            workers.stop();
            return job;
        }
        write_record_line(source_path, examined, false, names);
    }
    return listing.names.size();
}

// The walk over a listing: with `count` workers reading ahead while they
// can, then one game at a time.
void walk(const Listing& listing, unsigned count) {
    // The main thread's own buffer is had before any worker asks for memory:
    // where a worker cannot get its buffer, or none starts, the main thread
    // still reads each file as one game at a time would.
    HeaderBuffer header;
    header.bytes.reset(new (std::nothrow) std::uint8_t[HEADER_CAPACITY]);
    NameMemory names;  // what the run learns about the directory's names
    std::size_t job = 0;
    if (count > 0 && header.bytes) {
        job = walk_with_workers(listing, count, header, names);
    }
    for (; job < listing.names.size(); ++job) {
        const std::string source_path = listing.source_path(job);
        write_record_line(source_path, examine_record(source_path, header), false, names);
    }
}

// The directory prefix of a directory-mode argument: the current directory
// and a separator when the argument begins with "*", else the argument's
// drive and directory. No result when it passes its buffer.
std::optional<std::string> directory_prefix(std::string_view argument) {
    if (argument.front() == '*') {
        std::optional<std::string> cwd = platform::current_directory();
        if (!cwd) {
            return std::nullopt;
        }
        return *cwd + platform::DIRECTORY_SEPARATOR;
    }
    platform::PathParts parts = platform::split_path(argument);
    if (parts.directory.size() > DIRECTORY_LIMIT) {
        return std::nullopt;
    }
    return parts.drive + parts.directory;
}

}  // namespace

unsigned choose_worker_count(std::size_t listed, unsigned hardware_threads) {
    std::size_t count = std::min<std::size_t>({std::max(hardware_threads, 1u), WORKER_CAP, listed});
    return static_cast<unsigned>(std::max<std::size_t>(count, 1));
}

void process_directory(std::string_view argument, std::optional<unsigned> workers) {
    std::optional<std::string> prefix = directory_prefix(argument);
    if (!prefix) {
        return;
    }
    std::optional<std::vector<std::string>> names =
        platform::list_records(*prefix + std::string(platform::SEARCH_SUFFIX));
    if (!names || names->empty()) {
        return;
    }
    Listing listing{std::move(*prefix), std::move(*names)};
    walk(listing, workers ? *workers : choose_worker_count(listing.names.size(), std::thread::hardware_concurrency()));
}

}  // namespace mgx
