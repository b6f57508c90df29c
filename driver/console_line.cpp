#include "driver/console_line.h"

#include "platform/platform.h"
#include "rename/rename_record.h"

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

// The end of a line of a game whose search ended without a free name.
void write_search_end(SearchEnd end) {
    platform::console_write(end == SearchEnd::too_long ? TOO_LONG_MESSAGE : RENAME_FAILED_MESSAGE);
}

// What follows "->" for a game to be renamed in directory mode: the search
// that renames as it tests, and its outcome. The interrupts wait until the
// renames and the line are done and the line is out.
std::optional<std::string> rename_and_write(const std::string& source_path, const Examined& examined, NameMemory& names,
                                            const Services& services) {
    std::optional<std::string> created;
    platform::run_with_interrupts_held([&] {
        const RenamedTo done = rename_to_free_name(source_path, examined.target, examined.entry, names, *services.host);
        if (done.name.end != SearchEnd::found) {
            write_search_end(done.name.end);
        } else {
            platform::console_write_path(done.name.chosen);
            platform::console_write("\n");
            if (done.rename == platform::RenameEnd::renamed) {
                created = done.name.chosen;
            } else {
                platform::console_write(RENAME_FAILED_MESSAGE);
            }
        }
        platform::console_flush();
    });
    return created;
}

// What follows "->" for a game to be renamed in single-file mode: the free
// name, the question, and on a yes the rename.
void ask_and_rename(const std::string& source_path, const Examined& examined, NameMemory& names,
                    const Services& services) {
    const FreeName name = find_free_name(examined.target, names, *services.host);
    if (name.end != SearchEnd::found) {
        write_search_end(name.end);
        return;
    }
    platform::console_write_path(name.chosen);
    platform::console_write(PROMPT);
    if (!confirm_rename(platform::console_input())) {
        return;
    }
    platform::run_with_interrupts_held([&] {
        if (rename_record(source_path, name.chosen, examined.entry, names, *services.host) !=
            platform::RenameEnd::renamed) {
            platform::console_write(RENAME_FAILED_MESSAGE);
        }
        platform::console_flush();
    });
}

}  // namespace

std::optional<std::string> write_record_line(const std::string& source_path, const Examined& examined, bool ask,
                                             NameMemory& names, const Services& services) {
    std::optional<std::string> created;
    platform::console_write_path(source_path);
    platform::console_write(ARROW);
    switch (examined.outcome) {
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
            break;
        case Outcome::rename:
            if (ask) {
                ask_and_rename(source_path, examined, names, services);
            } else {
                created = rename_and_write(source_path, examined, names, services);
            }
            break;
    }
    platform::console_flush();
    return created;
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

}  // namespace mgx
