// The reader of the documents' examples (doc_blocks.h): the blocks and
// tables it takes, as the reader of each document sees them, what it says
// it cannot take, and the words of a command line.
#include "doc_blocks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Show that the reader takes each block as the reader of the document sees
// it and says what it cannot take: a marker with no block, text between a
// marker and its block, an escape of the manual page that it does not know.
TEST(DocumentReader, TakesBlocksAsTheyReadAndSaysWhatItCannotTake) {
    struct Case {
        const char* label;
        docs::Syntax syntax;
        std::string text;
        std::string marker;  // of the first block
        std::string block;   // its text, or its first row's cells joined by "|"
        std::size_t faults;
    };
    const std::vector<Case> cases = {
        {"fenced block", docs::Syntax::markdown, "<!-- example: a -->\n\n```\n$ x\n\ny\n```\n", "a", "$ x\n\ny\n", 0},
        {"table", docs::Syntax::markdown, "<!-- example: t -->\n| h | i |\n|---|---|\n| `A/B` | c |\n", "t", "`A/B`|c",
         0},
        {"text after the marker", docs::Syntax::markdown, "<!-- example: a -->\nsome text\n```\nx\n```\n", "", "x\n",
         1},
        {"marker at the end", docs::Syntax::markdown, "```\nx\n```\n<!-- example: a -->\n", "", "x\n", 1},
        {"fence left open", docs::Syntax::markdown, "```\nx\n", "", "", 1},
        {"no-fill block", docs::Syntax::roff, ".\\\" example: r\n.RS\n.nf\n$ m \\(aqa/*\\(aq\nb\\->c\\e\n.fi\n", "r",
         "$ m 'a/*'\nb->c\\\n", 0},
        {"escape unknown", docs::Syntax::roff, ".nf\na\\(emb\n.fi\n", "", "a\\(emb\n", 1},
        {"roff table", docs::Syntax::roff, ".\\\" example: n\n.TS\nl l.\nH\tI\n_\nA/B\tA#B_vs\\-.mgx\n.TE\n", "n",
         "A/B|A#B_vs-.mgx", 0},
    };
    for (const Case& c : cases) {
        const docs::Document document = docs::read_document(c.text, c.syntax);
        EXPECT_EQ(document.faults.size(), c.faults) << c.label << ": " << ::testing::PrintToString(document.faults);
        if (c.block.empty()) {
            continue;
        }
        ASSERT_FALSE(document.blocks.empty()) << c.label;
        const docs::Block& block = document.blocks.front();
        EXPECT_EQ(block.marker, c.marker) << c.label;
        std::string read = block.text;
        if (block.kind == docs::BlockKind::table) {
            ASSERT_FALSE(block.rows.empty()) << c.label;
            read = block.rows.front().at(0) + "|" + block.rows.front().at(1);
        }
        EXPECT_EQ(read, c.block) << c.label;
    }
    EXPECT_EQ(docs::shell_words("mgxrename 'a b/*'  \"c\"d"), (std::vector<std::string>{"mgxrename", "a b/*", "cd"}));
    EXPECT_EQ(docs::shell_words("mgxrename 'open"), std::nullopt);
    EXPECT_EQ(docs::code_spans("`1`, `01`, `+1`"), (std::vector<std::string>{"1", "01", "+1"}));
}

}  // namespace
