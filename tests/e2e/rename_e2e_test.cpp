// Renaming whole folders: collisions numbered in order, a folder processed
// twice, the dialogue of single-file mode.
#include "games.h"
#include "harness.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using e2e::console;
using e2e::entry_names;
using e2e::file_content;
using e2e::run_tool;
using Names = std::set<std::string>;

using e2e::BANNER;
using test_support::HINT;
using test_support::PROMPT;
using test_support::recorded_game;

std::string numbered(const std::string& stem, int n) {
    return n == 0 ? stem + ".mgx" : stem + "(" + std::to_string(n) + ").mgx";
}

// Show that games of the same players are numbered in listing order, each
// file's content arriving under the name printed for it.
TEST(RenameFolder, SamePlayersAreNumberedInOrder) {
    e2e::TempDir dir;
    const int count = 12;
    std::map<std::string, std::string> content_by_source;
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "rec%02d.mgx", i);
        e2e::write(dir.path / name, recorded_game({{"Ann", 2}, {"Bob", 3}}, static_cast<unsigned>(i)));
        content_by_source[name] = file_content(dir.path / name);
    }
    e2e::RunResult run = run_tool({"*"}, dir.path);
    std::string expected = BANNER;
    Names expected_names;
    const std::string at = e2e::cwd_prefix(dir.path);
    int n = 0;
    for (const auto& [source, content] : content_by_source) {
        expected += test_support::renamed_line(at + source, at + numbered("Ann_vs_Bob", n));
        expected_names.insert(numbered("Ann_vs_Bob", n));
        EXPECT_EQ(file_content(dir.path / numbered("Ann_vs_Bob", n)), content) << source;
        ++n;
    }
    EXPECT_EQ(run.output, console(expected));
    EXPECT_EQ(entry_names(dir.path), expected_names);
}

// Show what a second run over a renamed folder does: games bearing their
// name stay; a numbered name counts as taken like any other, so a numbered
// game moves to the first free number and no file is lost.
TEST(RenameFolder, SecondRunKeepsNamedGamesAndEveryFile) {
    e2e::TempDir dir;
    fs::create_directory(dir.path / "g");
    for (unsigned i = 0; i < 3; ++i) {
        e2e::write(dir.path / ("g/r" + std::to_string(i) + ".mgx"), recorded_game({{"Ann", 1}, {"Bob", 1}}, i));
    }
    e2e::write(dir.path / "g/r9.mgx", recorded_game({{"Cid", 2}, {"Dee", 2}, {"Eve", 3}}));
    e2e::RunResult first = run_tool({"g/*"}, dir.path);
    ASSERT_EQ(entry_names(dir.path / "g"),
              (Names{"Ann_vs_Bob.mgx", "Ann_vs_Bob(1).mgx", "Ann_vs_Bob(2).mgx", "Cid_Dee_vs_Eve.mgx"}));
    const std::string r1 = file_content(dir.path / "g/Ann_vs_Bob(1).mgx");
    const std::string r2 = file_content(dir.path / "g/Ann_vs_Bob(2).mgx");

    e2e::RunResult second = run_tool({"g/*"}, dir.path);
    // Listing order: "(" sorts before ".".
    EXPECT_EQ(second.output, console(BANNER + "g/Ann_vs_Bob(1).mgx->g/Ann_vs_Bob(3).mgx\n"
                                              "g/Ann_vs_Bob(2).mgx->g/Ann_vs_Bob(1).mgx\n"
                                              "g/Ann_vs_Bob.mgx->g/Cid_Dee_vs_Eve.mgx->"));
    EXPECT_EQ(entry_names(dir.path / "g"),
              (Names{"Ann_vs_Bob.mgx", "Ann_vs_Bob(1).mgx", "Ann_vs_Bob(3).mgx", "Cid_Dee_vs_Eve.mgx"}));
    EXPECT_EQ(file_content(dir.path / "g/Ann_vs_Bob(3).mgx"), r1);
    EXPECT_EQ(file_content(dir.path / "g/Ann_vs_Bob(1).mgx"), r2);
}

// Show that a name differing only in letter case is a different name to the
// comparison (the rename goes on), and that a file named after its own game
// is left silent.
TEST(RenameFolder, LetterCaseCounts) {
    e2e::TempDir dir;
    e2e::write(dir.path / "ann_vs_bob.mgx", recorded_game({{"Ann", 1}, {"Bob", 1}}));
    e2e::write(dir.path / "Cid_vs_Dee.mgx", recorded_game({{"Cid", 1}, {"Dee", 1}}));
    e2e::RunResult run = run_tool({"./*"}, dir.path);
    // Where letter case is ignored, ann_vs_bob.mgx stands in the way of its own new name.
    const std::string renamed = e2e::names_ignore_case() ? "Ann_vs_Bob(1).mgx" : "Ann_vs_Bob.mgx";
    EXPECT_EQ(run.output, console(BANNER + "./Cid_vs_Dee.mgx->./ann_vs_bob.mgx->./" + renamed + "\n"));
    EXPECT_EQ(entry_names(dir.path), (Names{renamed, "Cid_vs_Dee.mgx"}));
}

// Show the dialogue byte for byte: other numbers and words bring the hint
// each time; 1 renames to the printed name, 2 and the end of input keep it.
TEST(RenameDialogue, OnlyOneRenames) {
    struct Case {
        const char* input;
        int hints;
        bool renamed;
    };
    const Case cases[] = {
        {"1\n", 0, true}, {"2\n", 0, false}, {"3\n0\n-1\n1\n", 3, true},   {"yes\nno\n2\n", 2, false},
        {"", 0, false},   {"7", 1, false},   {"99999999999 1\n", 1, true}, {"  +1", 0, true},
    };
    for (const Case& c : cases) {
        e2e::TempDir dir;
        e2e::write(dir.path / "rec.mgx", recorded_game({{"Ann", 1}, {"Bob", 1}}));
        e2e::write(dir.path / "Ann_vs_Bob.mgx", recorded_game({{"Zed", 1}}));
        e2e::RunResult run = run_tool({"rec.mgx"}, dir.path, c.input);
        std::string hints;
        for (int i = 0; i < c.hints; ++i) {
            hints += HINT;
        }
        EXPECT_EQ(run.output, console(BANNER + "rec.mgx->Ann_vs_Bob(1).mgx\n" + PROMPT + hints)) << c.input;
        EXPECT_EQ(run.status, 0) << c.input;
        EXPECT_EQ(entry_names(dir.path),
                  c.renamed ? (Names{"Ann_vs_Bob.mgx", "Ann_vs_Bob(1).mgx"}) : (Names{"Ann_vs_Bob.mgx", "rec.mgx"}))
            << c.input;
    }
}

}  // namespace
