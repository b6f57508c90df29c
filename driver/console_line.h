// The console's words about each recorded game, and the writing of its line:
// the source path, "->", then what the examination and the rename give, and
// in single-file mode the question and the reading of its answer. The one
// place that prints anything about a game; each mode's driver calls it.
#pragma once

#include "driver/examine.h"
#include "rename/rename_record.h"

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

// The writing of one game's line, in its parts, each written and flushed
// as the run reaches it: the source path and "->" (write_line_start), then
// what the examination ends with where the game is not to be renamed
// (write_examined_end: "corrupt file(", "name too long", "rename failed" for
// a name that the host cannot spell, or nothing), or the free-name search's
// end (write_search_end), the chosen name (write_chosen, with the question
// in single-file mode) and where the rename fails, "rename failed"
// (write_rename_end). It prints and reads; it searches and renames nothing.
void write_line_start(const std::string& source_path);
void write_examined_end(Outcome outcome);
void write_search_end(SearchEnd end);
void write_chosen(const std::string& chosen, bool ask);
void write_rename_end(platform::RenameEnd end);

// The line of a game whose search renamed as it tried (directory mode): the
// chosen name and its line end, and "rename failed" where its rename
// failed; or the search's end.
void write_renamed_to(const RenamedTo& done);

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
