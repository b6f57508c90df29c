// Directory mode: worker threads examine the listed recordings ahead of the
// console, and the main thread takes their results strictly in listing
// order to print each line, search the free name and rename. Jobs are
// numbered in listing order; a bounded table of them is in flight, so
// memory does not grow with the folder; each worker has a HeaderBuffer of
// its own, and the table is all that the threads share.
#include "driver/driver.h"

#include "platform/platform.h"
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
    ~Workers() {
        {
            std::lock_guard lock(table.mutex);
            table.stopping = true;
        }
        table.room.notify_all();
        for (std::thread& thread : threads) {
            thread.join();
        }
    }
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;
};

// A result examined ahead counts only while the path still names the file
// in the state it was read in; otherwise the file is examined again here,
// at its turn, which is when processing one at a time would read it.
Examined current_result(const std::string& source_path, Examined ahead, HeaderBuffer& header) {
    if (source_path.size() > SOURCE_PATH_LIMIT) {
        return ahead;  // decided by the path alone
    }
    if (ahead.stamp && platform::stamp_of_path(source_path.c_str()) == ahead.stamp) {
        return ahead;
    }
    return examine_record(source_path, header);
}

// The main thread's step for one listed entry, in listing order.
void take_turn(const std::string& source_path, Examined ahead, HeaderBuffer& header, NameMemory& names) {
    finish_record(source_path, current_result(source_path, std::move(ahead), header), false, &names);
}

void walk_alone(const Listing& listing) {
    HeaderBuffer header;
    NameMemory names;  // what the run learns about the directory's names
    for (const std::string& name : listing.names) {
        process_record(listing.prefix + name, false, header, &names);
    }
}

void walk_with_workers(const Listing& listing, unsigned count) {
    // The main thread's own buffer, for a file examined again at its turn,
    // is had before any worker asks for memory: where a worker cannot get
    // its buffer, the main thread still reads the file as one at a time.
    HeaderBuffer header;
    header.bytes.reset(new (std::nothrow) std::uint8_t[HEADER_CAPACITY]);
    JobTable table(listing, std::size_t{count} * JOBS_PER_WORKER);
    Workers workers(table, count);
    if (workers.threads.empty()) {
        walk_alone(listing);
        return;
    }
    NameMemory names;  // what the run learns about the directory's names
    for (std::size_t job = 0; job < listing.names.size(); ++job) {
        take_turn(listing.source_path(job), take_result(table, job), header, names);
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
    std::optional<std::vector<std::string>> names = platform::list_records(*prefix + SEARCH_SUFFIX);
    if (!names || names->empty()) {
        return;
    }
    Listing listing{std::move(*prefix), std::move(*names)};
    unsigned count =
        workers ? *workers : choose_worker_count(listing.names.size(), std::thread::hardware_concurrency());
    if (count == 0) {
        walk_alone(listing);
        return;
    }
    walk_with_workers(listing, count);
}

}  // namespace mgx
