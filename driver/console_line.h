// The console's words about each recorded game, and the writing of its line:
// the source path, "->", then what the examination and the rename give, and
// in single-file mode the question and the reading of its answer. The one
// place that prints anything about a game.
#pragma once

#include "driver/examine.h"
#include "rename/name_memory.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace mgx {

inline constexpr char BANNER[] = "Tarvessa Game Records Renamer written by Orlentz\n\n";
inline constexpr char ARROW[] = "->";
inline constexpr char CORRUPT_MESSAGE[] = "corrupt file(";
// A game that cannot be given a name within the byte limits; it keeps its
// name.
inline constexpr char TOO_LONG_MESSAGE[] = "name too long\n";
// On its own line when a rename fails, or in place of the chosen name when
// the free-name search cannot test a name; the game keeps its name.
inline constexpr char RENAME_FAILED_MESSAGE[] = "rename failed\n";
inline constexpr char PROMPT[] = "\nRename?";
inline constexpr char ANSWER_HINT[] = "1 (yes), 2(no)\n";

// Writes the line of one recorded game: its path and "->", then what its
// examination ends with ("corrupt file(", "name too long", nothing), or for
// a game to be renamed the free name and the rename, with "rename failed"
// where the rename fails. With `ask` set (single-file mode) the free name is
// searched by testing names (find_free_name) and the question is asked
// before the rename; else the search renames as it tests
// (rename_to_free_name). The rename and the rest of the line are written
// with the interrupts held back, and the line is flushed before they are let
// through: a game renamed always has its whole line out. Answers the path
// that the rename gave the game; none when nothing was renamed.
std::optional<std::string> write_record_line(const std::string& source_path, const Examined& examined, bool ask,
                                             NameMemory& names, const Services& services);

enum class AnswerKind { number, not_a_number, out_of_range, end_of_input };

struct Answer {
    AnswerKind kind = AnswerKind::end_of_input;
    std::int32_t value = 0;
};

// Reads one answer as formatted input reads an int: white space skipped,
// an optional sign and decimal digits, what follows left unread. A word
// that is not a number is read up to the next white space, so every call
// consumes input or meets its end.
Answer read_answer(std::FILE* in);

// Asks until the answer is 1 (yes) or 2 (no), printing ANSWER_HINT after
// any other answer. The end of input answers no.
bool confirm_rename(std::FILE* in);

}  // namespace mgx
