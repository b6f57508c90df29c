// Reads the examples that README.md and the manual page mark for the
// document tests. A marker line names the example that follows it: in
// Markdown "<!-- example: NAME -->" before a fenced block or a table, in the
// manual page ".\" example: NAME" before a no-fill block (.nf to .fi) or a
// table (.TS to .TE).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace docs {

enum class Syntax { markdown, roff };

enum class BlockKind { transcript, table };

struct Block {
    BlockKind kind = BlockKind::transcript;
    std::string marker;                          // the example's name; empty when no marker names it
    std::size_t line = 0;                        // the document's line where the block starts, from 1
    std::string text;                            // a transcript: its lines as a reader sees them, each ended by "\n"
    std::vector<std::vector<std::string>> rows;  // a table: the cells of each row below its heading
};

struct Document {
    std::vector<Block> blocks;
    // What stands in the way of reading an example as the reader sees it:
    // a marker without its block, an escape of the manual page that this
    // reader does not know, a request inside a no-fill block.
    std::vector<std::string> faults;
};

// The fenced blocks and tables of a Markdown text, or the no-fill blocks
// and tables of a manual page, with their markers. Cells are trimmed of the
// blanks around them; Markdown cells keep their backticks.
Document read_document(const std::string& text, Syntax syntax);

// One line of the manual page as it prints: the escapes \- \e \& \(aq \(dq
// and the font changes \fB \fI \fR \fP. No result at any other escape.
std::optional<std::string> roff_text(std::string_view line);

// The words of a command line as a POSIX shell splits them, for the quoting
// that the examples use: blanks between words, '...' and "..." taken as
// they stand. No result at a back-slash or a quote left open.
std::optional<std::vector<std::string>> shell_words(std::string_view line);

// The code spans of a Markdown cell: "`1`, `01`" gives 1 and 01.
std::vector<std::string> code_spans(std::string_view cell);

// A Markdown cell as it reads, without its backticks.
std::string without_backticks(std::string_view cell);

}  // namespace docs
