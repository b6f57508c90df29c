// The whole tool from its command line: modes, argument forms, the per-file
// line, and what is listed.
#include "games.h"
#include "harness.h"
#include "spawn.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using e2e::console;
using e2e::entry_names;
using e2e::run_tool;
using Names = std::set<std::string>;

using e2e::BANNER;
using test_support::PROMPT;
using test_support::recorded_game;
using test_support::renamed_line;
using test_support::too_long_line;

// Show that without an argument only the banner is printed and nothing read.
TEST(Driver, NoArgumentPrintsTheBannerOnly) {
    e2e::TempDir dir;
    e2e::write(dir.path / "rec.mgx", recorded_game({{"Ann", 1}, {"Bob", 1}}));
    e2e::RunResult run = run_tool({}, dir.path, "1\n");
    EXPECT_EQ(run.output, console(BANNER));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(entry_names(dir.path), (Names{"rec.mgx"}));
}

// Show that single-file mode renames after the answer 1 and keeps the file
// after 2, printing the path as typed and the prompt.
TEST(Driver, SingleFileModeAsksFirst) {
    e2e::TempDir dir;
    fs::create_directory(dir.path / "games");
    e2e::write(dir.path / "games/rec.mgx", recorded_game({{"Ann", 1}, {"Bob", 1}}));
    e2e::RunResult no = run_tool({"games/rec.mgx"}, dir.path, "2\n");
    EXPECT_EQ(no.output, console(BANNER + "games/rec.mgx->games/Ann_vs_Bob.mgx\nRename?"));
    EXPECT_EQ(entry_names(dir.path / "games"), (Names{"rec.mgx"}));

    e2e::RunResult yes = run_tool({"games/rec.mgx"}, dir.path, "1\n");
    EXPECT_EQ(yes.output, no.output);
    EXPECT_EQ(yes.status, 0);
    EXPECT_EQ(entry_names(dir.path / "games"), (Names{"Ann_vs_Bob.mgx"}));
}

// Show that with standard output a pipe (a wrapper waiting for the
// question, `| tee log`) the banner, the line and the prompt reach it before
// the answer is read: the answer is sent only once they have arrived.
TEST(Driver, PromptReachesAPipeBeforeTheAnswerIsRead) {
    e2e::TempDir dir;
    e2e::write(dir.path / "rec.mgx", recorded_game({{"Ann", 1}, {"Bob", 1}}));
    e2e::SpawnOptions options;
    options.args = {"rec.mgx"};
    options.cwd = dir.path;
    options.input = "1\n";
    options.input_after = "Rename?";
    e2e::SpawnResult run = e2e::spawn_tool(options);
    ASSERT_FALSE(run.timed_out) << "the prompt never reached the pipe, so no answer was sent; read: " << run.output;
    const std::string asked = console(BANNER + "rec.mgx->Ann_vs_Bob.mgx\nRename?");
    EXPECT_EQ(run.output.substr(0, run.output_before_input), asked);
    EXPECT_EQ(run.output, asked);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(entry_names(dir.path), (Names{"Ann_vs_Bob.mgx"}));
}

// Show that only the first argument counts, for the mode too.
TEST(Driver, FurtherArgumentsAreIgnored) {
    e2e::TempDir dir;
    e2e::write(dir.path / "a.mgx", recorded_game({{"Ann", 1}, {"Bob", 1}}));
    e2e::write(dir.path / "b.mgx", recorded_game({{"Cid", 1}, {"Dee", 1}}));
    e2e::RunResult run = run_tool({"a.mgx", "*"}, dir.path, "1\n");
    EXPECT_EQ(run.output, console(BANNER + "a.mgx->Ann_vs_Bob.mgx\nRename?"));
    EXPECT_EQ(entry_names(dir.path), (Names{"Ann_vs_Bob.mgx", "b.mgx"}));
}

// Show that "?" without "*" names one file, any extension, never a pattern.
TEST(Driver, QuestionMarkStaysInSingleFileMode) {
    e2e::TempDir dir;
    e2e::write(dir.path / "r?.dat", recorded_game({{"Ann", 1}, {"Bob", 1}}));
    e2e::write(dir.path / "r1.dat", recorded_game({{"Cid", 1}, {"Dee", 1}}));
    e2e::RunResult run = run_tool({"r?.dat"}, dir.path, "1\n");
    if (!e2e::names_may_hold_wildcards()) {
        // No file of this host can bear that name: opening it fails, and r1.dat stays untouched.
        EXPECT_EQ(run.output, console(BANNER + "r?.dat->corrupt file("));
        EXPECT_EQ(entry_names(dir.path), (Names{"r1.dat", "r?.dat"}));
        return;
    }
    EXPECT_EQ(run.output, console(BANNER + "r?.dat->Ann_vs_Bob.mgx\nRename?"));
    EXPECT_EQ(entry_names(dir.path), (Names{"Ann_vs_Bob.mgx", "r1.dat"}));
}

// Show the per-file line: entries ending silently leave the line open, so
// several stand on one console line before a renamed one closes it.
TEST(Driver, PerFileLinesOfSilentOutcomesRunTogether) {
    e2e::TempDir dir;
    fs::create_directory(dir.path / "g");
    e2e::write(dir.path / "g/r1.mgx", test_support::corrupt_game());
    e2e::write(dir.path / "g/Ann_vs_Bob.mgx", recorded_game({{"Ann", 1}, {"Bob", 1}}));
    e2e::write(dir.path / "g/r3.mgx", recorded_game({{"Cid", 2}, {"Dee", 3}}));
    e2e::write(dir.path / "g/r4.mgx",
               fixture::build_recording({fixture::deflate_raw(fixture::Bytes(500, 7)), {}, 0, {}}));
    e2e::RunResult run = run_tool({"g/*"}, dir.path);
    EXPECT_EQ(run.output, console(BANNER + "g/Ann_vs_Bob.mgx->g/r1.mgx->corrupt file(g/r3.mgx->g/Cid_vs_Dee.mgx\n"
                                           "g/r4.mgx->"));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(entry_names(dir.path / "g"), (Names{"Ann_vs_Bob.mgx", "Cid_vs_Dee.mgx", "r1.mgx", "r4.mgx"}));
}

// Show that every argument form with "*" lists the directory it names, with
// "*.mgx" whatever the argument's own file part says.
TEST(Driver, DirectoryArgumentForms) {
    struct Case {
        std::string argument;
        std::string prefix;  // as printed before each entry name
        bool in_games;       // run in games rather than in the folder that holds it
    };
    e2e::TempDir dir;
    const std::vector<Case> cases = {
        {"games/*", "games/", false},
        {"games/*.mgx", "games/", false},
        {"games/x*.txt", "games/", false},
        {"games//*", "games//", false},
        {"./games/*", "./games/", false},
        {"*", e2e::cwd_prefix(dir.path / "games"), true},
        {"*/elsewhere/x", e2e::cwd_prefix(dir.path / "games"), true},
        // No directory part and no "*" in front: the current directory, as
        // the empty prefix names it.
        {"x*", "", true},
        {"g*.txt", "", true},
    };
    for (const Case& c : cases) {
        fs::remove_all(dir.path / "games");
        fs::create_directories(dir.path / "games/elsewhere");
        e2e::write(dir.path / "games/rec.mgx", recorded_game({{"Ann", 1}, {"Bob", 1}}));
        e2e::write(dir.path / "games/elsewhere/other.mgx", recorded_game({{"Cid", 1}, {"Dee", 1}}));
        fs::path cwd = c.in_games ? dir.path / "games" : dir.path;
        e2e::RunResult run = run_tool({c.argument}, cwd);
        EXPECT_EQ(run.output, console(BANNER + c.prefix + "rec.mgx->" + c.prefix + "Ann_vs_Bob.mgx\n")) << c.argument;
        EXPECT_EQ(entry_names(dir.path / "games"), (Names{"Ann_vs_Bob.mgx", "elsewhere"})) << c.argument;
        EXPECT_EQ(entry_names(dir.path / "games/elsewhere"), (Names{"other.mgx"})) << c.argument;
    }
}

// Show that a directory that cannot be listed, or holds nothing to list,
// ends the run after the banner with status 0.
TEST(Driver, NothingToListPrintsTheBannerOnly) {
    e2e::TempDir dir;
    fs::create_directory(dir.path / "empty");
    fs::create_directory(dir.path / "other");
    e2e::write(dir.path / "other/notes.txt", {1, 2, 3});
    e2e::write(dir.path / "x.mgx", recorded_game({{"Ann", 1}, {"Bob", 1}}));
    for (const char* argument : {"empty/*", "missing/*", "other/*", "g*/x.mgx"}) {
        e2e::RunResult run = run_tool({argument}, dir.path);
        EXPECT_EQ(run.output, console(BANNER)) << argument;
        EXPECT_EQ(run.status, 0) << argument;
    }
    EXPECT_EQ(entry_names(dir.path), (Names{"empty", "other", "x.mgx"}));
}

// Show which entries the listing hands on: names ending in ".mgx" in any
// letter case, directories and other kinds included, in byte order.
TEST(Driver, ListingTakesEveryMgxEntry) {
    e2e::TempDir dir;
    fs::create_directory(dir.path / "g");
    e2e::write(dir.path / "g/b.MGX", recorded_game({{"Ann", 1}, {"Bob", 1}}));
    e2e::write(dir.path / "g/a.MgX", test_support::corrupt_game());
    e2e::write(dir.path / "g/.mgx", test_support::corrupt_game());
    e2e::write(dir.path / "g/c.mgx.bak", recorded_game({{"Cid", 1}, {"Dee", 1}}));
    e2e::write(dir.path / "g/d.mgxz", recorded_game({{"Cid", 1}, {"Dee", 1}}));
    e2e::write(dir.path / "g/mgx", recorded_game({{"Cid", 1}, {"Dee", 1}}));
    fs::create_directory(dir.path / "g/x.mgx");
    ASSERT_EQ(mkfifo((dir.path / "g/y.mgx").c_str(), 0600), 0);
    e2e::RunResult run = run_tool({"g/*"}, dir.path);
    EXPECT_EQ(run.output, console(BANNER + "g/.mgx->corrupt file(g/a.MgX->corrupt file(g/b.MGX->g/Ann_vs_Bob.mgx\n"
                                           "g/x.mgx->corrupt file(g/y.mgx->corrupt file("));
    EXPECT_EQ(entry_names(dir.path / "g"),
              (Names{".mgx", "a.MgX", "Ann_vs_Bob.mgx", "c.mgx.bak", "d.mgxz", "mgx", "x.mgx", "y.mgx"}));
}

// Show where the source path limit falls: a path of 259 bytes is renamed, in
// both modes, and one of 260 or more is refused with a message and left
// alone, and the run goes on with the game after it.
TEST(Driver, SourcePathLimitIsExactly259Bytes) {
    struct Case {
        std::size_t length;  // of the source path as printed
        bool renamed;
    };
    const std::string sub = std::string(200, 'd');
    const std::string next = sub + "/s.mgx";  // listed after every name of r's
    for (const Case& c : {Case{258, true}, Case{259, true}, Case{260, false}, Case{265, false}}) {
        SCOPED_TRACE("source path of " + std::to_string(c.length) + " bytes");
        for (bool single_file : {false, true}) {
            SCOPED_TRACE(single_file ? "single-file mode" : "directory mode");
            e2e::TempDir dir;
            fs::create_directory(dir.path / sub);
            const std::string name = std::string(c.length - sub.size() - 1 - 4, 'r') + ".mgx";
            const std::string source = sub + "/" + name;
            ASSERT_EQ(source.size(), c.length);
            e2e::write(dir.path / source, recorded_game({{"Ann", 1}, {"Bob", 1}}));
            e2e::write(dir.path / next, recorded_game({{"Cid", 1}, {"Dee", 1}}));
            e2e::RunResult run = run_tool({single_file ? source : sub + "/*"}, dir.path, "1\n");
            const std::string line = c.renamed ? renamed_line(source, sub + "/Ann_vs_Bob.mgx") : too_long_line(source);
            const std::string after =
                single_file ? (c.renamed ? PROMPT : "") : renamed_line(next, sub + "/Cid_vs_Dee.mgx");
            EXPECT_EQ(run.output, console(BANNER + line + after));
            EXPECT_EQ(entry_names(dir.path / sub),
                      (Names{c.renamed ? "Ann_vs_Bob.mgx" : name, single_file ? "s.mgx" : "Cid_vs_Dee.mgx"}));
        }
    }
}

// Show where the directory part's limit falls: 'dir/*' whose directory part,
// its last separator included, is 255 bytes gives each game its line (a
// file named ".mgx", a source path of 259 bytes, is read, and its target of
// 269 is too long, as the source of 260 is); at 256 bytes nothing is listed
// and the banner stands alone.
TEST(Driver, DirectoryPartLimitIsExactly255Bytes) {
    struct Case {
        std::size_t length;  // of the directory part
        bool listed;
    };
    for (const Case& c : {Case{255, true}, Case{256, false}}) {
        SCOPED_TRACE("directory part of " + std::to_string(c.length) + " bytes");
        e2e::TempDir dir;
        // Two folders, since one name holds at most 255 bytes.
        const std::string part = std::string(100, 'd') + "/" + std::string(c.length - 102, 'e') + "/";
        ASSERT_EQ(part.size(), c.length);
        fs::create_directories(dir.path / part);
        e2e::write(dir.path / part / ".mgx", recorded_game({{"Ann", 1}, {"Bob", 1}}));
        e2e::write(dir.path / part / "r.mgx", recorded_game({{"Cid", 1}, {"Dee", 1}}));  // a source path of 260 bytes
        e2e::RunResult run = run_tool({part + "*"}, dir.path);
        const std::string lines = too_long_line(part + ".mgx") + too_long_line(part + "r.mgx");
        EXPECT_EQ(run.output, console(BANNER + (c.listed ? lines : std::string())));
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(entry_names(dir.path / part), (Names{".mgx", "r.mgx"}));
    }
}

// Show that a name that the tool gives in a deep folder is one that its next
// run takes: a game renamed to a path of 259 bytes, the most that a source
// path may hold, is already named the second time, and one given 259 bytes
// by its (1) is numbered again, as every numbered game is; a game whose
// target would be 260 bytes is too long at once and keeps its name.
TEST(Driver, ANameGivenIsOneTheNextRunTakes) {
    e2e::TempDir dir;
    const std::string part = std::string(150, 'd') + "/" + std::string(90, 'e') + "/";  // 242 bytes
    fs::create_directories(dir.path / part);
    e2e::write(dir.path / part / "a.mgx", recorded_game({{"Ann", 1}, {"Bob", 1}}));
    e2e::write(dir.path / part / "b.mgx", recorded_game({{"Ann", 1}, {"Bob", 1}}));
    e2e::write(dir.path / part / "c.mgx", recorded_game({{"Ann", 1}, {"Bobbie", 1}}));
    e2e::write(dir.path / part / "d.mgx", recorded_game({{"Ann", 1}, {"Bobbiee", 1}}));
    ASSERT_EQ((part + "Ann_vs_Bob(1).mgx").size(), 259u);
    ASSERT_EQ((part + "Ann_vs_Bobbie.mgx").size(), 259u);
    e2e::RunResult first = run_tool({part + "*"}, dir.path);
    EXPECT_EQ(first.output,
              console(BANNER + renamed_line(part + "a.mgx", part + "Ann_vs_Bob.mgx") +
                      renamed_line(part + "b.mgx", part + "Ann_vs_Bob(1).mgx") +
                      renamed_line(part + "c.mgx", part + "Ann_vs_Bobbie.mgx") + too_long_line(part + "d.mgx")));
    const Names after = {"Ann_vs_Bob.mgx", "Ann_vs_Bob(1).mgx", "Ann_vs_Bobbie.mgx", "d.mgx"};
    EXPECT_EQ(entry_names(dir.path / part), after);
    std::string second_lines;
    for (const std::string& name : e2e::listing_order(std::vector<std::string>(after.begin(), after.end()))) {
        if (name == "Ann_vs_Bob(1).mgx") {
            second_lines += renamed_line(part + name, part + "Ann_vs_Bob(2).mgx");
        } else {
            second_lines += name == "d.mgx" ? too_long_line(part + name) : part + name + "->";
        }
    }
    e2e::RunResult second = run_tool({part + "*"}, dir.path);
    EXPECT_EQ(second.output, console(BANNER + second_lines));
    EXPECT_EQ(entry_names(dir.path / part),
              (Names{"Ann_vs_Bob.mgx", "Ann_vs_Bob(2).mgx", "Ann_vs_Bobbie.mgx", "d.mgx"}));
    const std::string longest = part + "Ann_vs_Bobbie.mgx";
    e2e::RunResult one = run_tool({longest}, dir.path, "1\n");
    EXPECT_EQ(one.output, console(BANNER + longest + "->")) << "single-file mode finds it already named";
}

// Show that a game whose buffers cannot be had takes the corrupt outcome,
// and the run goes on and ends normally.
TEST(Driver, MemoryThatCannotBeHadIsCorrupt) {
    e2e::TempDir dir;
    e2e::write(dir.path / "a.mgx", recorded_game({{"Ann", 1}, {"Bob", 1}}));
    e2e::write(dir.path / "b.mgx", recorded_game({{"Cid", 1}, {"Dee", 1}}));
    // Enough to start the tool, too little for a 10,000,000-byte header.
    e2e::RunResult run = e2e::run_tool_with_memory_limit({"./*"}, dir.path, 8u << 20);
    if (run.output.rfind(console(BANNER), 0) != 0) {
        GTEST_SKIP()
            << "the tool cannot start within the limit here (sanitizer builds and wine reserve more address space)";
    }
    EXPECT_EQ(run.output, console(BANNER + "./a.mgx->corrupt file(./b.mgx->corrupt file("));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(entry_names(dir.path), (Names{"a.mgx", "b.mgx"}));
}

}  // namespace
