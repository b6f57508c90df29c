#include "rename/name_memory.h"

#include "rename/record_name.h"

#include <iterator>
#include <new>
#include <utility>

namespace mgx {

namespace {

// The range that holds `number`; none when it is not known taken.
std::optional<TakenRanges::const_iterator> range_holding(const TakenRanges& ranges, std::int32_t number) {
    auto after = ranges.upper_bound(number);
    if (after != ranges.begin() && std::prev(after)->second > number) {
        return std::prev(after);
    }
    return std::nullopt;
}

bool contains(const TakenRanges& ranges, std::int32_t number) { return range_holding(ranges, number).has_value(); }

void insert_number(TakenRanges& ranges, std::int32_t number) {
    if (contains(ranges, number)) {
        return;
    }
    auto next = ranges.upper_bound(number);
    const bool joins_next = next != ranges.end() && next->first == number + 1;
    if (next != ranges.begin() && std::prev(next)->second == number) {
        auto previous = std::prev(next);
        previous->second = joins_next ? next->second : number + 1;
        if (joins_next) {
            ranges.erase(next);
        }
        return;
    }
    const std::int32_t end = joins_next ? next->second : number + 1;
    if (joins_next) {
        ranges.erase(next);
    }
    ranges.emplace(number, end);
}

void erase_number(TakenRanges& ranges, std::int32_t number) {
    if (!contains(ranges, number)) {
        return;
    }
    auto range = std::prev(ranges.upper_bound(number));
    const std::int32_t first = range->first;
    const std::int32_t end = range->second;
    if (first < number) {
        range->second = number;
    } else {
        ranges.erase(range);
    }
    if (number + 1 < end) {
        ranges.emplace(number + 1, end);
    }
}

// The spelling key of a path's own name.
std::string key_of(std::string_view path) { return spelling_key(own_name(path)); }

// A path with the ASCII letters of its own name made capitals: the same for
// two names that differ in the letter case of those letters alone.
std::string case_folded(std::string_view path) {
    std::string folded(path);
    for (std::size_t i = path.size() - own_name(path).size(); i < folded.size(); ++i) {
        folded[i] = ascii_upper(folded[i]);
    }
    return folded;
}

// Takes `path` out of an index of names under `key`.
void drop_from(std::map<std::string, std::set<std::string>>& index, const std::string& key, const std::string& path) {
    if (auto under_key = index.find(key); under_key != index.end()) {
        under_key->second.erase(path);
        if (under_key->second.empty()) {
            index.erase(under_key);
        }
    }
}

}  // namespace

NameMemory::NameMemory(ChangeSource changes) : changes_(std::move(changes)) {}

// Makes a change of the memory; where it cannot have the memory that it
// asks for, everything is forgotten instead, whatever of the change was
// made: forget_everything only clears.
template <typename Change>
void NameMemory::change_or_forget(const Change& change) {
    try {
        change();
    } catch (const std::bad_alloc&) {
        forget_everything();
    }
}

std::int32_t NameMemory::first_not_known_taken(const std::string& stem, std::int32_t from) const {
    auto held = stems_.find(stem);
    if (held == stems_.end()) {
        return from;
    }
    // Ranges never touch, so the end of the one holding `from` is not known.
    std::optional<TakenRanges::const_iterator> range = range_holding(held->second, from);
    return range ? (*range)->second : from;
}

void NameMemory::catch_up() {
    if (!changes_) {
        return;
    }
    change_or_forget([this] {
        const platform::DirectoryChanges changes = changes_();
        if (!changes.complete || changes.lost) {
            forget_everything();
            return;
        }
        for (const std::string& path : changes.departed) {
            auto own = own_departures_.find(path);
            if (own != own_departures_.end()) {
                own_departures_.erase(own);
            } else {
                forget_related(path);
            }
        }
        // A departure of the run's own that has not come yet is kept for a
        // later call: some hosts report them after the rename has returned.
    });
}

// Another program took `departed` out of the directory (rule 3).
void NameMemory::forget_related(const std::string& departed) {
    if (may_be_short_name(own_name(departed))) {
        forget_everything();
        return;
    }
    std::set<std::string> names = short_names_;
    if (auto same_key = by_key_.find(key_of(departed)); same_key != by_key_.end()) {
        names.insert(same_key->second.begin(), same_key->second.end());
    }
    for (const std::string& name : names) {
        forget_entry_of(name);
    }
}

// Forgets `path` and, where its entry is known, every name of that entry.
void NameMemory::forget_entry_of(const std::string& path) {
    auto holder = holder_of_.find(path);
    if (holder == holder_of_.end()) {
        return;  // forgotten already, with another name of its entry
    }
    if (const std::optional<platform::FileIdentity> entry = holder->second) {
        if (auto held = held_by_.find(*entry); held != held_by_.end()) {
            const std::set<std::string> of_entry = held->second;
            for (const std::string& name : of_entry) {
                forget(name);
            }
        }
    }
    forget(path);
}

void NameMemory::found_taken(const std::string& stem, const std::string& path,
                             const std::optional<platform::FileIdentity>& entry) {
    change_or_forget([&] {
        stems_.try_emplace(stem);
        remember(path, entry);
    });
}

void NameMemory::renamed(const std::string& from, const std::string& to,
                         const std::optional<platform::FileIdentity>& entry) {
    moved_away(from, entry);
    created(to, entry);
}

void NameMemory::created(const std::string& path, const std::optional<platform::FileIdentity>& entry) {
    change_or_forget([&] { remember(path, entry); });
}

void NameMemory::moved_away(const std::string& path, const std::optional<platform::FileIdentity>& entry) {
    change_or_forget([&] {
        if (entry) {
            forget_names_of(path, *entry);
        } else {
            forget_everything();
        }
        if (changes_) {
            own_departures_.insert(path);
        }
    });
}

void NameMemory::forget_names_of(const std::string& path, const platform::FileIdentity& entry) {
    forget(path);
    if (auto same_case = by_case_.find(case_folded(path)); same_case != by_case_.end()) {
        const std::set<std::string> names = same_case->second;
        for (const std::string& name : names) {
            forget(name);
        }
    }
    // Every name that some test found taken by this entry, or that this run
    // gave it: the entry no longer holds any of them.
    if (auto held = held_by_.find(entry); held != held_by_.end()) {
        const std::set<std::string> names = std::move(held->second);
        held_by_.erase(held);
        for (const std::string& name : names) {
            forget(name);
        }
    }
    // Names whose entry is unknown may have been spellings of this one.
    const std::set<std::string> unknown = std::move(held_by_unknown_);
    held_by_unknown_.clear();
    for (const std::string& name : unknown) {
        forget(name);
    }
}

void NameMemory::remember(const std::string& path, const std::optional<platform::FileIdentity>& entry) {
    bool kept = false;
    for (const std::optional<NameForm>& form : forms_of(path)) {
        if (!form) {
            continue;
        }
        auto held = stems_.find(std::string(form->stem));
        if (held != stems_.end()) {
            insert_number(held->second, form->number);
            kept = true;
        }
    }
    if (!kept) {
        return;
    }
    forget_holder(path);
    holder_of_[path] = entry;
    by_key_[key_of(path)].insert(path);
    by_case_[case_folded(path)].insert(path);
    if (may_be_short_name(own_name(path))) {
        short_names_.insert(path);
    }
    if (entry) {
        held_by_[*entry].insert(path);
    } else {
        held_by_unknown_.insert(path);
    }
}

void NameMemory::forget(const std::string& path) {
    forget_holder(path);
    for (const std::optional<NameForm>& form : forms_of(path)) {
        if (!form) {
            continue;
        }
        auto held = stems_.find(std::string(form->stem));
        if (held == stems_.end()) {
            continue;
        }
        erase_number(held->second, form->number);
        if (held->second.empty()) {
            stems_.erase(held);  // nothing known of it any more
        }
    }
}

void NameMemory::forget_holder(const std::string& path) {
    auto holder = holder_of_.find(path);
    if (holder == holder_of_.end()) {
        return;
    }
    if (holder->second) {
        if (auto held = held_by_.find(*holder->second); held != held_by_.end()) {
            held->second.erase(path);
            if (held->second.empty()) {
                held_by_.erase(held);
            }
        }
    } else {
        held_by_unknown_.erase(path);
    }
    drop_from(by_key_, key_of(path), path);
    drop_from(by_case_, case_folded(path), path);
    short_names_.erase(path);
    holder_of_.erase(holder);
}

void NameMemory::forget_everything() {
    own_departures_.clear();
    stems_.clear();
    holder_of_.clear();
    held_by_.clear();
    held_by_unknown_.clear();
    by_key_.clear();
    by_case_.clear();
    short_names_.clear();
}

}  // namespace mgx
