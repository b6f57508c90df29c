// Finding a free name, asking for confirmation and renaming: the only stage
// that changes anything on disk.
#pragma once

#include "platform/platform.h"
#include "rename/name_memory.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

namespace mgx {

inline constexpr char PROMPT[] = "\nRename?";
inline constexpr char ANSWER_HINT[] = "1 (yes), 2(no)\n";

// Printed on its own line when a rename fails, or when the free-name search
// cannot test a name; the game keeps its name.
inline constexpr char RENAME_FAILED_MESSAGE[] = "rename failed\n";

// How the free-name search ended.
enum class SearchEnd {
    found,       // `chosen` is free: no entry bore it when it was tested
    too_long,    // the next candidate passes a limit, or the host finds it too long
    untestable,  // a candidate could not be tested
};

struct FreeName {
    SearchEnd end = SearchEnd::untestable;
    std::string chosen;  // set when found

    friend bool operator==(const FreeName&, const FreeName&) = default;
};

// A search that found `chosen` free.
inline FreeName found_name(std::string chosen) { return FreeName{SearchEnd::found, std::move(chosen)}; }

// The target path when no entry bears it, else the target with the first
// free number in brackets before its ".mgx": (1), (2), ... Every candidate
// that `memory` knows to be taken is skipped, every other one is tested, and
// what the tests find taken is remembered; the choice is the one of the
// search that tests every candidate (see name_memory.h). Only a test that
// answers "no such entry" makes a name free. The search ends too_long at a
// candidate whose path passes TARGET_PATH_LIMIT bytes, whose own name passes
// NAME_LIMIT bytes, or that the host finds too long, and untestable at a
// candidate whose test fails otherwise.
FreeName find_free_name(const std::string& target_path, NameMemory& memory);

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

// What follows "->" on the line of a game to be renamed: searches the free
// name with `memory` and prints it, asks when `ask` is set, and renames the
// source without ever replacing an entry. A search that ends without a free
// name prints TOO_LONG_MESSAGE or RENAME_FAILED_MESSAGE in place of the
// chosen name; a rename that fails prints RENAME_FAILED_MESSAGE after the
// line. Either way the file keeps its name and `memory` learns nothing of
// the rename; a rename that happens tells it the name created and the name
// freed.
void rename_record(const std::string& source_path, const std::string& target_path, bool ask, NameMemory& memory);

}  // namespace mgx
