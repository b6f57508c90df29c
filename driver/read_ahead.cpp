#include "driver/read_ahead.h"

#include "platform/platform.h"

#include <system_error>

namespace mgx {

namespace {

// Jobs in flight per worker: enough that a worker never waits for the
// console while another file is slow, few enough to keep memory small.
constexpr std::size_t JOBS_PER_WORKER = 4;

}  // namespace

ReadAhead::ReadAhead(const Listing& listing, unsigned workers, const Services& services)
    : listing_(listing), services_(services), slots_(std::size_t{workers} * JOBS_PER_WORKER) {
    // The threads start with the interrupts held back in them for good, so
    // that an interrupt always reaches the main thread, which renames and
    // holds it back while a rename and its line are under way.
    threads_.reserve(workers);
    platform::run_with_interrupts_held([this, workers] {
        for (unsigned i = 0; i < workers; ++i) {
            try {
                threads_.emplace_back(&ReadAhead::run_worker, this);
            } catch (const std::system_error&) {
                break;  // the host gives no more threads: the ones started do the work
            }
        }
    });
}

ReadAhead::~ReadAhead() { stop(); }

// Hands out the next job, waiting for room in the table; no result when
// every job is handed out or the run is ending.
std::optional<std::size_t> ReadAhead::claim_job() {
    std::unique_lock lock(mutex_);
    const std::size_t jobs = listing_.names.size();
    room_.wait(lock, [this, jobs] { return stopping_ || next_job_ == jobs || next_job_ < taken_ + slots_.size(); });
    if (stopping_ || next_job_ == jobs) {
        return std::nullopt;
    }
    return next_job_++;
}

void ReadAhead::run_worker() {
    HeaderBuffer header;  // this worker's own, its array had on first use
    while (std::optional<std::size_t> job = claim_job()) {
        Examined examined = examine_record(listing_.source_path(*job), platform::Access::read_ahead, header, services_);
        {
            std::lock_guard lock(mutex_);
            slots_[*job % slots_.size()] = std::move(examined);
        }
        result_ready_.notify_one();
    }
}

// Takes job `job`'s result, waiting until it is there, and makes room.
Examined ReadAhead::take_result(std::size_t job) {
    std::optional<Examined>& slot = slots_[job % slots_.size()];
    Examined examined;
    {
        std::unique_lock lock(mutex_);
        result_ready_.wait(lock, [&slot] { return slot.has_value(); });
        examined = std::move(*slot);
        slot.reset();
        ++taken_;
    }
    room_.notify_one();
    return examined;
}

// Ends the threads and gives back what they hold, their stacks and header
// buffers; answers whether any was running.
bool ReadAhead::stop() {
    if (threads_.empty()) {
        return false;
    }
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    room_.notify_all();
    for (std::thread& thread : threads_) {
        thread.join();
    }
    threads_.clear();
    return true;
}

Examined ReadAhead::result_at_turn(std::size_t job, HeaderBuffer& header) {
    const std::string source_path = listing_.source_path(job);
    if (threads_.empty()) {
        return examine_record(source_path, platform::Access::read_write, header, services_);
    }
    return examine_at_turn(source_path, take_result(job), header, services_, [this] { return stop(); });
}

}  // namespace mgx
