// Finding a free name, asking for confirmation and renaming: the only stage
// that changes anything on disk.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace mgx {

inline constexpr char PROMPT[] = "\nRename?";
inline constexpr char ANSWER_HINT[] = "1 (yes), 2(no)\n";

// Answers whether an entry of exactly this name exists (file, directory or
// link); the name is never taken as a pattern.
bool path_exists(const std::string& path);

// The target path when no entry bears it, else the target with the first
// free number in brackets before its ".mgx": (1), (2), ... No result when
// the numbered name would pass TARGET_PATH_LIMIT bytes.
std::optional<std::string> find_free_name(const std::string& target_path);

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

// Prints the chosen name and what follows it, asks when `ask` is set, and
// renames the source without ever replacing an entry. A failed rename is
// not reported; the file keeps its name.
void rename_record(const std::string& source_path, const std::string& target_path, bool ask);

}  // namespace mgx
