#include "driver/read_ahead.h"

#include "platform/platform.h"

#include <algorithm>
#include <utility>

namespace mgx {

ReadAhead::ReadAhead(const Listing& listing, unsigned workers, Reach reach, const Services& services)
    : listing_(listing), reach_(reach), services_(services), slots_(std::max<std::size_t>(reach.games, 1)) {
    // The threads start with the interrupts held back in them for good, so
    // that an interrupt always reaches the main thread, which renames and
    // holds it back while a rename and its line are under way.
    threads_.reserve(workers);
    platform::run_with_interrupts_held([this, workers] {
        for (unsigned i = 0; i < workers; ++i) {
            platform::Thread thread = platform::start_thread(&ReadAhead::run_worker_of, this);
            if (!thread) {
                break;  // the host gives no more threads, or no memory for one: the ones started do the work
            }
            threads_.push_back(std::move(thread));
        }
    });
}

ReadAhead::~ReadAhead() { stop(); }

// Hands out the next job, waiting until it is within the reach; no result
// when every job is handed out or the run is ending.
std::optional<std::size_t> ReadAhead::claim() {
    std::unique_lock lock(mutex_);
    work_.wait(lock, [this] {
        return stopping_ || next_job_ == listing_.names.size() || next_job_ < turns_done_ + slots_.size();
    });
    if (stopping_ || next_job_ == listing_.names.size()) {
        return std::nullopt;
    }
    Job& slot = slots_[next_job_ % slots_.size()];
    slot.stage = Stage::examining;
    slot.result.began_after = turns_done_;
    return next_job_++;
}

void ReadAhead::run_worker_of(void* ahead) { static_cast<ReadAhead*>(ahead)->run_worker(); }

void ReadAhead::run_worker() {
    HeaderBuffer header;  // this worker's own, its arrays had on first use
    while (std::optional<std::size_t> job = claim()) {
        // The game's path is the one memory of its own that the examination
        // asks for outside it: where it cannot be had, the game is short of
        // memory, and its turn examines it again.
        Examined examined =
            within_memory([&] { return examine_record(listing_.source_path(*job), reach_.access, header, services_); });
        {
            std::lock_guard lock(mutex_);
            Job& slot = slots_[*job % slots_.size()];
            slot.result.examined = std::move(examined);
            slot.stage = Stage::examined;
        }
        result_ready_.notify_one();
    }
}

std::optional<AheadResult> ReadAhead::take(std::size_t job) {
    if (threads_.empty()) {
        return std::nullopt;
    }
    Job& slot = slots_[job % slots_.size()];
    std::unique_lock lock(mutex_);
    result_ready_.wait(lock, [&slot] { return slot.stage == Stage::examined; });
    return std::move(slot.result);
}

void ReadAhead::turn_done(std::size_t job) {
    {
        std::lock_guard lock(mutex_);
        slots_[job % slots_.size()] = Job{};
        turns_done_ = job + 1;
    }
    // A turn done lets one more job into the reach; at the last turn every
    // worker is to end.
    if (turns_done_ == listing_.names.size()) {
        work_.notify_all();
    } else {
        work_.notify_one();
    }
}

bool ReadAhead::stop() {
    if (threads_.empty()) {
        return false;
    }
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_.notify_all();
    threads_.clear();  // each joined, its stack given back (platform::start_thread)
    return true;
}

}  // namespace mgx
