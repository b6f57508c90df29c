// The whole tool from its command line: modes, argument forms, the per-file
// line, what is listed, and where the limits of a path fall; the runs of a
// written folder whose console and folders are compared are one table.
#include "cases.h"
#include "games.h"
#include "harness.h"
#include "spawn.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using e2e::console;
using e2e::entry_names;
using e2e::run_tool;
using Names = std::set<std::string>;

using e2e::BANNER;
using test_support::PrintTo;
using test_support::PROMPT;
using test_support::recorded_game;
using test_support::renamed_line;
using test_support::too_long_line;

// What a case writes before its run, below the directory it runs in: a
// file of these bytes, a directory, or a FIFO. Folders above an entry are
// made as needed.
enum class Kind { file, directory, fifo };

struct Written {
    std::string path;
    fixture::Bytes bytes;
    Kind kind = Kind::file;
};

// A run of the tool in a fresh directory: what is written there, the
// folder below it that the tool runs in, its arguments and what is typed,
// then the console it must print (CWD standing for the prefix that it
// prints for the folder it runs in), its exit status 0, and the names that
// each folder named then holds.
struct ToolCase {
    std::string name;
    std::vector<Written> written;
    std::string cwd;  // below the fresh directory; empty for that one itself
    std::vector<std::string> arguments;
    std::string input;
    std::string console;
    std::map<std::string, Names> entries;  // by folder, below the fresh directory
};

const std::string CWD = "<cwd>";

Written game(const std::string& path, const std::vector<test_support::Side>& sides) {
    return {path, recorded_game(sides)};
}

Written corrupt(const std::string& path) { return {path, test_support::corrupt_game()}; }

Written folder(const std::string& path) { return {path, {}, Kind::directory}; }

// Where the source path limit falls: a source path `sub/name` of `length`
// bytes in a folder of a 200-byte name, and one listed after every name of
// the first's, in `sub`.
const std::string LONG_SUB = std::string(200, 'd');
const std::string AFTER_LONG = LONG_SUB + "/s.mgx";

std::string long_source(std::size_t length) {
    return LONG_SUB + "/" + std::string(length - LONG_SUB.size() - 1 - 4, 'r') + ".mgx";
}

// A directory part of `length` bytes, its last separator included, in two
// folders, since one name holds at most 255 bytes.
std::string directory_part(std::size_t length) {
    return std::string(100, 'd') + "/" + std::string(length - 102, 'e') + "/";
}

std::vector<ToolCase> tool_cases() {
    std::vector<ToolCase> cases = {
        // Without an argument only the banner is printed and nothing read.
        {"no_argument_prints_the_banner_only",
         {game("rec.mgx", {{"Ann", 1}, {"Bob", 1}})},
         "",
         {},
         "1\n",
         BANNER,
         {{"", {"rec.mgx"}}}},
        // Only the first argument counts, for the mode too.
        {"further_arguments_are_ignored",
         {game("a.mgx", {{"Ann", 1}, {"Bob", 1}}), game("b.mgx", {{"Cid", 1}, {"Dee", 1}})},
         "",
         {"a.mgx", "*"},
         "1\n",
         BANNER + "a.mgx->Ann_vs_Bob.mgx\nRename?",
         {{"", {"Ann_vs_Bob.mgx", "b.mgx"}}}},
        // The per-file line: entries ending silently leave the line open, so
        // several stand on one console line before a renamed one closes it.
        {"per_file_lines_of_silent_outcomes_run_together",
         {corrupt("g/r1.mgx"),
          game("g/Ann_vs_Bob.mgx", {{"Ann", 1}, {"Bob", 1}}),
          game("g/r3.mgx", {{"Cid", 2}, {"Dee", 3}}),
          {"g/r4.mgx", fixture::build_recording({fixture::deflate_raw(fixture::Bytes(500, 7)), {}, 0, {}})}},
         "",
         {"g/*"},
         "",
         BANNER + "g/Ann_vs_Bob.mgx->g/r1.mgx->corrupt file(g/r3.mgx->g/Cid_vs_Dee.mgx\ng/r4.mgx->",
         {{"g", {"Ann_vs_Bob.mgx", "Cid_vs_Dee.mgx", "r1.mgx", "r4.mgx"}}}},
        // Which entries the listing hands on: names ending in ".mgx" in any
        // letter case, directories and other kinds included, in byte order.
        {"listing_takes_every_mgx_entry",
         {game("g/b.MGX", {{"Ann", 1}, {"Bob", 1}}),
          corrupt("g/a.MgX"),
          corrupt("g/.mgx"),
          game("g/c.mgx.bak", {{"Cid", 1}, {"Dee", 1}}),
          game("g/d.mgxz", {{"Cid", 1}, {"Dee", 1}}),
          game("g/mgx", {{"Cid", 1}, {"Dee", 1}}),
          folder("g/x.mgx"),
          {"g/y.mgx", {}, Kind::fifo}},
         "",
         {"g/*"},
         "",
         BANNER + "g/.mgx->corrupt file(g/a.MgX->corrupt file(g/b.MGX->g/Ann_vs_Bob.mgx\n"
                  "g/x.mgx->corrupt file(g/y.mgx->corrupt file(",
         {{"g", {".mgx", "a.MgX", "Ann_vs_Bob.mgx", "c.mgx.bak", "d.mgxz", "mgx", "x.mgx", "y.mgx"}}}},
    };

    // Every argument form with "*" lists the directory it names, with
    // "*.mgx" whatever the argument's own file part says; the prefix is
    // printed before each entry name.
    struct Form {
        const char* name;
        const char* argument;
        std::string prefix;
        bool in_games;  // run in games rather than in the folder that holds it
    };
    for (const Form& form : {
             Form{"games_star", "games/*", "games/", false},
             Form{"games_star_mgx", "games/*.mgx", "games/", false},
             Form{"games_x_star_txt", "games/x*.txt", "games/", false},
             Form{"games_two_separators_star", "games//*", "games//", false},
             Form{"dot_games_star", "./games/*", "./games/", false},
             Form{"star", "*", CWD, true},
             Form{"star_elsewhere_x", "*/elsewhere/x", CWD, true},
             // No directory part and no "*" in front: the current directory,
             // as the empty prefix names it.
             Form{"x_star", "x*", "", true},
             Form{"g_star_txt", "g*.txt", "", true},
         }) {
        cases.push_back({std::string("directory_argument_") + form.name,
                         {game("games/rec.mgx", {{"Ann", 1}, {"Bob", 1}}),
                          game("games/elsewhere/other.mgx", {{"Cid", 1}, {"Dee", 1}})},
                         form.in_games ? "games" : "",
                         {form.argument},
                         "",
                         BANNER + form.prefix + "rec.mgx->" + form.prefix + "Ann_vs_Bob.mgx\n",
                         {{"games", {"Ann_vs_Bob.mgx", "elsewhere"}}, {"games/elsewhere", {"other.mgx"}}}});
    }

    // A directory that cannot be listed, or holds nothing to list, ends the
    // run after the banner with status 0.
    for (const auto& [name, argument] :
         std::initializer_list<std::pair<const char*, const char*>>{{"empty", "empty/*"},
                                                                    {"missing", "missing/*"},
                                                                    {"no_game", "other/*"},
                                                                    {"star_in_the_folder", "g*/x.mgx"}}) {
        cases.push_back({std::string("nothing_to_list_") + name,
                         {folder("empty"), {"other/notes.txt", {1, 2, 3}}, game("x.mgx", {{"Ann", 1}, {"Bob", 1}})},
                         "",
                         {argument},
                         "",
                         BANNER,
                         {{"", {"empty", "other", "x.mgx"}}}});
    }

    // Where the source path limit falls: a path of 259 bytes is renamed, in
    // both modes, and one of 260 or more is refused with a message and left
    // alone, and the run goes on with the game after it.
    for (const auto& [length, renamed] :
         std::initializer_list<std::pair<std::size_t, bool>>{{258, true}, {259, true}, {260, false}, {265, false}}) {
        const std::string source = long_source(length);
        const std::string line = renamed ? renamed_line(source, LONG_SUB + "/Ann_vs_Bob.mgx") : too_long_line(source);
        const std::string kept = renamed ? "Ann_vs_Bob.mgx" : fs::path(source).filename().string();
        const std::vector<Written> games = {game(source, {{"Ann", 1}, {"Bob", 1}}),
                                            game(AFTER_LONG, {{"Cid", 1}, {"Dee", 1}})};
        const std::string of_length = "source_path_of_" + std::to_string(length) + "_bytes_";
        cases.push_back({of_length + "directory_mode",
                         games,
                         "",
                         {LONG_SUB + "/*"},
                         "1\n",
                         BANNER + line + renamed_line(AFTER_LONG, LONG_SUB + "/Cid_vs_Dee.mgx"),
                         {{LONG_SUB, {kept, "Cid_vs_Dee.mgx"}}}});
        cases.push_back({of_length + "single_file_mode",
                         games,
                         "",
                         {source},
                         "1\n",
                         BANNER + line + (renamed ? PROMPT : ""),
                         {{LONG_SUB, {kept, "s.mgx"}}}});
    }

    // Where the directory part's limit falls: 'dir/*' whose directory part,
    // its last separator included, is 255 bytes gives each game its line (a
    // file named ".mgx", a source path of 259 bytes, is read, and its target
    // of 269 is too long, as the source of 260 is); at 256 bytes nothing is
    // listed and the banner stands alone.
    for (const auto& [length, listed] :
         std::initializer_list<std::pair<std::size_t, bool>>{{255, true}, {256, false}}) {
        const std::string part = directory_part(length);
        cases.push_back({"directory_part_of_" + std::to_string(length) + "_bytes",
                         {game(part + ".mgx", {{"Ann", 1}, {"Bob", 1}}),
                          game(part + "r.mgx", {{"Cid", 1}, {"Dee", 1}})},  // a source path of 260 bytes
                         "",
                         {part + "*"},
                         "",
                         BANNER + (listed ? too_long_line(part + ".mgx") + too_long_line(part + "r.mgx") : ""),
                         {{part, {".mgx", "r.mgx"}}}});
    }
    return cases;
}

void write_entries(const fs::path& dir, const std::vector<Written>& written) {
    for (const Written& entry : written) {
        const fs::path path = dir / entry.path;
        fs::create_directories(path.parent_path());
        switch (entry.kind) {
            case Kind::file:
                e2e::write(path, entry.bytes);
                break;
            case Kind::directory:
                fs::create_directory(path);
                break;
            case Kind::fifo:
                ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << entry.path;
                break;
        }
    }
}

// `text` with CWD replaced by `prefix`.
std::string with_prefix(std::string text, const std::string& prefix) {
    for (std::size_t at = text.find(CWD); at != std::string::npos; at = text.find(CWD, at + prefix.size())) {
        text.replace(at, CWD.size(), prefix);
    }
    return text;
}

class ToolRun : public ::testing::TestWithParam<ToolCase> {};

// Show that a run prints the console and leaves the folders of its case.
TEST_P(ToolRun, PrintsAndLeavesWhatItShould) {
    const ToolCase& c = GetParam();
    e2e::TempDir dir;
    ASSERT_NO_FATAL_FAILURE(write_entries(dir.path, c.written));
    const fs::path cwd = c.cwd.empty() ? dir.path : dir.path / c.cwd;
    e2e::RunResult run = run_tool(c.arguments, cwd, c.input);
    EXPECT_EQ(run.output, console(with_prefix(c.console, e2e::cwd_prefix(cwd))));
    EXPECT_EQ(run.status, 0);
    for (const auto& [folder_name, names] : c.entries) {
        EXPECT_EQ(entry_names(folder_name.empty() ? dir.path : dir.path / folder_name), names) << folder_name;
    }
}

INSTANTIATE_TEST_SUITE_P(Driver, ToolRun, ::testing::ValuesIn(tool_cases()), test_support::CaseName{});

// Show that the long paths of the table are of the lengths their cases
// name.
TEST(Driver, LongPathsOfTheCasesHaveTheirLengths) {
    for (std::size_t length : std::initializer_list<std::size_t>{258, 259, 260, 265}) {
        EXPECT_EQ(long_source(length).size(), length);
    }
    for (std::size_t length : std::initializer_list<std::size_t>{255, 256}) {
        EXPECT_EQ(directory_part(length).size(), length);
    }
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
// question, `| tee log`) everything before each read of the answer has
// reached it before that read: the banner, the line and the prompt before
// the first, and the hint before the next one after an answer that is
// neither 1 nor 2. Each answer is sent only once what comes before it has
// arrived; a tool that waited for its answer with its question still in
// its buffer would wait until the time limit.
TEST(Driver, EverythingBeforeAReadOfTheAnswerReachesAPipeFirst) {
    struct Dialogue {
        const char* label;
        std::vector<e2e::Reply> replies;
    };
    const Dialogue dialogues[] = {
        {"answered at once", {{console(PROMPT), "1\n"}}},
        {"answered after the hint", {{console(PROMPT), "yes\n"}, {console(test_support::HINT), "1\n"}}},
    };
    const std::string asked = BANNER + "rec.mgx->Ann_vs_Bob.mgx\n" + PROMPT;
    for (const Dialogue& dialogue : dialogues) {
        SCOPED_TRACE(dialogue.label);
        e2e::TempDir dir;
        e2e::write(dir.path / "rec.mgx", recorded_game({{"Ann", 1}, {"Bob", 1}}));
        e2e::SpawnOptions options;
        options.args = {"rec.mgx"};
        options.cwd = dir.path;
        options.replies = dialogue.replies;
        e2e::SpawnResult run = e2e::spawn_tool(options);
        ASSERT_FALSE(run.timed_out) << "what came before an answer never reached the pipe, so no more was sent; read: "
                                    << run.output;
        std::vector<std::string> before_each;
        std::string shown = asked;
        for (std::size_t i = 0; i < dialogue.replies.size(); ++i) {
            shown += i == 0 ? "" : test_support::HINT;
            before_each.push_back(console(shown));
        }
        ASSERT_EQ(run.output_before_reply.size(), before_each.size());
        for (std::size_t i = 0; i < before_each.size(); ++i) {
            EXPECT_EQ(run.output.substr(0, run.output_before_reply[i]), before_each[i]) << "before answer " << i + 1;
        }
        EXPECT_EQ(run.output, before_each.back());
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(entry_names(dir.path), (Names{"Ann_vs_Bob.mgx"}));
    }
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
