#include "rename/rename_record.h"

#include "platform/platform.h"
#include "platform/record_names.h"
#include "rename/limits.h"

#include <limits>

namespace mgx {

namespace {

constexpr std::int32_t YES = 1;
constexpr std::int32_t NO = 2;

bool is_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool is_digit(int c) { return c >= '0' && c <= '9'; }

Answer read_digits(std::FILE* in, int c, bool negative) {
    constexpr std::int64_t bound = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    std::int64_t magnitude = 0;
    bool too_big = false;
    for (; is_digit(c); c = std::getc(in)) {
        if (!too_big) {
            magnitude = magnitude * 10 + (c - '0');
            too_big = magnitude > bound;
        }
    }
    if (c != EOF) {
        std::ungetc(c, in);
    }
    if (too_big || (!negative && magnitude == bound)) {
        return {AnswerKind::out_of_range, 0};
    }
    return {AnswerKind::number, static_cast<std::int32_t>(negative ? -magnitude : magnitude)};
}

// The length of the last component of a path: what follows its drive and
// directory.
std::size_t own_name_length(const std::string& path) {
    platform::PathParts parts = platform::split_path(path);
    return path.size() - parts.drive.size() - parts.directory.size();
}

// The search's verdict on one candidate: free, taken (nullopt), or an end.
// The name is tested as it stands, never as a pattern.
std::optional<FreeName> test_candidate(const std::string& candidate) {
    if (candidate.size() > TARGET_PATH_LIMIT || own_name_length(candidate) > NAME_LIMIT) {
        return FreeName{SearchEnd::too_long, {}};
    }
    switch (platform::probe_entry(candidate.c_str())) {
        case platform::Entry::absent:
            return FreeName{SearchEnd::found, candidate};
        case platform::Entry::present:
            return std::nullopt;
        case platform::Entry::too_long:
            return FreeName{SearchEnd::too_long, {}};
        case platform::Entry::unknown:
            break;
    }
    return FreeName{SearchEnd::untestable, {}};
}

// Candidate n of the search: the target itself for 0, else the stem with
// "(n)" and ".mgx".
std::string candidate_of(const std::string& target_path, const std::string& stem, std::int32_t n) {
    return n == 0 ? target_path : stem + "(" + std::to_string(n) + ")" + std::string(platform::RECORD_SUFFIX);
}

}  // namespace

FreeName find_free_name(const std::string& target_path, NameMemory& memory) {
    const std::string stem = target_path.substr(0, target_path.size() - platform::RECORD_SUFFIX.size());
    for (std::int32_t n = first_not_known_taken(memory, stem, 0); n < std::numeric_limits<std::int32_t>::max();
         n = first_not_known_taken(memory, stem, n + 1)) {
        const std::string candidate = candidate_of(target_path, stem, n);
        if (std::optional<FreeName> verdict = test_candidate(candidate)) {
            return *verdict;
        }
        remember_found_taken(memory, stem, candidate);
    }
    return FreeName{SearchEnd::too_long, {}};
}

Answer read_answer(std::FILE* in) {
    int c = std::getc(in);
    while (is_space(c)) {
        c = std::getc(in);
    }
    if (c == EOF) {
        return {AnswerKind::end_of_input, 0};
    }
    bool negative = false;
    if (c == '+' || c == '-') {
        negative = c == '-';
        c = std::getc(in);
    }
    if (is_digit(c)) {
        return read_digits(in, c, negative);
    }
    while (c != EOF && !is_space(c)) {
        c = std::getc(in);
    }
    return {AnswerKind::not_a_number, 0};
}

bool confirm_rename(std::FILE* in) {
    for (;;) {
        platform::console_flush();
        Answer answer = read_answer(in);
        if (answer.kind == AnswerKind::end_of_input) {
            return false;
        }
        if (answer.kind == AnswerKind::number && (answer.value == YES || answer.value == NO)) {
            return answer.value == YES;
        }
        platform::console_write(ANSWER_HINT);
    }
}

void rename_record(const std::string& source_path, const std::string& target_path, bool ask, NameMemory& memory) {
    FreeName name = find_free_name(target_path, memory);
    if (name.end != SearchEnd::found) {
        platform::console_write(name.end == SearchEnd::too_long ? TOO_LONG_MESSAGE : RENAME_FAILED_MESSAGE);
        return;
    }
    platform::console_write_path(name.chosen);
    platform::console_write(ask ? PROMPT : "\n");
    if (ask && !confirm_rename(platform::console_input())) {
        return;
    }
    if (!platform::rename_no_replace(source_path.c_str(), name.chosen.c_str())) {
        // Nothing is certain after a failure: the chosen name may still be
        // free, and the source may or may not be there.
        platform::console_write(RENAME_FAILED_MESSAGE);
        return;
    }
    forget_freed(memory, source_path);
    remember_taken(memory, name.chosen);
}

}  // namespace mgx
