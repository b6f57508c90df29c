#include "rename/name_memory.h"

#include "rename/record_name.h"

#include <algorithm>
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

// Takes `name` out of an index of names under `key`.
template <typename Key, typename Names>
void drop_from(std::map<Key, Names>& index, const Key& key, const typename Names::key_type& name) {
    if (auto under_key = index.find(key); under_key != index.end()) {
        under_key->second.erase(name);
        if (under_key->second.empty()) {
            index.erase(under_key);
        }
    }
}

// Adds the names of an index under `key`, if any, to `names`.
template <typename Key, typename Names>
void add_under(const std::map<Key, Names>& index, const Key& key, Names& names) {
    if (auto under_key = index.find(key); under_key != index.end()) {
        names.insert(under_key->second.begin(), under_key->second.end());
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

void NameMemory::found_taken(const std::string& stem, const std::string& path,
                             const std::optional<platform::FileIdentity>& entry) {
    change_or_forget([&] {
        stems_.try_emplace(stem);
        remember(path, entry);
    });
}

void NameMemory::renamed(const std::string& from, const std::string& to,
                         const std::optional<platform::FileIdentity>& entry) {
    change_or_forget([&] {
        moved_away(from, entry);
        remember(to, entry);
    });
}

void NameMemory::moved_away(const std::string& path, const std::optional<platform::FileIdentity>& entry) {
    if (entry) {
        Names names;
        if (auto name = known_.find(path); name != known_.end()) {
            names.insert(name);
        }
        // The name's spellings in other ASCII letter case, whatever entry
        // held them; every name that a test found taken by this entry or
        // that this run gave it, since the entry no longer holds any of
        // them; and the names whose entry is not known, which may have been
        // spellings of this one.
        add_under(by_case_, case_folded(path), names);
        add_under(by_holder_, entry, names);
        add_under(by_holder_, std::optional<platform::FileIdentity>(), names);
        forget_all(names);
    } else {
        forget_everything();
    }
    if (changes_) {
        own_departures_.insert(path);
    }
}

void NameMemory::forget_related(const std::string& departed) {
    if (may_be_short_name(own_name(departed))) {
        forget_everything();
        return;
    }
    Names names = short_names_;
    add_under(by_key_, key_of(departed), names);
    // And every name of the entries that held those, where it is known.
    Names related = names;
    for (const Known::iterator name : names) {
        if (name->second.holder) {
            add_under(by_holder_, name->second.holder, related);
        }
    }
    forget_all(related);
}

void NameMemory::remember(const std::string& path, const std::optional<platform::FileIdentity>& entry) {
    auto name = known_.find(path);
    if (name != known_.end()) {
        drop_from(by_holder_, name->second.holder, name);
    } else if (holds_a_stem_of(forms_of(path))) {
        name = learn(path);
    } else {
        return;
    }
    name->second.holder = entry;
    by_holder_[entry].insert(name);
    for (const std::optional<NameForm>& form : name->second.forms) {
        if (auto held = form ? stems_.find(form->stem) : stems_.end(); held != stems_.end()) {
            insert_number(held->second, form->number);
        }
    }
}

bool NameMemory::holds_a_stem_of(const std::array<std::optional<NameForm>, 2>& forms) const {
    return std::any_of(forms.begin(), forms.end(),
                       [this](const std::optional<NameForm>& form) { return form && stems_.contains(form->stem); });
}

NameMemory::Known::iterator NameMemory::learn(const std::string& path) {
    const Known::iterator name = known_.try_emplace(path).first;
    KnownName& known = name->second;
    known.forms = forms_of(name->first);
    const std::string_view own = own_name(name->first);
    known.key = spelling_key(own);
    known.folded = case_folded(name->first);
    known.short_name = may_be_short_name(own);
    by_key_[known.key].insert(name);
    by_case_[known.folded].insert(name);
    if (known.short_name) {
        short_names_.insert(name);
    }
    return name;
}

void NameMemory::forget_all(const Names& names) {
    // Walking a set never compares its elements, so one forgotten before
    // the next is reached does no harm.
    for (const Known::iterator name : names) {
        forget(name);
    }
}

void NameMemory::forget(Known::iterator name) {
    const KnownName& known = name->second;
    for (const std::optional<NameForm>& form : known.forms) {
        auto held = form ? stems_.find(form->stem) : stems_.end();
        if (held == stems_.end()) {
            continue;
        }
        erase_number(held->second, form->number);
        if (held->second.empty()) {
            stems_.erase(held);  // nothing known of it any more
        }
    }
    drop_from(by_holder_, known.holder, name);
    drop_from(by_key_, known.key, name);
    drop_from(by_case_, known.folded, name);
    short_names_.erase(name);
    known_.erase(name);
}

void NameMemory::forget_everything() {
    own_departures_.clear();
    stems_.clear();
    by_holder_.clear();
    by_key_.clear();
    by_case_.clear();
    short_names_.clear();
    known_.clear();
}

}  // namespace mgx
