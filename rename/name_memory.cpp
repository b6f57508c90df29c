#include "rename/name_memory.h"

#include "platform/platform.h"
#include "rename/compose.h"

#include <array>
#include <iterator>
#include <limits>
#include <optional>
#include <string_view>

namespace mgx {

namespace {

constexpr std::size_t EXTENSION_SIZE = sizeof RECORD_EXTENSION - 1;
constexpr std::int32_t LAST_NUMBER = std::numeric_limits<std::int32_t>::max() - 1;  // the search's last

struct NameForm {
    std::string stem_key;
    std::int32_t number = 0;
};

// The number of a stem that ends in "(n)", n written as the search writes
// it (decimal, no leading zero, 1 to LAST_NUMBER); 0 when it does not.
std::int32_t bracketed_number(std::string_view stem, std::size_t& open) {
    if (stem.size() < 3 || stem.back() != ')') {
        return 0;
    }
    open = stem.rfind('(');
    if (open == std::string_view::npos || open + 2 == stem.size() || stem[open + 1] == '0') {
        return 0;
    }
    std::int64_t value = 0;
    for (std::size_t i = open + 1; i + 1 < stem.size(); ++i) {
        if (stem[i] < '0' || stem[i] > '9') {
            return 0;
        }
        value = value * 10 + (stem[i] - '0');
        if (value > LAST_NUMBER) {
            return 0;
        }
    }
    return static_cast<std::int32_t>(value);
}

// The ways a path is a candidate of the search: its own stem with number 0,
// and, when that stem ends in "(n)", the shorter stem with number n. A path
// that does not end in ".mgx" (as the host compares names) is none.
std::array<std::optional<NameForm>, 2> forms_of(const std::string& path) {
    std::array<std::optional<NameForm>, 2> forms;
    if (path.size() < EXTENSION_SIZE || platform::name_key(std::string_view(path).substr(
                                            path.size() - EXTENSION_SIZE)) != platform::name_key(RECORD_EXTENSION)) {
        return forms;
    }
    std::string_view stem = std::string_view(path).substr(0, path.size() - EXTENSION_SIZE);
    forms[0] = NameForm{platform::name_key(stem), 0};
    std::size_t open = 0;
    if (std::int32_t number = bracketed_number(stem, open)) {
        forms[1] = NameForm{platform::name_key(stem.substr(0, open)), number};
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

std::int32_t first_not_known_taken(const NameMemory& memory, const std::string& stem_key, std::int32_t from) {
    auto stem = memory.stems.find(stem_key);
    if (stem == memory.stems.end()) {
        return from;
    }
    // Ranges never touch, so the end of the one holding `from` is not known.
    std::optional<TakenRanges::const_iterator> range = range_holding(stem->second, from);
    return range ? (*range)->second : from;
}

void remember_tested_taken(NameMemory& memory, const std::string& stem_key, const std::string& path) {
    memory.stems.try_emplace(stem_key);
    remember_created(memory, path);
}

void remember_created(NameMemory& memory, const std::string& path) {
    for (const std::optional<NameForm>& form : forms_of(path)) {
        if (!form) {
            continue;
        }
        auto stem = memory.stems.find(form->stem_key);
        if (stem != memory.stems.end()) {
            insert_number(stem->second, form->number);
        }
    }
}

void forget_freed(NameMemory& memory, const std::string& path) {
    for (const std::optional<NameForm>& form : forms_of(path)) {
        if (!form) {
            continue;
        }
        auto stem = memory.stems.find(form->stem_key);
        if (stem == memory.stems.end()) {
            continue;
        }
        erase_number(stem->second, form->number);
        if (stem->second.empty()) {
            memory.stems.erase(stem);
        }
    }
}

}  // namespace mgx
