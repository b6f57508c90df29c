/*
 * Writes a game's console line piece by piece and turns typed input into the yes or no that
 * decides a rename. The line's start is written without a flush, so one of the later writers must
 * follow; each of those ends by flushing. Answers go from read_digits through read_answer to
 * confirm_rename, and the stream's position is all that carries over between reads.
 */
#include "driver/console_line.h"

#include "platform/platform.h"

#include <limits>

namespace mgx {

namespace {

constexpr std::int32_t YES = 1;
constexpr std::int32_t NO = 2;

bool is_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool is_digit(int c) { return c >= '0' && c <= '9'; }

Answer read_digits(std::FILE* in, int c, bool negative) {
    // One past the largest int32 value, 2147483648, because that magnitude still fits with a minus
    // sign.
    constexpr std::int64_t bound = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    std::int64_t magnitude = 0;
    bool too_big = false;
    for (; is_digit(c); c = std::getc(in)) {
        // Past the bound the digits are still consumed but no longer added, so a number of any
        // length cannot overflow the 64-bit magnitude.
        if (!too_big) {
            magnitude = magnitude * 10 + (c - '0');
            too_big = magnitude > bound;
        }
    }
    // The character that ended the digits goes back for the next read: "3x" gives 3, then a word
    // that is not a number.
    if (c != EOF) {
        std::ungetc(c, in);
    }
    if (too_big || (!negative && magnitude == bound)) {
        return {AnswerKind::out_of_range, 0};
    }
    return {AnswerKind::number, static_cast<std::int32_t>(negative ? -magnitude : magnitude)};
}

}  // namespace

void write_line_start(const std::string& source_path) {
    platform::console_write_path(source_path);
    platform::console_write(ARROW);
}

void write_examined_end(Outcome outcome) {
    switch (outcome) {
        case Outcome::corrupt:
            platform::console_write(CORRUPT_MESSAGE);
            break;
        case Outcome::too_long:
            platform::console_write(TOO_LONG_MESSAGE);
            break;
        case Outcome::unspellable:
            platform::console_write(RENAME_FAILED_MESSAGE);
            break;
        case Outcome::no_player_table:
        case Outcome::already_named:
        case Outcome::rename:
            break;
    }
    platform::console_flush();
}

// Takes only a failed search: SearchEnd::found would print the rename failure.
void write_search_end(SearchEnd end) {
    platform::console_write(end == SearchEnd::too_long ? TOO_LONG_MESSAGE : RENAME_FAILED_MESSAGE);
    platform::console_flush();
}

void write_chosen(const std::string& chosen, bool ask) {
    platform::console_write_path(chosen);
    // PROMPT begins with a line break, so the chosen name's line ends either way.
    platform::console_write(ask ? PROMPT : "\n");
    platform::console_flush();
}

void write_rename_end(platform::RenameEnd end) {
    if (end != platform::RenameEnd::renamed) {
        platform::console_write(RENAME_FAILED_MESSAGE);
    }
    platform::console_flush();
}

void write_renamed_to(const RenamedTo& done) {
    if (done.name.end != SearchEnd::found) {
        write_search_end(done.name.end);
        return;
    }
    write_chosen(done.name.chosen, false);
    write_rename_end(done.rename);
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
    // After a lone sign, c may already be white space: "- 1" gives not_a_number here, and 1 on the
    // next call.
    while (c != EOF && !is_space(c)) {
        c = std::getc(in);
    }
    return {AnswerKind::not_a_number, 0};
}

bool confirm_rename(std::FILE* in) {
    for (;;) {
        // Puts out the hint of the previous round before the read blocks.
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

}  // namespace mgx
