#include "driver/turn_check.h"

#include "header/read_evidence.h"
#include "rename/record_name.h"

#include <algorithm>
#include <cassert>
#include <new>
#include <set>

namespace mgx {

namespace {

// The games a worker reads ahead without a watch, per worker: enough that a
// worker never waits for the console while another file is slow, few
// enough to keep memory small.
constexpr std::size_t READS_AHEAD_PER_WORKER = 4;

// One examination of the game whose result `ahead` was examined before its
// turn, through one open for reading and writing (examine_at_turn).
Examined examine_opened_at_turn(const std::string& source_path, const Examined& ahead, HeaderBuffer& header,
                                const Services& services) {
    platform::OpenFailure failure = platform::OpenFailure::refused;
    std::optional<platform::OpenedFile> opened =
        services.host->open_record(source_path.c_str(), platform::Access::read_write, &failure);
    if (!opened) {
        return examine_unopened(source_path, failure, services);
    }
    if (ahead.standing == Standing::read && reads_as_before(*opened, ahead.evidence)) {
        Examined standing = ahead;
        note_open(standing, *opened);
        return standing;
    }
    return examine_opened(source_path, *opened, header, services);
}

// examine_making_room with each try made within_memory; a template, so
// that no function object is allocated around a try.
template <typename Try>
Examined making_room(const Try& examine, const std::function<bool()>& make_room) {
    Examined examined = within_memory(examine);
    while (examined.standing == Standing::short_of_resources && make_room()) {
        examined = within_memory(examine);
    }
    return examined;
}

}  // namespace

std::size_t check_window(unsigned workers) { return std::max<std::size_t>(workers, 1) * CHECKS_PER_WORKER; }

Examined examine_making_room(const std::function<Examined()>& examine, const std::function<bool()>& make_room) {
    return making_room(examine, make_room);
}

Examined examine_at_turn(const std::string& source_path, const Examined& ahead, HeaderBuffer& header,
                         const Services& services, const std::function<bool()>& make_room) {
    if (ahead.standing == Standing::by_path) {
        return ahead;
    }
    return making_room([&] { return examine_opened_at_turn(source_path, ahead, header, services); }, make_room);
}

TurnCheck::TurnCheck(const Listing& listing, unsigned workers, const Services& services)
    : listing_(listing),
      services_(services),
      window_(check_window(workers)),
      marks_(window_),
      created_keys_(window_),
      turn_files_(window_) {
    watch_.watch = services_.host->watch_directory(listing_.prefix);
    watch_.had_one = watch_.watch != nullptr;
    watch_.folder = folder_identity();
}

Reach TurnCheck::reach() const {
    if (watch_.had_one) {
        return {platform::Access::read_write, window_};
    }
    return {platform::Access::read_ahead, window_ / CHECKS_PER_WORKER * READS_AHEAD_PER_WORKER};
}

std::optional<platform::FileIdentity> TurnCheck::folder_identity() const {
    return services_.host->directory_identity(listing_.prefix);
}

// The new watch is started before the folder's identity is taken and before
// anything is reported, so that nothing that happens after the report can
// go unseen.
void TurnCheck::watch_again() {
    watch_.watch = services_.host->watch_directory(listing_.prefix);
    watch_.folder = folder_identity();
    watch_.blind = watch_.had_one && !watch_.watch;
}

bool TurnCheck::give_up_watch() {
    if (!watch_.watch) {
        return false;
    }
    watch_.watch.reset();
    watch_.blind = true;
    return true;
}

// What happened in the folder since the last look. Without a watch from
// the start: nothing, complete, but for the folder replaced. Once a watch
// was had and none can be had again: incomplete, every time.
platform::DirectoryChanges TurnCheck::take_changes() {
    platform::DirectoryChanges changes;
    if (watch_.watch) {
        changes = services_.host->take_changes(*watch_.watch);
    } else {
        changes.complete = !watch_.blind;
    }
    if (changes.lost || folder_identity() != watch_.folder) {
        watch_again();
        changes.complete = false;
        changes.lost = false;
    }
    return changes;
}

// Marks the checks within the window whose games the changes may touch: an
// entry of the same spelling key reported, or one that may be a short name,
// which may be any entry's, or changes that the host lost.
void TurnCheck::mark_checks(const platform::DirectoryChanges& changes) {
    if (changes.complete && changes.departed.empty() && changes.changed.empty()) {
        return;
    }
    bool any_entry = !changes.complete;
    std::set<std::string> keys;
    for (const std::vector<std::string>* paths : {&changes.departed, &changes.changed}) {
        for (const std::string& path : *paths) {
            const std::string_view name = std::string_view(path).substr(listing_.prefix.size());
            any_entry = any_entry || may_be_short_name(name);
            keys.insert(spelling_key(name));
        }
    }
    const std::size_t end = std::min(turns_done_ + window_, listing_.names.size());
    for (std::size_t job = turns_done_; job < end; ++job) {
        if (any_entry || keys.contains(spelling_key(listing_.names[job]))) {
            marks_[job % window_] = Mark{job, turns_done_};
        }
    }
}

platform::DirectoryChanges TurnCheck::look() {
    try {
        platform::DirectoryChanges changes = take_changes();
        mark_checks(changes);
        return changes;
    } catch (const std::bad_alloc&) {
        // What the watch saw cannot be had: anything may have changed, and
        // incomplete changes mark every check without asking for memory.
        platform::DirectoryChanges lost;
        lost.complete = false;
        mark_checks(lost);
        return lost;
    }
}

// What happened since job `job`'s check began, after `ahead.began_after`
// turns. A change that the watch reported at a look made after that many
// turns may have come after the check's open; one reported earlier, the
// open found. The rings hold the last window_ turns, which are enough: a
// check begins only while fewer than window_ games wait before its own, and
// the files read are those of the window_ games before it.
SinceCheck TurnCheck::since_check(std::size_t job, const AheadResult& ahead) const {
    assert(job >= ahead.began_after && job - ahead.began_after < window_);
    SinceCheck since;
    const std::optional<Mark>& mark = marks_[job % window_];
    since.changed = mark && mark->job == job && mark->turns_done >= ahead.began_after;
    const std::string key = spelling_key(listing_.names[job]);
    for (std::size_t turn = ahead.began_after; turn < job; ++turn) {
        since.name_created = since.name_created || created_keys_[turn % window_] == key;
    }
    if (ahead.examined.file) {
        for (std::size_t turn = job < window_ ? 0 : job - window_; turn < job; ++turn) {
            since.file_read = since.file_read || turn_files_[turn % window_] == ahead.examined.file;
        }
    }
    return since;
}

// at_turn where every allocation of the turn's own succeeds.
Examined TurnCheck::judged_at_turn(std::size_t job, std::optional<AheadResult>& ahead, HeaderBuffer& header,
                                   const std::function<void()>& catch_up, const std::function<bool()>& make_room) {
    const std::string source_path = listing_.source_path(job);
    if (!ahead) {
        return making_room([&] { return examine_record(source_path, platform::Access::read_write, header, services_); },
                           make_room);
    }
    catch_up();
    // Without a watch from the start, the workers only read ahead, and
    // nothing vouches for what happened since: every game is checked.
    if (watch_.had_one && stands_at_its_turn(ahead->examined, since_check(job, *ahead))) {
        return std::move(ahead->examined);
    }
    return examine_at_turn(source_path, ahead->examined, header, services_, make_room);
}

Examined TurnCheck::at_turn(std::size_t job, std::optional<AheadResult> ahead, HeaderBuffer& header,
                            const std::function<void()>& catch_up, const std::function<bool()>& make_room) {
    Examined examined;
    try {
        examined = judged_at_turn(job, ahead, header, catch_up, make_room);
    } catch (const std::bad_alloc&) {
        // The turn's own memory (its path, the keys it compares) cannot be
        // had: the game is short of memory, and is examined again as room
        // is made a step at a time.
        examined = short_of_memory();
        while (examined.standing == Standing::short_of_resources && make_room()) {
            examined = within_memory([&] {
                return examine_record(listing_.source_path(job), platform::Access::read_write, header, services_);
            });
        }
    }
    turn_files_[job % window_] = examined.file;
    return examined;
}

void TurnCheck::turn_done(std::size_t job, const std::optional<std::string>& created) {
    created_keys_[job % window_].reset();
    try {
        if (created) {
            created_keys_[job % window_] = spelling_key(std::string_view(*created).substr(listing_.prefix.size()));
        }
    } catch (const std::bad_alloc&) {
        // The created name's key cannot be had to compare: any check under
        // way may meet that name, as where the watch lost what it saw.
        platform::DirectoryChanges lost;
        lost.complete = false;
        mark_checks(lost);
    }
    marks_[job % window_].reset();
    turns_done_ = job + 1;
}

}  // namespace mgx
