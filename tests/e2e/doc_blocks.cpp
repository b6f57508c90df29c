/*
 * Turns a Markdown or roff text into marked transcripts and tables, and splits command lines and
 * table cells for the tests that use them. The walk keeps its state in one Reader: a line index
 * that moves only forward, the marker still waiting for its block, and the Document being filled.
 * A block reader starts on the block's opening line and leaves the index past its end, where the
 * next step goes on. Problems are collected as fault texts, so one of them doesn't stop the walk.
 */
#include "doc_blocks.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace docs {

namespace {

constexpr std::string_view MARKDOWN_MARKER_OPEN = "<!-- example: ";
constexpr std::string_view MARKDOWN_MARKER_CLOSE = " -->";
// With the C++ escapes resolved this is .\" example: and a blank, which roff takes as a comment.
constexpr std::string_view ROFF_MARKER_OPEN = ".\\\" example: ";
constexpr std::string_view FENCE = "```";

// The escapes of the manual page's examples: what follows the back-slash,
// and what it prints as.
struct RoffEscape {
    std::string_view written;
    std::string_view printed;
};
constexpr RoffEscape ROFF_ESCAPES[] = {{"-", "-"}, {"e", "\\"}, {"&", ""},  {"(aq", "'"}, {"(dq", "\""},
                                       {"fB", ""}, {"fI", ""},  {"fR", ""}, {"fP", ""}};

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string trimmed(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_blank(text.back())) {
        text.remove_suffix(1);
    }
    return std::string(text);
}

// A final line end adds no empty line, while blank lines inside the text are kept: "a\n\nb\n"
// gives "a", "" and "b". Line numbers in faults rely on this one-to-one match.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The marker must start in the line's first column, since the line is not trimmed before the
// comparison.
std::optional<std::string> marker_name(std::string_view line, Syntax syntax) {
    if (syntax == Syntax::markdown) {
        if (!line.starts_with(MARKDOWN_MARKER_OPEN) || !line.ends_with(MARKDOWN_MARKER_CLOSE)) {
            return std::nullopt;
        }
        line.remove_prefix(MARKDOWN_MARKER_OPEN.size());
        line.remove_suffix(MARKDOWN_MARKER_CLOSE.size());
        return trimmed(line);
    }
    if (!line.starts_with(ROFF_MARKER_OPEN)) {
        return std::nullopt;
    }
    return trimmed(line.substr(ROFF_MARKER_OPEN.size()));
}

// A Markdown table row, "| a | b |", as its cells.
std::vector<std::string> markdown_cells(std::string_view row) {
    std::string inner = trimmed(row);
    // Drops the outer bars so that they make no empty cells: "| a | b |" has 9 characters, and 7
    // from index 1 leave " a | b ". Without a closing bar only the first character goes.
    inner = inner.substr(1, inner.size() - (inner.size() > 1 && inner.back() == '|' ? 2 : 1));
    std::vector<std::string> cells;
    std::size_t start = 0;
    for (std::size_t bar = inner.find('|'); bar != std::string::npos; bar = inner.find('|', start)) {
        cells.push_back(trimmed(std::string_view(inner).substr(start, bar - start)));
        start = bar + 1;
    }
    // The last cell has no bar after it, so the loop leaves it over.
    cells.push_back(trimmed(std::string_view(inner).substr(start)));
    return cells;
}

bool is_separator_row(std::string_view row) {
    return std::all_of(row.begin(), row.end(), [](char c) { return c == '|' || c == '-' || c == ':' || is_blank(c); });
}

// Walks the lines of one document, handing each marker to the next block.
struct Reader {
    std::vector<std::string> lines;
    Syntax syntax;
    // Counts from 0; the line numbers given in faults and blocks are this plus 1.
    std::size_t at = 0;
    std::string pending;  // the marker waiting for its block
    std::size_t pending_line = 0;
    Document document;

    void fault(const std::string& what) { document.faults.push_back(what); }

    // Call this while the index is still on the marker's line, because the line number is taken
    // from it. A marker still waiting is reported, then replaced by the new one.
    void take_marker(std::string name) {
        if (!pending.empty()) {
            fault("the marker \"" + pending + "\" on line " + std::to_string(pending_line) + " has no block");
        }
        pending = std::move(name);
        pending_line = at + 1;
    }

    // A text line between a marker and its block: the marker names nothing.
    void take_text_line() {
        if (!pending.empty()) {
            fault("the marker \"" + pending + "\" on line " + std::to_string(pending_line) +
                  " is followed by text, not by its block");
            // The block that follows then stays unnamed, and the same marker is not reported a
            // second time.
            pending.clear();
        }
    }

    // Gives the waiting marker to this block alone. The clear matters because a moved-from string
    // has no guaranteed content, and an empty one means that no marker waits.
    void add(Block block) {
        block.marker = std::move(pending);
        pending.clear();
        document.blocks.push_back(std::move(block));
    }

    std::string roff_line(const std::string& line) {
        std::optional<std::string> text = roff_text(line);
        if (!text) {
            fault("line " + std::to_string(at + 1) + " holds an escape that the example reader does not know");
            // The raw line stands in for the decoded one, so the block keeps its number of lines.
            return line;
        }
        return *text;
    }
};

// Lines are kept as they stand, indentation included, up to the next line that starts with the
// fence. If none comes, the block is not added and its marker stays waiting, so read_document
// reports that as well.
void read_fenced_block(Reader& reader) {
    Block block{BlockKind::transcript, {}, reader.at + 1, {}, {}};
    for (++reader.at; reader.at < reader.lines.size(); ++reader.at) {
        if (reader.lines[reader.at].starts_with(FENCE)) {
            ++reader.at;
            reader.add(std::move(block));
            return;
        }
        block.text += reader.lines[reader.at] + "\n";
    }
    reader.fault("the fenced block of line " + std::to_string(block.line) + " is never closed");
}

// The table needs no closing line: it ends at the first line that doesn't start with a bar, or
// with the text. The first row is dropped as the heading, and separator rows are dropped wherever
// they stand.
void read_markdown_table(Reader& reader) {
    Block block{BlockKind::table, {}, reader.at + 1, {}, {}};
    bool heading = true;
    for (; reader.at < reader.lines.size() && reader.lines[reader.at].starts_with("|"); ++reader.at) {
        const std::string& row = reader.lines[reader.at];
        if (heading || is_separator_row(row)) {
            heading = false;
            continue;
        }
        block.rows.push_back(markdown_cells(row));
    }
    reader.add(std::move(block));
}

void read_no_fill_block(Reader& reader) {
    Block block{BlockKind::transcript, {}, reader.at + 1, {}, {}};
    for (++reader.at; reader.at < reader.lines.size(); ++reader.at) {
        const std::string& line = reader.lines[reader.at];
        if (line == ".fi") {
            ++reader.at;
            reader.add(std::move(block));
            return;
        }
        if (line.starts_with(".") || line.starts_with("'")) {
            reader.fault("line " + std::to_string(reader.at + 1) + " is a request inside a no-fill block");
        }
        // A request is reported but still added to the text, so reading goes on to the .fi line.
        block.text += reader.roff_line(line) + "\n";
    }
    reader.fault("the no-fill block of line " + std::to_string(block.line) + " is never closed");
}

void read_roff_table(Reader& reader) {
    Block block{BlockKind::table, {}, reader.at + 1, {}, {}};
    // The options and format lines: the last of them ends in a full stop.
    for (++reader.at; reader.at < reader.lines.size() && !reader.lines[reader.at].ends_with("."); ++reader.at) {
    }
    bool heading = true;
    for (++reader.at; reader.at < reader.lines.size(); ++reader.at) {
        const std::string& row = reader.lines[reader.at];
        if (row == ".TE") {
            ++reader.at;
            reader.add(std::move(block));
            return;
        }
        // The order of the tests matters: a rule line above the heading is skipped before the
        // exchange runs, so it doesn't use up the heading flag. The first line that is no rule is
        // the heading.
        if (row == "_" || row == "=" || std::exchange(heading, false)) {
            continue;
        }
        std::vector<std::string> cells;
        for (std::size_t start = 0;;) {
            std::size_t tab = row.find('\t', start);
            // At the last cell tab is npos, and the huge count that results is cut to the end of
            // the row. Splitting comes before decoding, so an unknown escape is reported once for
            // each cell that holds one.
            cells.push_back(trimmed(reader.roff_line(row.substr(start, tab - start))));
            if (tab == std::string::npos) {
                break;
            }
            start = tab + 1;
        }
        block.rows.push_back(std::move(cells));
    }
    reader.fault("the table of line " + std::to_string(block.line) + " is never closed");
}

// One step of the walk: a marker, a block, or a line between them.
void read_line(Reader& reader) {
    const std::string& line = reader.lines[reader.at];
    // Every branch from here on must move the index forward, or the loop in read_document would
    // not end.
    if (std::optional<std::string> name = marker_name(line, reader.syntax)) {
        reader.take_marker(std::move(*name));
        ++reader.at;
    } else if (reader.syntax == Syntax::markdown && line.starts_with(FENCE)) {
        read_fenced_block(reader);
    } else if (reader.syntax == Syntax::markdown && line.starts_with("|")) {
        read_markdown_table(reader);
    } else if (reader.syntax == Syntax::roff && line == ".nf") {
        read_no_fill_block(reader);
    } else if (reader.syntax == Syntax::roff && line == ".TS") {
        read_roff_table(reader);
    } else {
        // Requests of the manual page (.PP, .RS) may stand between a marker
        // and its block; text may not.
        bool request = reader.syntax == Syntax::roff && line.starts_with(".");
        // Blank lines leave the marker waiting, so a block may follow it after a gap.
        if (!request && !trimmed(line).empty()) {
            reader.take_text_line();
        }
        ++reader.at;
    }
}

}  // namespace

Document read_document(const std::string& text, Syntax syntax) {
    // The values follow the order of Reader's members, so a member added or moved there needs the
    // same change here.
    Reader reader{split_lines(text), syntax, 0, {}, 0, {}};
    while (reader.at < reader.lines.size()) {
        read_line(reader);
    }
    // Catches a marker after the last block, and one whose block was never closed.
    if (!reader.pending.empty()) {
        reader.fault("the marker \"" + reader.pending + "\" on line " + std::to_string(reader.pending_line) +
                     " has no block");
    }
    return reader.document;
}

std::optional<std::string> roff_text(std::string_view line) {
    std::string text;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '\\') {
            text += line[i];
            continue;
        }
        std::string_view rest = line.substr(i + 1);
        // No entry is the beginning of another, so the order of the table doesn't affect the
        // match. A back-slash at the end of the line leaves nothing to compare and gives no
        // result.
        const RoffEscape* known =
            std::find_if(std::begin(ROFF_ESCAPES), std::end(ROFF_ESCAPES),
                         [rest](const RoffEscape& escape) { return rest.starts_with(escape.written); });
        if (known == std::end(ROFF_ESCAPES)) {
            return std::nullopt;
        }
        text += known->printed;
        // Skips the escape's name; the loop's own step passes the back-slash. For \(aq at index 4,
        // i becomes 7, the q, and reading goes on at 8.
        i += known->written.size();
    }
    return text;
}

std::optional<std::vector<std::string>> shell_words(std::string_view line) {
    std::vector<std::string> words;
    std::string word;
    // Kept apart from the word's text so that '' counts as an empty word instead of vanishing.
    bool in_word = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (is_blank(c)) {
            if (in_word) {
                words.push_back(std::move(word));
                word.clear();
                in_word = false;
            }
        } else if (c == '\'' || c == '"') {
            std::size_t close = line.find(c, i + 1);
            if (close == std::string_view::npos) {
                return std::nullopt;
            }
            // A quoted part joins what touches it: "c"d becomes the one word cd. Blanks and
            // back-slashes between the quotes are copied, as the scan jumps to the closing quote.
            word += line.substr(i + 1, close - i - 1);
            in_word = true;
            i = close;
        } else if (c == '\\') {
            return std::nullopt;
        } else {
            word += c;
            in_word = true;
        }
    }
    if (in_word) {
        words.push_back(std::move(word));
    }
    return words;
}

std::vector<std::string> code_spans(std::string_view cell) {
    std::vector<std::string> spans;
    for (std::size_t open = cell.find('`'); open != std::string_view::npos; open = cell.find('`', open)) {
        std::size_t close = cell.find('`', open + 1);
        if (close == std::string_view::npos) {
            break;
        }
        spans.emplace_back(cell.substr(open + 1, close - open - 1));
        // Goes on after the closing backtick, so that it can't open the next span. In "`1`, `01`"
        // the first span closes at 2 and the search finds the next at 5. A last backtick without a
        // partner gives no span.
        open = close + 1;
    }
    return spans;
}

std::string without_backticks(std::string_view cell) {
    std::string text(cell);
    std::erase(text, '`');
    return text;
}

}  // namespace docs
