#include "rename/name_memory.h"

#include "platform/platform.h"
#include "platform/record_names.h"

#include <array>
#include <iterator>
#include <limits>
#include <optional>
#include <string_view>

namespace mgx {

namespace {

constexpr std::int32_t LAST_NUMBER = std::numeric_limits<std::int32_t>::max() - 1;  // the search's last

// Candidate `number` of the stem `stem`.
struct NameForm {
    std::string_view stem;
    std::int32_t number = 0;
};

// A stem that ends in "(n)", n written as the search writes it (decimal, no
// leading zero, 1 to LAST_NUMBER): where its "(" stands, and n.
struct Bracketed {
    std::size_t open = 0;
    std::int32_t number = 0;
};

std::optional<Bracketed> bracketed_number(std::string_view stem) {
    if (!stem.ends_with(')')) {
        return std::nullopt;
    }
    const std::size_t open = stem.rfind('(');
    const std::size_t digits = open == std::string_view::npos ? 0 : stem.size() - open - 2;
    if (digits == 0 || stem[open + 1] == '0') {
        return std::nullopt;
    }
    std::int64_t value = 0;
    for (char c : stem.substr(open + 1, digits)) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
        if (value > LAST_NUMBER) {
            return std::nullopt;
        }
    }
    return Bracketed{open, static_cast<std::int32_t>(value)};
}

// The ways a name is a candidate of the search: as its own stem's number 0,
// and, when that stem ends in "(n)", as the shorter stem's number n.
// `name_stem` is the name less its ".mgx".
std::array<std::optional<NameForm>, 2> forms_of_stem(std::string_view name_stem) {
    std::array<std::optional<NameForm>, 2> forms;
    forms[0] = NameForm{name_stem, 0};
    if (std::optional<Bracketed> bracketed = bracketed_number(name_stem)) {
        forms[1] = NameForm{name_stem.substr(0, bracketed->open), bracketed->number};
    }
    return forms;
}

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

}  // namespace

std::string spelling_key(std::string_view name) {
    std::string key;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (platform::is_lead_byte(c)) {
            ++i;  // a character of two bytes: its second may look like ASCII
            continue;
        }
        const auto byte = static_cast<unsigned char>(c);
        const bool letter = platform::ascii_upper(c) >= 'A' && platform::ascii_upper(c) <= 'Z';
        if (byte < 0x80 && !letter && c != ';' && c != '`') {
            key.push_back(c);
        }
    }
    return key;
}

std::int32_t first_not_known_taken(const NameMemory& memory, const std::string& stem, std::int32_t from) {
    auto held = memory.stems.find(stem);
    if (held == memory.stems.end()) {
        return from;
    }
    // Ranges never touch, so the end of the one holding `from` is not known.
    std::optional<TakenRanges::const_iterator> range = range_holding(held->second, from);
    return range ? (*range)->second : from;
}

void remember_found_taken(NameMemory& memory, const std::string& stem, const std::string& path) {
    if (memory.stems.try_emplace(stem).second) {
        memory.stems_by_spelling[spelling_key(stem)].insert(stem);
    }
    remember_taken(memory, path);
}

void remember_taken(NameMemory& memory, const std::string& path) {
    // Only the exact spelling of a candidate: ".mgx" as the search writes it.
    if (!std::string_view(path).ends_with(platform::RECORD_SUFFIX)) {
        return;
    }
    for (const std::optional<NameForm>& form :
         forms_of_stem(std::string_view(path).substr(0, path.size() - platform::RECORD_SUFFIX.size()))) {
        if (!form) {
            continue;
        }
        auto held = memory.stems.find(std::string(form->stem));
        if (held != memory.stems.end()) {
            insert_number(held->second, form->number);
        }
    }
}

void forget_freed(NameMemory& memory, const std::string& path) {
    // Every spelling: ".MGX" too.
    if (!platform::ends_with_record_suffix(path)) {
        return;
    }
    for (const std::optional<NameForm>& form :
         forms_of_stem(std::string_view(path).substr(0, path.size() - platform::RECORD_SUFFIX.size()))) {
        if (!form) {
            continue;
        }
        auto held = memory.stems_by_spelling.find(spelling_key(form->stem));
        if (held == memory.stems_by_spelling.end()) {
            continue;
        }
        std::set<std::string>& stems = held->second;
        for (auto stem = stems.begin(); stem != stems.end();) {
            auto ranges = memory.stems.find(*stem);
            erase_number(ranges->second, form->number);
            if (ranges->second.empty()) {
                memory.stems.erase(ranges);  // nothing known of it any more
                stem = stems.erase(stem);
            } else {
                ++stem;
            }
        }
        if (stems.empty()) {
            memory.stems_by_spelling.erase(held);
        }
    }
}

}  // namespace mgx
