// The examples of README.md and of the manual page that show the tool's
// output, run against the built tool: each transcript byte for byte, each
// row of the name table and each answer of the answer table. An example is
// found by its marker (doc_blocks.h) and gets the recordings it needs from
// the table below, built in a fresh directory.
//
// A transcript is the screen of a terminal session: "$ " and a command, the
// tool's output, and what the user types; a prompt "$" alone ends it. The
// user types a line where the tool waits for one: after "Rename?" and after
// each hint, one line a wait while lines are left (so an example types each
// line at a wait of its own).
//
// The recipe that undoes a directory run from its record is run with sh
// over the record of a real run, and must give the folder back as it was.
#include "doc_blocks.h"
#include "games.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <ostream>
#include <set>

namespace {

namespace fs = std::filesystem;
using e2e::BANNER;
using test_support::entries_of;
using test_support::HINT;
using test_support::PROMPT;
using Players = std::vector<test_support::Side>;

// Team codes as the recording stores them: no team, teams 1 and 2, and
// two codes that are neither (such a player enters no name).
constexpr std::uint8_t NO_TEAM = 1;
constexpr std::uint8_t TEAM_1 = 2;
constexpr std::uint8_t TEAM_2 = 3;
constexpr std::uint8_t OFF_TEAM_LOW = 0;
constexpr std::uint8_t OFF_TEAM_HIGH = 6;

struct GameFile {
    std::string path;  // relative to the directory the commands run in
    Players players;
};

enum class ExampleKind { transcript, windows_transcript, name_table, answer_table, undo_recipe };

struct Example {
    std::string name;
    ExampleKind kind;
    std::vector<GameFile> games;                  // a transcript's, written before its first command
    std::vector<std::vector<std::string>> typed;  // a transcript's: the lines typed during each command
};

const Players TEAM_GAME = {{"Kestrel", TEAM_1}, {"Tolan", TEAM_2}, {"Marrow", TEAM_1}, {"Iskra", TEAM_2}};
const Players FREE_FOR_ALL = {{"Quill", NO_TEAM}, {"Brannoc", NO_TEAM}, {"Sefa", NO_TEAM}, {"Odo", NO_TEAM}};
const Players ANN_AND_BOB = {{"Ann", NO_TEAM}, {"Bob", NO_TEAM}};

const std::vector<Example> EXAMPLES = {
    {"names", ExampleKind::name_table, {}, {}},
    {"answers", ExampleKind::answer_table, {}, {}},
    {"single-file", ExampleKind::transcript, {{"games/rec_20241103_201512.mgx", TEAM_GAME}}, {{"1"}}},
    {"directory",
     ExampleKind::transcript,
     {{"games/rec_20241103_201512.mgx", TEAM_GAME}, {"games/rec_20241104_182230.mgx", FREE_FOR_ALL}},
     {}},
    {"renumbering",
     ExampleKind::transcript,
     {{"games/a.mgx", ANN_AND_BOB}, {"games/b.mgx", ANN_AND_BOB}, {"games/c.mgx", ANN_AND_BOB}},
     {}},
    {"missing-folder", ExampleKind::transcript, {{"games/rec_20241103_201512.mgx", TEAM_GAME}}, {}},
    // An option is taken as the path of a recording, which is not there.
    {"no-options", ExampleKind::transcript, {{"games/rec_20241103_201512.mgx", TEAM_GAME}}, {}},
    {"no-players",
     ExampleKind::transcript,
     {{"games/rec_20241105_210004.mgx", {}},
      {"games/rec_20241106_193317.mgx", {{"Ann", OFF_TEAM_LOW}, {"Bob", OFF_TEAM_HIGH}}}},
     {}},
    // Names with spaces; a game that takes the name that the game before it
    // left, so that only an undo last game first gives both names back; a
    // game already named and a corrupt file (written by undo_faults), whose
    // lines run on into the next game's.
    {"undo",
     ExampleKind::undo_recipe,
     {{"games/ lead  two .mgx", TEAM_GAME},
      {"games/Ann_vs_Bob(1).mgx", ANN_AND_BOB},
      {"games/Quill_vs_Brannoc_vs_Sefa_vs_Odo.mgx", FREE_FOR_ALL},
      {"games/b game.mgx", ANN_AND_BOB}},
     {}},
    {"cmd-folder", ExampleKind::windows_transcript, {}, {}},
    {"cmd-single-file", ExampleKind::windows_transcript, {}, {}},
};

// The players of each row of the name table, by the row's description.
const std::map<std::string, Players> PLAYERS_OF_ROW = {
    {"Ann and Bob on team 1, Cid and Dee on team 2",
     {{"Ann", TEAM_1}, {"Bob", TEAM_1}, {"Cid", TEAM_2}, {"Dee", TEAM_2}}},
    {"Ann, Bob and Cid, each without a team", {{"Ann", NO_TEAM}, {"Bob", NO_TEAM}, {"Cid", NO_TEAM}}},
    {"Ann and Bob on team 1, Cid without a team", {{"Ann", TEAM_1}, {"Bob", TEAM_1}, {"Cid", NO_TEAM}}},
    {"Ann on team 2, Bob on team 1", {{"Ann", TEAM_2}, {"Bob", TEAM_1}}},
    {"A/B and Cid, each without a team", {{"A/B", NO_TEAM}, {"Cid", NO_TEAM}}},
    {"nul.x and Bob, each without a team", {{"nul.x", NO_TEAM}, {"Bob", NO_TEAM}}},
    {"A\"b and Bob, each without a team", {{"A\"b", NO_TEAM}, {"Bob", NO_TEAM}}},
};

// What the answer table says follows an answer, as the tool must show it:
// the hints printed, whether the game is renamed, and what the user types
// next when the tool is to wait for another answer.
struct Outcome {
    int hints = 0;
    bool renamed = false;
    std::string typed_next;
};

const std::map<std::string, Outcome> OUTCOMES = {
    {"the game is renamed", {0, true, ""}},
    {"the game keeps its name", {0, false, ""}},
    {"`1 (yes), 2(no)`, and the tool waits for another answer", {1, true, "1\n"}},
    {"`1 (yes), 2(no)`, then the `1` of the same line renames the game", {1, true, ""}},
    {"the tool waits for an answer", {0, true, "1\n"}},
};

// What the answer table's rows without code spans stand for.
const std::map<std::string, std::string> TYPED_OF_CELL = {
    {"nothing (Enter alone)", "\n"},
    {"Ctrl-D on its own", ""},
};

struct Instance {
    const char* document;  // below the source tree
    const char* example;
};

void PrintTo(const Instance& instance, std::ostream* out) { *out << instance.document << " " << instance.example; }

const Instance INSTANCES[] = {
    {"README.md", "names"},
    {"README.md", "single-file"},
    {"README.md", "answers"},
    {"README.md", "directory"},
    {"README.md", "renumbering"},
    {"README.md", "missing-folder"},
    {"README.md", "no-options"},
    {"README.md", "no-players"},
    {"README.md", "undo"},
    {"README.md", "cmd-folder"},
    {"README.md", "cmd-single-file"},
    {"doc/mgxrename.1.in", "names"},
    {"doc/mgxrename.1.in", "single-file"},
    {"doc/mgxrename.1.in", "directory"},
    {"doc/mgxrename.1.in", "renumbering"},
    {"doc/mgxrename.1.in", "no-options"},
    {"doc/mgxrename.1.in", "undo"},
};

docs::Document read_source_document(const std::string& name) {
    const fs::path path = fs::path(MGXRENAME_SOURCE_DIR) / name;
    return docs::read_document(fixture::read_text(path),
                               path.extension() == ".md" ? docs::Syntax::markdown : docs::Syntax::roff);
}

const Example* example_named(const std::string& name) {
    auto found = std::find_if(EXAMPLES.begin(), EXAMPLES.end(), [&](const Example& e) { return e.name == name; });
    return found == EXAMPLES.end() ? nullptr : &*found;
}

const docs::Block* block_marked(const docs::Document& document, const std::string& name) {
    for (const docs::Block& block : document.blocks) {
        if (block.marker == name) {
            return &block;
        }
    }
    return nullptr;
}

// Text for a message: each line indented, a missing last line end said.
std::string shown(const std::string& text) {
    std::string out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        out += "    " + text.substr(start, end == std::string::npos ? end : end - start);
        out += end == std::string::npos ? " (no line end)\n" : "\n";
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return out.empty() ? "    (nothing)\n" : out;
}

// What a terminal shows of a run that printed `output`, reading `typed`.
std::string screen_of(const std::string& output, const std::vector<std::string>& typed) {
    std::string screen;
    std::size_t next_typed = 0;
    std::size_t at = 0;
    while (next_typed < typed.size()) {
        std::size_t prompt = output.find(PROMPT, at);
        std::size_t hint = output.find(HINT, at);
        std::size_t wait = std::min(prompt == std::string::npos ? prompt : prompt + PROMPT.size(),
                                    hint == std::string::npos ? hint : hint + HINT.size());
        if (wait == std::string::npos) {
            break;
        }
        screen += output.substr(at, wait - at) + typed[next_typed++] + "\n";
        at = wait;
    }
    return screen + output.substr(at);
}

void write_games(const fs::path& dir, const std::vector<GameFile>& games) {
    unsigned variant = 0;
    for (const GameFile& file : games) {
        fs::create_directories((dir / file.path).parent_path());
        e2e::write(dir / file.path, test_support::recorded_game(file.players, variant++));
    }
}

// The input of a run that types these lines.
std::string input_of(const std::vector<std::string>& typed) {
    std::string input;
    for (const std::string& line : typed) {
        input += line + "\n";
    }
    return input;
}

// Runs the commands of a transcript one after the other in `dir`, each
// screen compared with the text after its command. Answers what differs.
std::vector<std::string> transcript_faults(const std::string& text, const Example& example, const fs::path& dir) {
    write_games(dir, example.games);
    std::size_t at = 0;
    for (std::size_t command = 0; at < text.size(); ++command) {
        std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string prompt_line = text.substr(at, end - at);
        at = std::min(end + 1, text.size());
        if (prompt_line == "$") {
            return at == text.size() ? std::vector<std::string>{}
                                     : std::vector<std::string>{"text follows the prompt \"$\" that ends it"};
        }
        std::optional<std::vector<std::string>> words;
        if (prompt_line.starts_with("$ ")) {
            words = docs::shell_words(prompt_line.substr(2));
        }
        if (!words || words->empty() || words->front() != "mgxrename") {
            return {"where a prompt and a command of mgxrename belong, the transcript holds\n" + shown(prompt_line)};
        }
        const std::vector<std::string> typed =
            command < example.typed.size() ? example.typed[command] : std::vector<std::string>{};
        e2e::RunResult run = e2e::run_tool({words->begin() + 1, words->end()}, dir, input_of(typed));
        const std::string screen = screen_of(run.output, typed);
        const std::string written = text.substr(at, screen.size());
        if (written != screen || run.status != 0) {
            // The document's text up to the end of the line where the
            // tool's screen ends.
            std::size_t line_end = text.find('\n', at + std::max<std::size_t>(screen.size(), 1) - 1);
            return {"after \"" + prompt_line + "\" the transcript shows\n" +
                    shown(text.substr(at, line_end == std::string::npos ? line_end : line_end + 1 - at)) +
                    "where the tool (exit status " + std::to_string(run.status) + ") shows\n" + shown(screen)};
        }
        at += screen.size();
    }
    return {};
}

std::string names_of(const std::map<std::string, std::string>& state) {
    std::string names;
    for (const auto& [name, content] : state) {
        names += "\"" + name + "\"\n";
    }
    return names;
}

// Runs the tool in directory mode over the example's games and a corrupt
// file, keeps its console in games.log, then runs the recipe with sh in the
// same directory: the folder must then hold what it held before the run,
// each name with its own content. Answers what differs.
std::vector<std::string> undo_faults(const std::string& recipe, const Example& example, const fs::path& dir) {
    write_games(dir, example.games);
    e2e::write(dir / "games" / "a0 broken.mgx", {});
    const fs::path games = dir / "games";
    const std::map<std::string, std::string> before = entries_of(games);
    const e2e::RunResult run = e2e::run_tool({"games/*"}, dir);
    if (entries_of(games) == before) {
        return {"the run renamed nothing, so that there is nothing to undo:\n" + shown(run.output)};
    }
    e2e::write(dir / "games.log", fixture::Bytes(run.output.begin(), run.output.end()));
    const e2e::RunResult undo = e2e::run_command({"sh", "-c", recipe}, dir);
    const std::map<std::string, std::string> after = entries_of(games);
    if (after != before) {
        return {"after the run\n" + shown(run.output) + "the recipe printed\n" + shown(undo.output) +
                "and the folder holds\n" + shown(names_of(after)) + "where it held\n" + shown(names_of(before)) +
                "(or a name holds another content)"};
    }
    return {};
}

// Runs the tool in directory mode over one game of each row's players and
// compares the new name with the row's.
std::vector<std::string> name_table_faults(const docs::Block& table, const fs::path& dir) {
    std::vector<std::string> faults;
    for (std::size_t i = 0; i < table.rows.size(); ++i) {
        const std::vector<std::string>& row = table.rows[i];
        if (row.size() != 2) {
            faults.push_back("a row of the name table has " + std::to_string(row.size()) + " cells, not 2");
            continue;
        }
        const std::string players = docs::without_backticks(row[0]);
        auto known = PLAYERS_OF_ROW.find(players);
        if (known == PLAYERS_OF_ROW.end()) {
            faults.push_back("no players known for the row \"" + players + "\"");
            continue;
        }
        const fs::path row_dir = dir / ("row" + std::to_string(i));
        write_games(row_dir, {{"g/rec.mgx", known->second}});
        e2e::RunResult run = e2e::run_tool({"g/*"}, row_dir);
        const std::string expected =
            BANNER + test_support::renamed_line("g/rec.mgx", "g/" + docs::without_backticks(row[1]));
        if (run.output != expected) {
            faults.push_back("for \"" + players + "\" the table shows\n" + shown(expected) + "where the tool shows\n" +
                             shown(run.output));
        }
    }
    return faults;
}

// Runs one answer of the answer table in single-file mode.
std::vector<std::string> answer_faults(const std::string& typed, const std::string& outcome_text, const fs::path& dir) {
    auto outcome = OUTCOMES.find(outcome_text);
    if (outcome == OUTCOMES.end()) {
        return {"the answer table's \"" + outcome_text + "\" is no outcome that this test knows"};
    }
    fs::create_directories(dir);
    e2e::write(dir / "rec.mgx", test_support::recorded_game(ANN_AND_BOB));
    e2e::RunResult run = e2e::run_tool({"rec.mgx"}, dir, typed + outcome->second.typed_next);
    std::string expected = BANNER + test_support::renamed_line("rec.mgx", "Ann_vs_Bob.mgx") + PROMPT;
    for (int i = 0; i < outcome->second.hints; ++i) {
        expected += HINT;
    }
    const std::set<std::string> names = e2e::entry_names(dir);
    const bool renamed = names == std::set<std::string>{"Ann_vs_Bob.mgx"};
    if (run.output != expected || renamed != outcome->second.renamed) {
        return {"typing \"" + typed + "\" (then \"" + outcome->second.typed_next + "\") the tool shows\n" +
                shown(run.output) + "and the game is " + (renamed ? "renamed" : "not renamed") + ", not as \"" +
                outcome_text + "\" says"};
    }
    return {};
}

std::vector<std::string> answer_table_faults(const docs::Block& table, const fs::path& dir) {
    std::vector<std::string> faults;
    unsigned case_number = 0;
    for (const std::vector<std::string>& row : table.rows) {
        if (row.size() != 2) {
            faults.push_back("a row of the answer table has " + std::to_string(row.size()) + " cells, not 2");
            continue;
        }
        std::vector<std::string> typed;
        for (const std::string& span : docs::code_spans(row[0])) {
            typed.push_back(span + "\n");
        }
        if (auto named = TYPED_OF_CELL.find(row[0]); named != TYPED_OF_CELL.end()) {
            typed.push_back(named->second);
        }
        if (typed.empty()) {
            faults.push_back("the answer table's \"" + row[0] + "\" names no answer that this test can type");
        }
        for (const std::string& answer : typed) {
            std::vector<std::string> found = answer_faults(answer, row[1], dir / std::to_string(case_number++));
            faults.insert(faults.end(), found.begin(), found.end());
        }
    }
    return faults;
}

std::string joined(const std::vector<std::string>& faults) {
    std::string text;
    for (const std::string& fault : faults) {
        text += fault + "\n";
    }
    return text;
}

void expect_no_faults(const std::vector<std::string>& faults) { EXPECT_TRUE(faults.empty()) << joined(faults); }

class DocumentExample : public ::testing::TestWithParam<Instance> {
protected:
    void SetUp() override {
        if (e2e::tool_host() != e2e::Host::posix) {
            GTEST_SKIP() << "the examples show the console of a POSIX host";
        }
    }
    e2e::TempDir dir;
};

// Show that the example, as the document writes it, is what the tool does.
TEST_P(DocumentExample, IsWhatTheToolShows) {
    const docs::Document document = read_source_document(GetParam().document);
    const docs::Block* block = block_marked(document, GetParam().example);
    ASSERT_NE(block, nullptr) << GetParam().document << " marks no example \"" << GetParam().example << "\"";
    const Example* example = example_named(GetParam().example);
    ASSERT_NE(example, nullptr);
    switch (example->kind) {
        case ExampleKind::windows_transcript:
            GTEST_SKIP() << "shows the command prompt of Windows (C:\\ paths and its prompt), which this host "
                            "cannot run as written";
        case ExampleKind::transcript:
            ASSERT_EQ(block->kind, docs::BlockKind::transcript);
            expect_no_faults(transcript_faults(block->text, *example, dir.path));
            break;
        case ExampleKind::name_table:
            ASSERT_EQ(block->kind, docs::BlockKind::table);
            EXPECT_FALSE(block->rows.empty());
            expect_no_faults(name_table_faults(*block, dir.path));
            break;
        case ExampleKind::answer_table:
            ASSERT_EQ(block->kind, docs::BlockKind::table);
            EXPECT_FALSE(block->rows.empty());
            expect_no_faults(answer_table_faults(*block, dir.path));
            break;
        case ExampleKind::undo_recipe:
            ASSERT_EQ(block->kind, docs::BlockKind::transcript);
            if (e2e::run_command({"sh", "-c", "command -v tac"}, dir.path).status != 0) {
                GTEST_SKIP() << "the recipe takes tac, which this host lacks";
            }
            expect_no_faults(undo_faults(block->text, *example, dir.path));
            break;
    }
}

// Show that each comparison sees a single byte, once on an example of
// README.md of each kind: the transcript of three runs that ends in the
// prompt "$" with the last byte of its output changed, and the name table
// with the last byte of its first new name changed, no longer match the
// tool, nor the answer table with the outcomes of its first two rows
// traded, nor the recipe that undoes a run with its lines taken in the
// run's order.
TEST(DocumentExamples, FailsWhenOneByteOfItsOutputDiffers) {
    if (e2e::tool_host() != e2e::Host::posix) {
        GTEST_SKIP() << "the examples show the console of a POSIX host";
    }
    const docs::Document document = read_source_document("README.md");
    e2e::TempDir dir;
    auto change = [](char& c) { c = c == '#' ? '%' : '#'; };
    // The recipe last: without tac the test ends there.
    for (const char* name : {"renumbering", "names", "answers", "undo"}) {
        SCOPED_TRACE(name);
        const docs::Block* block = block_marked(document, name);
        const Example* example = example_named(name);
        ASSERT_NE(block, nullptr);
        ASSERT_NE(example, nullptr);
        docs::Block changed = *block;
        const fs::path in = dir.path / name;
        fs::create_directories(in);
        switch (example->kind) {
            case ExampleKind::windows_transcript:
                FAIL() << "a transcript of Windows is not run on this host";
            case ExampleKind::answer_table: {
                // One byte cannot change an outcome into another: the first
                // two rows trade theirs.
                ASSERT_GE(changed.rows.size(), 2U);
                ASSERT_EQ(changed.rows[0].size(), 2U);
                ASSERT_EQ(changed.rows[1].size(), 2U);
                std::swap(changed.rows[0][1], changed.rows[1][1]);
                EXPECT_FALSE(answer_table_faults(changed, in).empty());
                break;
            }
            case ExampleKind::transcript: {
                // The byte before a closing prompt "$" belongs to the last output.
                const bool closing_prompt = changed.text.ends_with("\n$\n") || changed.text.ends_with(">$\n");
                change(changed.text[changed.text.size() - (closing_prompt ? 3 : 1)]);
                EXPECT_FALSE(transcript_faults(changed.text, *example, in).empty());
                break;
            }
            case ExampleKind::undo_recipe: {
                // Without tac the recipe renames back first game first, and
                // the game that took the name its predecessor left still
                // holds it when that one comes back for it.
                if (e2e::run_command({"sh", "-c", "command -v tac"}, in).status != 0) {
                    GTEST_SKIP() << "the recipe takes tac, which this host lacks";
                }
                const std::size_t tac = changed.text.find("| tac ");
                ASSERT_NE(tac, std::string::npos);
                changed.text.erase(tac, std::string_view("| tac ").size());
                EXPECT_FALSE(undo_faults(changed.text, *example, in).empty());
                break;
            }
            case ExampleKind::name_table: {
                ASSERT_FALSE(changed.rows.empty());
                ASSERT_EQ(changed.rows.front().size(), 2U);
                std::string& new_name = changed.rows.front()[1];
                new_name = docs::without_backticks(new_name);
                change(new_name.back());
                EXPECT_FALSE(name_table_faults(changed, in).empty());
                break;
            }
        }
    }
}

// "README_md_single_file" for the example single-file of README.md.
std::string instance_name(const ::testing::TestParamInfo<Instance>& instance) {
    std::string name = std::string(instance.param.document) + "_" + instance.param.example;
    std::replace_if(
        name.begin(), name.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) == 0; }, '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(Documents, DocumentExample, ::testing::ValuesIn(INSTANCES), instance_name);

// Show that every example that the documents show is one that this test
// runs: each marker names an example of the table above for its document,
// every transcript that shows the banner is marked, and nothing in either
// document keeps an example from being read as the reader sees it.
TEST(DocumentExamples, EveryExampleShowingTheToolIsMarkedAndRun) {
    for (const char* name : {"README.md", "doc/mgxrename.1.in"}) {
        const docs::Document document = read_source_document(name);
        EXPECT_EQ(joined(document.faults), "") << name;
        for (const docs::Block& block : document.blocks) {
            const bool run = std::any_of(std::begin(INSTANCES), std::end(INSTANCES), [&](const Instance& instance) {
                return name == std::string(instance.document) && block.marker == instance.example;
            });
            if (!block.marker.empty()) {
                EXPECT_TRUE(run) << name << " line " << block.line << ": the example \"" << block.marker
                                 << "\" is not one that this test runs";
            }
            EXPECT_FALSE(block.kind == docs::BlockKind::transcript &&
                         block.text.find(BANNER.substr(0, BANNER.size() - 2)) != std::string::npos &&
                         block.marker.empty())
                << name << " line " << block.line << ": a transcript that shows the tool's output is not marked";
        }
    }
}

}  // namespace
