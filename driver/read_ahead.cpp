#include "driver/read_ahead.h"

#include "driver/check_rule.h"

#include "platform/platform.h"
#include "rename/record_name.h"

#include <algorithm>
#include <cassert>
#include <new>
#include <set>
#include <utility>

namespace mgx {

namespace {

// Jobs in flight per worker: enough that a worker never waits for the
// console while another file is slow, few enough to keep memory small.
constexpr std::size_t JOBS_PER_WORKER = 4;

}  // namespace

ReadAhead::ReadAhead(const Listing& listing, unsigned workers, const Services& services,
                     std::function<bool()> free_more)
    : listing_(listing),
      services_(services),
      free_more_(std::move(free_more)),
      slots_(std::size_t{workers} * JOBS_PER_WORKER + CHECK_WINDOW),
      created_keys_(CHECK_WINDOW),
      turn_files_(CHECK_WINDOW) {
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

// The first job within the window whose reading ahead is done and whose
// check has not begun.
std::optional<std::size_t> ReadAhead::job_to_check() const {
    const std::size_t end = std::min(turns_done_ + CHECK_WINDOW, next_read_);
    for (std::size_t job = turns_done_; job < end; ++job) {
        if (slots_[job % slots_.size()].stage == Stage::read) {
            return job;
        }
    }
    return std::nullopt;
}

// Hands out the next task, a check before a reading ahead, waiting until
// there is one; no result when every job is done or the run is ending.
std::optional<ReadAhead::Task> ReadAhead::claim_task() {
    std::unique_lock lock(mutex_);
    const std::size_t jobs = listing_.names.size();
    for (;;) {
        if (stopping_ || turns_done_ == jobs) {
            return std::nullopt;
        }
        if (std::optional<std::size_t> job = job_to_check()) {
            Job& slot = slots_[*job % slots_.size()];
            slot.stage = Stage::checking;
            slot.checked_after = turns_done_;
            slot.changed = false;
            return Task{*job, true, std::move(slot.result)};
        }
        if (next_read_ < jobs && next_read_ < turns_done_ + slots_.size()) {
            return Task{next_read_++, false, {}};
        }
        ++idle_workers_;
        work_.wait(lock);
        --idle_workers_;
    }
}

void ReadAhead::run_worker_of(void* ahead) { static_cast<ReadAhead*>(ahead)->run_worker(); }

void ReadAhead::run_worker() {
    HeaderBuffer header;                        // this worker's own, its arrays had on first use
    const auto no_room = [] { return false; };  // a worker cannot free another's memory
    while (std::optional<Task> task = claim_task()) {
        Examined examined;
        try {
            const std::string source_path = listing_.source_path(task->job);
            if (!task->check) {
                examined = examine_record(source_path, platform::Access::read_ahead, header, services_);
            } else if (left_to_its_turn(task->ahead)) {
                examined = std::move(task->ahead);
            } else {
                examined = examine_at_turn(source_path, task->ahead, header, services_, no_room);
            }
        } catch (const std::bad_alloc&) {
            // The task's own memory (its path) could not be had: the game is
            // short of memory, and its turn examines it again.
            examined = short_of_memory();
        }
        {
            std::lock_guard lock(mutex_);
            Job& slot = slots_[task->job % slots_.size()];
            slot.result = std::move(examined);
            slot.stage = task->check ? Stage::checked : Stage::read;
        }
        // A check that the reading made due is this worker's next task.
        if (task->check) {
            result_ready_.notify_one();
        }
    }
}

// Takes job `job`'s checked result, waiting until it is there.
Examined ReadAhead::take_checked(std::size_t job) {
    Job& slot = slots_[job % slots_.size()];
    std::unique_lock lock(mutex_);
    result_ready_.wait(lock, [&slot] { return slot.stage == Stage::checked; });
    return std::move(slot.result);
}

void ReadAhead::take_in(const platform::DirectoryChanges& changes) {
    if (changes.complete && changes.departed.empty() && changes.changed.empty()) {
        return;
    }
    // The keys of the entries reported, each once; a short name may be any
    // entry's.
    bool any_entry = !changes.complete;
    std::set<std::string> keys;
    for (const std::vector<std::string>* paths : {&changes.departed, &changes.changed}) {
        for (const std::string& path : *paths) {
            const std::string_view name = std::string_view(path).substr(listing_.prefix.size());
            any_entry = any_entry || may_be_short_name(name);
            keys.insert(spelling_key(name));
        }
    }
    std::lock_guard lock(mutex_);
    const std::size_t end = std::min(turns_done_ + CHECK_WINDOW, next_read_);
    for (std::size_t job = turns_done_; job < end; ++job) {
        Job& slot = slots_[job % slots_.size()];
        if ((slot.stage == Stage::checking || slot.stage == Stage::checked) &&
            (any_entry || keys.contains(spelling_key(listing_.names[job])))) {
            slot.changed = true;
        }
    }
}

// What happened since job `job`'s check began, after `checked_after` turns,
// the watch having reported a change that may touch it where `changed`.
// The rings hold the last CHECK_WINDOW turns, which are enough: a check
// begins only while fewer than CHECK_WINDOW games wait before its own
// (job_to_check), and the files read are those of the CHECK_WINDOW games
// before it.
SinceCheck ReadAhead::since_check(std::size_t job, const Examined& checked, std::size_t checked_after,
                                  bool changed) const {
    assert(job >= checked_after && job - checked_after < CHECK_WINDOW);
    SinceCheck since;
    since.changed = changed;
    const std::string key = spelling_key(listing_.names[job]);
    for (std::size_t turn = checked_after; turn < job; ++turn) {
        since.name_created = since.name_created || created_keys_[turn % CHECK_WINDOW] == key;
    }
    if (checked.file) {
        for (std::size_t turn = job < CHECK_WINDOW ? 0 : job - CHECK_WINDOW; turn < job; ++turn) {
            since.file_read = since.file_read || turn_files_[turn % CHECK_WINDOW] == checked.file;
        }
    }
    return since;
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
    work_.notify_all();
    threads_.clear();  // each joined, its stack given back (platform::start_thread)
    return true;
}

// Gives back what the run holds beyond one game at a time's needs: the
// workers first, then what free_more gives.
bool ReadAhead::make_room() { return stop() || (free_more_ && free_more_()); }

// Job `job`'s result where its turn could not have the memory that the turn
// itself asked for (its paths, the keys it compares): the game is short of
// memory, and is examined again at its turn as room is made a step at a
// time, as examine_making_room does.
Examined ReadAhead::examined_short_of_memory(std::size_t job, HeaderBuffer& header) {
    Examined examined = short_of_memory();
    while (examined.standing == Standing::short_of_resources && make_room()) {
        try {
            examined = examine_record(listing_.source_path(job), platform::Access::read_write, header, services_);
        } catch (const std::bad_alloc&) {
            examined = short_of_memory();
        }
    }
    return examined;
}

Examined ReadAhead::result_at_turn(std::size_t job, HeaderBuffer& header, const std::function<void()>& catch_up) {
    Examined examined;
    try {
        examined = judged_at_turn(job, header, catch_up);
    } catch (const std::bad_alloc&) {
        examined = examined_short_of_memory(job, header);
    }
    turn_files_[job % CHECK_WINDOW] = examined.file;
    return examined;
}

// result_at_turn, where every allocation of the turn's own succeeds.
Examined ReadAhead::judged_at_turn(std::size_t job, HeaderBuffer& header, const std::function<void()>& catch_up) {
    Examined examined;
    if (threads_.empty()) {
        const std::string source_path = listing_.source_path(job);
        examined = examine_making_room(
            [&] { return examine_record(source_path, platform::Access::read_write, header, services_); },
            [this] { return make_room(); });
    } else {
        examined = take_checked(job);
        catch_up();
        bool changed = false;
        std::size_t checked_after = 0;
        {
            std::lock_guard lock(mutex_);
            const Job& slot = slots_[job % slots_.size()];
            changed = slot.changed;
            checked_after = slot.checked_after;
        }
        if (!stands_at_its_turn(examined, since_check(job, examined, checked_after, changed))) {
            examined =
                examine_at_turn(listing_.source_path(job), examined, header, services_, [this] { return make_room(); });
        }
    }
    return examined;
}

void ReadAhead::turn_done(std::size_t job, const std::optional<std::string>& created) {
    std::optional<std::string> created_key;
    try {
        if (created) {
            created_key = spelling_key(std::string_view(*created).substr(listing_.prefix.size()));
        }
    } catch (const std::bad_alloc&) {
        // The created name's key cannot be had to compare: any check under
        // way may meet that name, as where the watch lost what it saw.
        platform::DirectoryChanges lost;
        lost.complete = false;
        take_in(lost);
    }
    std::size_t idle = 0;
    {
        std::lock_guard lock(mutex_);
        idle = idle_workers_;
        created_keys_[job % CHECK_WINDOW] = std::move(created_key);
        turns_done_ = job + 1;
        slots_[job % slots_.size()] = Job{};
    }
    // A turn done makes at most two tasks: the check that comes into the
    // window, and the reading ahead that the freed slot lets begin. At the
    // last turn every worker is to end.
    if (turns_done_ == listing_.names.size()) {
        work_.notify_all();
        return;
    }
    for (std::size_t woken = 0; woken < std::min<std::size_t>(idle, 2); ++woken) {
        work_.notify_one();
    }
}

}  // namespace mgx
