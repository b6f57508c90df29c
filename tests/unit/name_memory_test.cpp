// What a directory run learns about its directory's names: the memory on
// its own, and whole directory runs whose chosen names must be those of the
// search that tests every candidate, with fewer existence tests.
#include "rename/name_memory.h"

#include "directory_run.h"
#include "platform/platform.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

namespace {

namespace fs = std::filesystem;

std::int32_t first_free(const mgx::NameMemory& memory, const std::string& stem, std::int32_t from) {
    return mgx::first_not_known_taken(memory, stem, from);
}

void tested(mgx::NameMemory& memory, const std::string& stem, const std::string& name) {
    mgx::remember_found_taken(memory, stem, name);
}

// Show that known numbers are skipped as whole runs, that a freed number is
// no longer skipped, and that a name is known under both of its stems.
TEST(NameMemory, SkipsKnownNumbersAndForgetsFreedOnes) {
    mgx::NameMemory memory;
    EXPECT_EQ(first_free(memory, "d/S", 0), 0) << "nothing known yet";
    tested(memory, "d/S", "d/S.mgx");
    tested(memory, "d/S", "d/S(2).mgx");
    tested(memory, "d/S", "d/S(1).mgx");
    EXPECT_EQ(first_free(memory, "d/S", 0), 3);
    EXPECT_EQ(first_free(memory, "d/S", 2), 3);
    EXPECT_EQ(first_free(memory, "d/S", 5), 5);
    EXPECT_EQ(first_free(memory, "d/T", 0), 0) << "another stem knows nothing";

    mgx::forget_freed(memory, "d/S(1).mgx");
    EXPECT_EQ(first_free(memory, "d/S", 0), 1);
    EXPECT_EQ(first_free(memory, "d/S", 2), 3);

    mgx::remember_taken(memory, "d/S(1).mgx");
    mgx::remember_taken(memory, "d/S(3).mgx");
    EXPECT_EQ(first_free(memory, "d/S", 0), 4) << "created names of a held stem are known";

    mgx::forget_freed(memory, "d/S.mgx");
    mgx::forget_freed(memory, "d/S(3).mgx");
    EXPECT_EQ(first_free(memory, "d/S", 0), 0);
    EXPECT_EQ(first_free(memory, "d/S", 1), 3);
    EXPECT_EQ(first_free(memory, "d/S", 3), 3);
}

// Show which freed names free which candidates of a stem: only a number
// written as the search writes it, only before ".mgx", and in every spelling
// that a file system ignoring letter case or normalising Unicode may take
// for the name (letters and bytes beyond ASCII may differ).
TEST(NameMemory, NamesAreCandidatesOfTheStemsTheSearchBuildsThemFrom) {
    struct Case {
        const char* freed;
        std::int32_t first_free;  // for stem d/S, after S, (1) to (12) were known
    };
    const Case cases[] = {
        {"d/S(1).mgx", 1},   {"d/S(12).mgx", 12},         {"d/S(01).mgx", 13},
        {"d/S(0).mgx", 13},  {"d/S().mgx", 13},           {"d/S(1)x.mgx", 13},
        {"d/S(1).mgxx", 13}, {"d/S(1.mgx", 13},           {"d/S.mgx", 0},
        {"d/S(-1).mgx", 13}, {"d/S(2147483647).mgx", 13}, {"d/s(1).mgx", 1},
        {"D/S(2).MGX", 2},   {"d/\xC5\xBF(3).mgx", 3},  // a long s, which folds to s
        {"d/T(4).mgx", 4},   {"d/S_(5).mgx", 13},         {"e(6).mgx", 13},
    };
    for (const Case& c : cases) {
        mgx::NameMemory memory;
        tested(memory, "d/S", "d/S.mgx");
        for (int n = 1; n <= 12; ++n) {
            tested(memory, "d/S", "d/S(" + std::to_string(n) + ").mgx");
        }
        mgx::forget_freed(memory, c.freed);
        EXPECT_EQ(first_free(memory, "d/S", 0), c.first_free) << "freed " << c.freed;
    }
}

// Show, with the memory driven as a run over a file system that ignores
// letter case drives it, that a rename freeing ann_vs_bob.mgx frees
// Ann_vs_Bob.mgx, which a test had found taken under that spelling: the
// next game of Ann and Bob is offered the plain name again.
TEST(NameMemory, ARenameFreesTheNameForEveryCaseOfAFoldingFileSystem) {
    mgx::NameMemory memory;
    tested(memory, "d/Ann_vs_Bob", "d/Ann_vs_Bob.mgx");  // the game itself, as ann_vs_bob.mgx
    mgx::forget_freed(memory, "d/ann_vs_bob.mgx");
    mgx::remember_taken(memory, "d/Ann_vs_Bob(1).mgx");
    EXPECT_EQ(first_free(memory, "d/Ann_vs_Bob", 0), 0);
}

// Show that the memory holds only stems whose search met a taken name, keeps
// a name of two stems under both when both are held, and drops a stem once
// nothing is known of it.
TEST(NameMemory, HoldsOnlyStemsThatMetATakenName) {
    mgx::NameMemory memory;
    mgx::remember_taken(memory, "d/A.mgx");
    mgx::remember_taken(memory, "d/B.mgx");
    EXPECT_TRUE(memory.stems.empty()) << "names created at the first try leave nothing behind";

    tested(memory, "d/S", "d/S.mgx");
    tested(memory, "d/S(1)", "d/S(1).mgx");  // a target that itself ends in "(1)"
    EXPECT_EQ(first_free(memory, "d/S", 1), 2) << "the name is known to the stem d/S as its number 1";
    mgx::forget_freed(memory, "d/S(1).mgx");
    EXPECT_EQ(first_free(memory, "d/S", 1), 1);
    EXPECT_EQ(first_free(memory, "d/S(1)", 0), 0);
    EXPECT_EQ(memory.stems.size(), 1u) << "d/S(1) knows nothing any more";
    mgx::forget_freed(memory, "d/S.mgx");
    EXPECT_TRUE(memory.stems.empty());
}

// A folder entry before a run: a recorded game of two players, or a
// directory.
struct Entry {
    std::string name;
    std::string first;  // empty: a directory
    std::string second;
    std::string label;
};

Entry game(std::string name, std::string label, std::string first = "Ann", std::string second = "Bob") {
    return {std::move(name), std::move(first), std::move(second), std::move(label)};
}

Entry directory(std::string name) { return {std::move(name), "", "", "directory"}; }

// One line of the run: the source's name, then "->" and what follows it: a
// chosen name (with its line end), or a message as printed.
struct Line {
    std::string source;
    std::string chosen;
    std::string message;
};

Line renamed(std::string source, std::string chosen) { return {std::move(source), std::move(chosen), ""}; }
Line printed_as(std::string source, std::string message) { return {std::move(source), "", std::move(message)}; }

void make_folder(const fs::path& folder, const std::vector<Entry>& entries) {
    for (const Entry& entry : entries) {
        const std::string path = unit::prefix_of(folder) + entry.name;
        if (entry.first.empty()) {
            fs::create_directory(path);
        } else {
            unit::write_game(path, entry.first, entry.second, entry.label);
        }
    }
}

std::string expected_output(const fs::path& folder, const std::vector<Line>& lines) {
    const std::string prefix = unit::prefix_of(folder);
    std::string out;
    for (const Line& line : lines) {
        out += prefix + line.source + "->" + (line.chosen.empty() ? line.message : prefix + line.chosen + "\n");
    }
    return out;
}

struct RunCase {
    const char* name;
    std::vector<Entry> before;
    std::vector<Line> lines;
    std::map<std::string, std::string> after;  // name -> label
    std::uint64_t tests;                       // existence tests of the run
};

void PrintTo(const RunCase& c, std::ostream* out) { *out << c.name; }

class DirectoryRunNames : public ::testing::TestWithParam<RunCase> {};

// Show that a directory run chooses the names that testing every candidate
// chooses, and makes only the existence tests that its memory cannot spare.
TEST_P(DirectoryRunNames, ChoosesTheNamesOfTheFullSearch) {
    const RunCase& c = GetParam();
    fixture::TempDir dir;
    make_folder(dir.path, c.before);
    unit::RunResult run = unit::run_directory(dir.path);
    EXPECT_EQ(run.printed, expected_output(dir.path, c.lines));
    EXPECT_EQ(unit::labels_in(dir.path), c.after);
    EXPECT_EQ(run.tests, c.tests);
}

const char CORRUPT[] = "corrupt file(";

INSTANTIATE_TEST_SUITE_P(
    NameMemory, DirectoryRunNames,
    ::testing::Values(
        // (1) tests the plain name, (1), (2) and (3); (2) finds (1), freed a
        // moment before, free at its first test.
        RunCase{"rerun_of_a_renamed_folder",
                {game("Ann_vs_Bob.mgx", "g0"), game("Ann_vs_Bob(1).mgx", "g1"), game("Ann_vs_Bob(2).mgx", "g2")},
                {renamed("Ann_vs_Bob(1).mgx", "Ann_vs_Bob(3).mgx"), renamed("Ann_vs_Bob(2).mgx", "Ann_vs_Bob(1).mgx"),
                 printed_as("Ann_vs_Bob.mgx", "")},
                {{"Ann_vs_Bob.mgx", "g0"}, {"Ann_vs_Bob(1).mgx", "g2"}, {"Ann_vs_Bob(3).mgx", "g1"}},
                5},
        // Names freed by (1), (2) and (3) are taken again at once, and the
        // last game finds only (3) free without testing the others.
        RunCase{"freed_names_taken_again",
                {game("Ann_vs_Bob.mgx", "g0"), game("Ann_vs_Bob(1).mgx", "g1"), game("Ann_vs_Bob(2).mgx", "g2"),
                 game("Ann_vs_Bob(3).mgx", "g3"), game("zz.mgx", "g4")},
                {renamed("Ann_vs_Bob(1).mgx", "Ann_vs_Bob(4).mgx"), renamed("Ann_vs_Bob(2).mgx", "Ann_vs_Bob(1).mgx"),
                 renamed("Ann_vs_Bob(3).mgx", "Ann_vs_Bob(2).mgx"), printed_as("Ann_vs_Bob.mgx", ""),
                 renamed("zz.mgx", "Ann_vs_Bob(3).mgx")},
                {{"Ann_vs_Bob.mgx", "g0"},
                 {"Ann_vs_Bob(1).mgx", "g2"},
                 {"Ann_vs_Bob(2).mgx", "g3"},
                 {"Ann_vs_Bob(3).mgx", "g4"},
                 {"Ann_vs_Bob(4).mgx", "g1"}},
                8},
        // The game's own name is a candidate and taken; the plain name,
        // found taken, is freed by another game's rename and chosen again.
        RunCase{"own_name_a_candidate_and_a_name_freed_by_another_game",
                {game("Ann_vs_Bob(1).mgx", "g1"), game("Ann_vs_Bob.mgx", "c", "Cid", "Dan"), game("zz.mgx", "g2")},
                {renamed("Ann_vs_Bob(1).mgx", "Ann_vs_Bob(2).mgx"), renamed("Ann_vs_Bob.mgx", "Cid_vs_Dan.mgx"),
                 renamed("zz.mgx", "Ann_vs_Bob.mgx")},
                {{"Ann_vs_Bob.mgx", "g2"}, {"Ann_vs_Bob(2).mgx", "g1"}, {"Cid_vs_Dan.mgx", "c"}},
                5},
        // A directory bearing a candidate name is taken for the whole run.
        RunCase{"directory_bearing_a_candidate",
                {directory("Ann_vs_Bob(1).mgx"), game("g1.mgx", "g1"), game("g2.mgx", "g2"), game("g3.mgx", "g3")},
                {printed_as("Ann_vs_Bob(1).mgx", CORRUPT), renamed("g1.mgx", "Ann_vs_Bob.mgx"),
                 renamed("g2.mgx", "Ann_vs_Bob(2).mgx"), renamed("g3.mgx", "Ann_vs_Bob(3).mgx")},
                {{"Ann_vs_Bob(1).mgx", "directory"},
                 {"Ann_vs_Bob.mgx", "g1"},
                 {"Ann_vs_Bob(2).mgx", "g2"},
                 {"Ann_vs_Bob(3).mgx", "g3"}},
                5},
        // Two stems in turn, one of them a candidate of the other: a game of
        // "Bob(1)" aims at the name that is Ann_vs_Bob's number 1.
        RunCase{
            "a_target_that_is_another_stems_candidate",
            {game("a1.mgx", "a1"), game("a2.mgx", "a2"), game("b1.mgx", "b1", "Ann", "Bob(1)"), game("c1.mgx", "c1")},
            {renamed("a1.mgx", "Ann_vs_Bob.mgx"), renamed("a2.mgx", "Ann_vs_Bob(1).mgx"),
             renamed("b1.mgx", "Ann_vs_Bob(1)(1).mgx"), renamed("c1.mgx", "Ann_vs_Bob(2).mgx")},
            {{"Ann_vs_Bob.mgx", "a1"},
             {"Ann_vs_Bob(1).mgx", "a2"},
             {"Ann_vs_Bob(1)(1).mgx", "b1"},
             {"Ann_vs_Bob(2).mgx", "c1"}},
            6}),
    [](const ::testing::TestParamInfo<RunCase>& p) { return p.param.name; });

// The search that tests every candidate, run over a model of the folder:
// the final name of each source, in listing order, every game aiming at
// `target`.
std::map<std::string, std::string> full_search_outcome(const std::map<std::string, std::string>& before,
                                                       const std::string& stem) {
    std::set<std::string> names;
    for (const auto& [name, label] : before) {
        names.insert(name);
    }
    std::map<std::string, std::string> after = before;
    for (const auto& [source, label] : before) {
        const std::string target = stem + ".mgx";
        if (source == target) {
            continue;
        }
        std::string chosen = target;
        for (int n = 1; names.count(chosen) != 0; ++n) {
            chosen = stem + "(" + std::to_string(n) + ").mgx";
        }
        names.erase(source);
        names.insert(chosen);
        after.erase(source);
        after[chosen] = label;
    }
    return after;
}

// How many names of the folder are candidates of the stem.
std::uint64_t candidates_taken(const std::map<std::string, std::string>& names, const std::string& stem) {
    std::uint64_t taken = 0;
    for (const auto& [name, label] : names) {
        bool numbered = name.rfind(stem + "(", 0) == 0 && name.size() > stem.size() + 6 &&
                        name.compare(name.size() - 5, 5, ").mgx") == 0;
        taken += (name == stem + ".mgx" || numbered) ? 1 : 0;
    }
    return taken;
}

constexpr int SAME_NAMED_GAMES = 2000;

// Show that over a folder of n games of the same players the run makes at
// most 2n + t existence tests, t the candidate names taken at its start, on
// a fresh folder and on a second run over it, with the full search's names.
TEST(DirectoryRunGrowth, ExistenceTestsGrowLinearly) {
    fixture::TempDir dir;
    unit::write_games(dir.path, "g", SAME_NAMED_GAMES, "Ann", "Bob");
    for (const char* run_name : {"fresh folder", "second run"}) {
        const std::map<std::string, std::string> before = unit::labels_in(dir.path);
        ASSERT_EQ(before.size(), static_cast<std::size_t>(SAME_NAMED_GAMES));
        const std::uint64_t t = candidates_taken(before, "Ann_vs_Bob");
        const std::map<std::string, std::string> expected = full_search_outcome(before, "Ann_vs_Bob");
        unit::RunResult run = unit::run_directory(dir.path);
        const std::uint64_t bound = 2 * std::uint64_t{SAME_NAMED_GAMES} + t;
        std::printf("%s: %d games, %llu candidate names taken at the start, %llu existence tests (bound %llu)\n",
                    run_name, SAME_NAMED_GAMES, static_cast<unsigned long long>(t),
                    static_cast<unsigned long long>(run.tests), static_cast<unsigned long long>(bound));
        EXPECT_LE(run.tests, bound) << run_name;
        EXPECT_GE(run.tests, static_cast<std::uint64_t>(SAME_NAMED_GAMES - 1)) << run_name << ": each search tests";
        EXPECT_EQ(unit::labels_in(dir.path), expected) << run_name;
    }
}

}  // namespace
