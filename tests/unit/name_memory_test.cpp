// What a directory run learns about its directory's names: the memory on
// its own, and whole directory runs whose chosen names must be those of the
// search that tests every candidate (the plain model's), with fewer
// existence tests.
#include "rename/name_memory.h"

#include "platform/platform.h"
#include "rename/record_name.h"

#include "cases.h"
#include "console_words.h"
#include "directory_run.h"
#include "plain_model.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

namespace {

namespace fs = std::filesystem;
using test_support::CORRUPT;
using test_support::PrintTo;

std::int32_t first_free(const mgx::NameMemory& memory, const std::string& stem, std::int32_t from) {
    return memory.first_not_known_taken(stem, from);
}

// Entries of a folder, told apart by their identity alone.
constexpr platform::FileIdentity ENTRY_A{1, 101};
constexpr platform::FileIdentity ENTRY_B{1, 102};
constexpr platform::FileIdentity ENTRY_C{1, 103};
constexpr platform::FileIdentity ENTRY_D{1, 104};
constexpr platform::FileIdentity ENTRY_E{1, 105};
constexpr platform::FileIdentity UNRELATED{2, 101};  // another volume, the same number
constexpr platform::FileIdentity PROBE_ENTRY{3, 1};

// A name of no stem that the tests hold, that the run's renames take their
// entries to or from.
const std::string ELSEWHERE = "elsewhere/g.mgx";

// The run's own rename takes `entry` from the name `path` to ELSEWHERE.
void rename_away(mgx::NameMemory& memory, const std::string& path, const std::optional<platform::FileIdentity>& entry) {
    memory.renamed(path, ELSEWHERE, entry);
}

// The run's own rename gives `entry` the name `path`, from ELSEWHERE.
void rename_to(mgx::NameMemory& memory, const std::string& path, const platform::FileIdentity& entry) {
    memory.renamed(ELSEWHERE, path, entry);
}

// Whether the memory holds the stem, as it does only once a search met one
// of its names taken, and until it knows none: the run's rename of an entry
// of its own to one of the stem's names is known only then. The name is
// taken away again, which forgets, as any rename does, the names whose
// entry is not known.
bool holds_stem(mgx::NameMemory& memory, const std::string& stem) {
    constexpr std::int32_t PROBE_NUMBER = 1000;
    const std::string probe = mgx::numbered_name(stem, PROBE_NUMBER);
    rename_to(memory, probe, PROBE_ENTRY);
    const bool held = first_free(memory, stem, PROBE_NUMBER) != PROBE_NUMBER;
    rename_away(memory, probe, PROBE_ENTRY);
    return held;
}

// Show that known numbers are skipped as whole runs, that the name an entry
// is moved away from is no longer skipped, and that names created by the
// run are known.
TEST(NameMemory, SkipsKnownNumbersAndForgetsFreedOnes) {
    mgx::NameMemory memory;
    EXPECT_EQ(first_free(memory, "d/S", 0), 0) << "nothing known yet";
    memory.found_taken("d/S", "d/S.mgx", ENTRY_A);
    memory.found_taken("d/S", "d/S(2).mgx", ENTRY_B);
    memory.found_taken("d/S", "d/S(1).mgx", ENTRY_C);
    EXPECT_EQ(first_free(memory, "d/S", 0), 3);
    EXPECT_EQ(first_free(memory, "d/S", 2), 3);
    EXPECT_EQ(first_free(memory, "d/S", 5), 5);
    EXPECT_EQ(first_free(memory, "d/T", 0), 0) << "another stem knows nothing";

    rename_away(memory, "d/S(1).mgx", ENTRY_C);
    EXPECT_EQ(first_free(memory, "d/S", 0), 1);
    EXPECT_EQ(first_free(memory, "d/S", 2), 3);

    rename_to(memory, "d/S(1).mgx", ENTRY_D);
    rename_to(memory, "d/S(3).mgx", ENTRY_E);
    EXPECT_EQ(first_free(memory, "d/S", 0), 4) << "created names of a held stem are known";

    rename_away(memory, "d/S.mgx", ENTRY_A);
    rename_away(memory, "d/S(3).mgx", ENTRY_E);
    EXPECT_EQ(first_free(memory, "d/S", 0), 0);
    EXPECT_EQ(first_free(memory, "d/S", 1), 3);
    EXPECT_EQ(first_free(memory, "d/S", 3), 3);
}

// Show which names, moved away from an entry that held none of the names
// known, free which candidates of a stem: only the very name, as a number
// written as the search writes it, before ".mgx" written as it writes it,
// or that name in other ASCII letter case, which a file system that folds
// case may have taken for it.
TEST(NameMemory, NamesAreCandidatesOfTheStemsTheSearchBuildsThemFrom) {
    struct Case {
        const char* freed;
        std::int32_t first_free;  // for stem d/S, after S, (1) to (12) were known
    };
    const Case cases[] = {
        {"d/S(1).mgx", 1},           {"d/S(12).mgx", 12}, {"d/S(01).mgx", 13}, {"d/S(0).mgx", 13}, {"d/S().mgx", 13},
        {"d/S(1)x.mgx", 13},         {"d/S(1).mgxx", 13}, {"d/S(1.mgx", 13},   {"d/S.mgx", 0},     {"d/S(-1).mgx", 13},
        {"d/S(2147483647).mgx", 13}, {"d/s(1).mgx", 1},   {"D/S(2).MGX", 13},  {"d/s(2).MGX", 2},  {"d/T(4).mgx", 13},
        {"d/S_(5).mgx", 13},         {"e(6).mgx", 13},
    };
    for (const Case& c : cases) {
        mgx::NameMemory memory;
        memory.found_taken("d/S", "d/S.mgx", ENTRY_A);
        for (int n = 1; n <= 12; ++n) {
            memory.found_taken("d/S", "d/S(" + std::to_string(n) + ").mgx", ENTRY_A);
        }
        rename_away(memory, c.freed, UNRELATED);
        EXPECT_EQ(first_free(memory, "d/S", 0), c.first_free) << "freed " << c.freed;
    }
}

// Show, with the memory driven as a run over a file system that takes one
// spelling for another, that the rename moving the entry that a test found
// under the one spelling frees the name in that spelling too, whatever the
// rule that made them one (letter case, a long s, the Kelvin sign, the
// dotless i, a decomposed accent, the Angstrom sign, a Windows short name);
// and that a rename of another entry frees nothing else, whatever its name
// shares with a known one, but for the very name in other ASCII letter
// case: a client of a share that makes up its own inode numbers gives one
// file another identity under each spelling.
TEST(NameMemory, ARenameFreesEveryNameThatItsEntryHeld) {
    struct Case {
        const char* label;
        std::string found;  // the candidate a test found taken, by ENTRY_A
        std::string moved;  // the source the run renamed
        platform::FileIdentity moved_entry;
        bool freed;
    };
    const std::vector<Case> cases = {
        {"letter case", "d/Ann_vs_Bob.mgx", "d/ann_vs_bob.mgx", ENTRY_A, true},
        {"long s", "d/Ann_vs_Bob.mgx", "d/Ann_v\xC5\xBF_Bob.mgx", ENTRY_A, true},
        {"Kelvin sign", "d/Kestrel_vs_Tolan.mgx",
         "d/\xE2\x84\xAA"
         "estrel_vs_Tolan.mgx",
         ENTRY_A, true},
        {"dotless i", "d/Iskra_vs_Odo.mgx", "d/\xC4\xB1skra_vs_Odo.mgx", ENTRY_A, true},
        {"decomposed accent", "d/Ren\xC3\xA9_vs_Odo.mgx", "d/Rene\xCC\x81_vs_Odo.mgx", ENTRY_A, true},
        {"Angstrom sign", "d/\xC3\x85sa_vs_Odo.mgx",
         "d/\xE2\x84\xAB"
         "sa_vs_Odo.mgx",
         ENTRY_A, true},
        {"short name", "d/REC_~OOL.mgx", "d/rec_20241103_201512.mgx", ENTRY_A, true},
        {"another entry of the same spelling key", "d/Kestrel_vs_Tolan.mgx", "d/Quill_vs_Odo.mgx", ENTRY_B, false},
        {"another identity, the very name in other letter case", "d/Ann_vs_Bob.mgx", "d/ann_vs_bob.mgx", ENTRY_B, true},
        {"another entry, the very name in other letters beyond ASCII", "d/Ren\xC3\xA9_vs_Odo.mgx",
         "d/Ren\xC3\x89_vs_Odo.mgx", ENTRY_B, false},
        {"another entry, the name in another folder's letter case", "d/Ann_vs_Bob.mgx", "D/Ann_vs_Bob.mgx", ENTRY_B,
         false},
    };
    for (const Case& c : cases) {
        mgx::NameMemory memory;
        const std::string stem(*mgx::stem_of(c.found));
        memory.found_taken(stem, c.found, ENTRY_A);
        rename_away(memory, c.moved, c.moved_entry);
        EXPECT_EQ(first_free(memory, stem, 0), c.freed ? 0 : 1) << c.label;
    }
}

// Show that where the entry moved away, or the entry found holding a name,
// is not known, every name is forgotten by the rename: any of them may have
// been that entry's.
TEST(NameMemory, AnEntryNotKnownFreesEveryName) {
    mgx::NameMemory memory;
    memory.found_taken("d/S", "d/S.mgx", ENTRY_A);
    memory.found_taken("d/S", "d/S(1).mgx", std::nullopt);
    rename_away(memory, "d/x.mgx", ENTRY_B);
    EXPECT_EQ(first_free(memory, "d/S", 0), 1) << "the name of a known other entry stays";
    EXPECT_EQ(first_free(memory, "d/S", 1), 1) << "the name of no known entry is forgotten at any rename";

    memory.found_taken("d/S", "d/S.mgx", ENTRY_A);
    rename_away(memory, "d/link.mgx", std::nullopt);
    EXPECT_FALSE(holds_stem(memory, "d/S")) << "a link moved away: its target's names are not known";
}

// Show that the memory holds only stems whose search met a taken name, keeps
// a name of two stems under both when both are held, and drops a stem once
// nothing is known of it.
TEST(NameMemory, HoldsOnlyStemsThatMetATakenName) {
    mgx::NameMemory memory;
    rename_to(memory, "d/A.mgx", ENTRY_A);
    rename_to(memory, "d/B.mgx", ENTRY_B);
    EXPECT_FALSE(holds_stem(memory, "d/A")) << "names created at the first try leave nothing behind";
    EXPECT_FALSE(holds_stem(memory, "d/B")) << "names created at the first try leave nothing behind";

    memory.found_taken("d/S", "d/S.mgx", ENTRY_C);
    memory.found_taken("d/S(1)", "d/S(1).mgx", ENTRY_D);  // a target that itself ends in "(1)"
    EXPECT_EQ(first_free(memory, "d/S", 1), 2) << "the name is known to the stem d/S as its number 1";
    rename_away(memory, "d/S(1).mgx", ENTRY_D);
    EXPECT_EQ(first_free(memory, "d/S", 1), 1);
    EXPECT_EQ(first_free(memory, "d/S(1)", 0), 0);
    rename_away(memory, "d/S.mgx", ENTRY_C);
    EXPECT_FALSE(holds_stem(memory, "d/S"));
    EXPECT_FALSE(holds_stem(memory, "d/S(1)"));
}

// What a departure that another program made forgets, the memory holding
// d/S.mgx and d/U3.mgx (both entry A, as a test of each found it),
// d/S(1).mgx (entry B), d/S~1.mgx (entry D, a possible short name),
// d/T2.mgx (entry C) and d/Ann~1_vs_Bob.mgx (entry E, too long to be a
// short name), all of stems held.
struct DepartureCase {
    const char* name;
    platform::DirectoryChanges changes;
    std::set<std::string> still_known;
};

platform::DirectoryChanges departed(std::vector<std::string> paths) { return {std::move(paths), {}, true, false}; }

class NameMemoryDeparture : public testing::TestWithParam<DepartureCase> {};

// Show that another program's departure costs the memory only the names it
// may have been taken for: its spelling key's, their entries' other names
// and the possible short names; everything where the departed name may
// itself be a short name (8.3, "~" and a digit in the base, its length in
// characters), or where the watch cannot say what left.
TEST_P(NameMemoryDeparture, ForgetsWhatTheDepartedNameMayHaveBeenTakenFor) {
    const DepartureCase& c = GetParam();
    std::vector<platform::DirectoryChanges> looks{{}, c.changes};
    std::size_t look = 0;
    mgx::NameMemory memory([&] { return looks.at(look++); });
    memory.catch_up();
    const std::map<std::string, std::pair<std::string, std::int32_t>> forms{
        {"d/S.mgx", {"d/S", 0}},     {"d/U3.mgx", {"d/U3", 0}}, {"d/S(1).mgx", {"d/S", 1}},
        {"d/S~1.mgx", {"d/S~1", 0}}, {"d/T2.mgx", {"d/T2", 0}}, {"d/Ann~1_vs_Bob.mgx", {"d/Ann~1_vs_Bob", 0}}};
    const std::map<std::string, platform::FileIdentity> holders{
        {"d/S.mgx", ENTRY_A},   {"d/U3.mgx", ENTRY_A}, {"d/S(1).mgx", ENTRY_B},
        {"d/S~1.mgx", ENTRY_D}, {"d/T2.mgx", ENTRY_C}, {"d/Ann~1_vs_Bob.mgx", ENTRY_E}};
    for (const auto& [path, form] : forms) {
        memory.found_taken(form.first, path, holders.at(path));
    }
    memory.catch_up();
    std::set<std::string> known;
    for (const auto& [path, form] : forms) {
        if (first_free(memory, form.first, form.second) != form.second) {
            known.insert(path);
        }
    }
    EXPECT_EQ(known, c.still_known);
}

const std::set<std::string> EVERY_NAME{"d/S.mgx",   "d/U3.mgx", "d/S(1).mgx",
                                       "d/S~1.mgx", "d/T2.mgx", "d/Ann~1_vs_Bob.mgx"};
// All but the one that may be a short name.
const std::set<std::string> NO_SHORT_NAME{"d/S.mgx", "d/U3.mgx", "d/S(1).mgx", "d/T2.mgx", "d/Ann~1_vs_Bob.mgx"};

INSTANTIATE_TEST_SUITE_P(
    Cases, NameMemoryDeparture,
    testing::Values(
        DepartureCase{"AnotherProgramsTemporaryFiles", departed({"d/x5.tmp", "d/x(7).part"}), NO_SHORT_NAME},
        DepartureCase{"ASpellingOfAKnownNameAndItsEntrysOtherNames",
                      departed({"d/s.MGX"}),
                      {"d/S(1).mgx", "d/T2.mgx", "d/Ann~1_vs_Bob.mgx"}},
        DepartureCase{
            "ANumberedName", departed({"d/s(1).mgx"}), {"d/S.mgx", "d/U3.mgx", "d/T2.mgx", "d/Ann~1_vs_Bob.mgx"}},
        DepartureCase{"ANameThatMayBeAShortName", departed({"d/REC~2.MGX"}), {}},
        // Everyday temporary names with a "~", none of them 8.3 with "~" and a digit.
        DepartureCase{"AnOfficeSuitesLockFile", departed({"d/.~lock.x#"}), NO_SHORT_NAME},
        DepartureCase{"AnOfficeSuitesOwnerFile", departed({"d/~$doc"}), NO_SHORT_NAME},
        DepartureCase{"AnEditorsBackup", departed({"d/file~"}), NO_SHORT_NAME},
        DepartureCase{"AWordProcessorsTemporaryFile", departed({"d/~WRL0001.tmp"}), NO_SHORT_NAME},
        DepartureCase{"ADownloadManagersTemporaryFile", departed({"d/~download-3.tmp"}), NO_SHORT_NAME},
        // The bounds of the 8.3 form.
        DepartureCase{"ABaseOfEightAndAnExtensionOfThree", departed({"d/ABCDEF~1.TXT"}), {}},
        DepartureCase{"ABaseOfNine", departed({"d/ABCDEFG~1.TXT"}), NO_SHORT_NAME},
        DepartureCase{"AnExtensionOfFour", departed({"d/ABC~1.HTML"}), NO_SHORT_NAME},
        DepartureCase{"NoExtension", departed({"d/PROGRA~1"}), {}},
        DepartureCase{"ShownInSmallLetters", departed({"d/rec_20~1.mgx"}), {}},
        DepartureCase{"TheTildeAndDigitInTheExtension", departed({"d/ABC.~1"}), NO_SHORT_NAME},
        DepartureCase{"TwoDots", departed({"d/AB~1.X.Y"}), NO_SHORT_NAME},
        // Counted in characters, whatever bytes UTF-8 gives each.
        DepartureCase{"ABaseOfEightCharactersInFourteenBytes",
                      departed({"d/\xC3\x84\xC3\x96\xC3\x9C\xC3\x89\xC3\x88\xC3\x85~1.MGX"}),
                      {}},
        DepartureCase{"ABaseOfNineCharactersBeyondAscii",
                      departed({"d/\xC3\x84\xC3\x96\xC3\x9C\xC3\x89\xC3\x88\xC3\x85\xC3\x87~1.MGX"}), NO_SHORT_NAME},
        DepartureCase{"CharactersOfThreeBytes",
                      departed({"d/\xE2\x95\x90\xE2\x95\x90~1.\xE2\x95\x90\xE2\x95\x90\xE2\x95\x90"}),
                      {}},
        DepartureCase{"NothingLeft", departed({}), EVERY_NAME},
        DepartureCase{"AChangeIsNoDeparture", {{}, {"d/S.mgx", "d/T2.mgx"}, true, false}, EVERY_NAME},
        DepartureCase{"TheWatchLostSome", {{}, {}, false, false}, {}},
        DepartureCase{"TheWatchIsOver", {{}, {}, true, true}, {}}),
    test_support::CaseName{});

// Show, through the host's own watch, that a name that another program takes
// out of the directory while the run goes on is forgotten at the next
// search, and that the run's own renames forget nothing more than their
// names.
TEST(NameMemory, ADepartureThatAnotherProgramMadeIsForgotten) {
    fixture::TempDir dir;
    const std::string p = unit::prefix_of(dir.path);
    for (const char* name : {"S.mgx", "S(1).mgx", "x.mgx"}) {
        fixture::write_text(p + name, name);
    }
    platform::Watch watch = platform::host_operations().watch_directory(p);
    if (!watch) {
        GTEST_SKIP() << "this host gives no watch on a directory";
    }
    mgx::NameMemory memory([&watch] { return platform::host_operations().take_changes(*watch); });
    memory.found_taken(p + "S", p + "S.mgx", ENTRY_A);
    memory.found_taken(p + "S", p + "S(1).mgx", ENTRY_B);

    ASSERT_EQ(platform::host_operations().rename_no_replace((p + "x.mgx").c_str(), (p + "y.mgx").c_str()),
              platform::RenameEnd::renamed);
    memory.renamed(p + "x.mgx", p + "y.mgx", ENTRY_C);
    memory.catch_up();
    EXPECT_EQ(first_free(memory, p + "S", 0), 2) << "the run's own rename forgets nothing else";

    fs::remove(p + "S.mgx");  // another program
    // Some hosts (Windows) report a change a moment after it was made.
    for (int waited = 0; waited < 100 && first_free(memory, p + "S", 0) != 0; ++waited) {
        memory.catch_up();
        if (first_free(memory, p + "S", 0) != 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    EXPECT_EQ(first_free(memory, p + "S", 0), 0);
    EXPECT_EQ(first_free(memory, p + "S", 1), 2) << "S(1).mgx stays known taken";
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
        out += line.chosen.empty() ? prefix + line.source + test_support::ARROW + line.message
                                   : test_support::renamed_line(prefix + line.source, prefix + line.chosen);
    }
    return out;
}

struct RunCase {
    const char* name;
    std::vector<Entry> before;
    std::vector<Line> lines;
    std::map<std::string, std::string> after;  // name -> label
    std::uint64_t tests;                       // tests of names: existence tests and renames tried
};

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
                8},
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
                12},
        // The game's own name is a candidate and taken; the plain name,
        // found taken, is freed by another game's rename and chosen again.
        RunCase{"own_name_a_candidate_and_a_name_freed_by_another_game",
                {game("Ann_vs_Bob(1).mgx", "g1"), game("Ann_vs_Bob.mgx", "c", "Cid", "Dan"), game("zz.mgx", "g2")},
                {renamed("Ann_vs_Bob(1).mgx", "Ann_vs_Bob(2).mgx"), renamed("Ann_vs_Bob.mgx", "Cid_vs_Dan.mgx"),
                 renamed("zz.mgx", "Ann_vs_Bob.mgx")},
                {{"Ann_vs_Bob.mgx", "g2"}, {"Ann_vs_Bob(2).mgx", "g1"}, {"Cid_vs_Dan.mgx", "c"}},
                7},
        // A directory bearing a candidate name is taken for the whole run;
        // it is tested itself once, when its one open fails, to tell
        // whether it is a link.
        RunCase{"directory_bearing_a_candidate",
                {directory("Ann_vs_Bob(1).mgx"), game("g1.mgx", "g1"), game("g2.mgx", "g2"), game("g3.mgx", "g3")},
                {printed_as("Ann_vs_Bob(1).mgx", CORRUPT), renamed("g1.mgx", "Ann_vs_Bob.mgx"),
                 renamed("g2.mgx", "Ann_vs_Bob(2).mgx"), renamed("g3.mgx", "Ann_vs_Bob(3).mgx")},
                {{"Ann_vs_Bob(1).mgx", "directory"},
                 {"Ann_vs_Bob.mgx", "g1"},
                 {"Ann_vs_Bob(2).mgx", "g2"},
                 {"Ann_vs_Bob(3).mgx", "g3"}},
                8},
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
            8}),
    test_support::CaseName{});

// The folder's names for the plain model's run kept in memory: its
// existence tests and its renames meet and move these names, the files
// staying as they are on disk for its reading of each game, so that its
// search, which tests every candidate, costs a lookup a test over
// thousands of games of one name. Each name holds its game's label.
struct NamesInMemory {
    explicit NamesInMemory(const fs::path& folder) {
        for (const auto& [name, label] : unit::labels_in(folder)) {
            labels[unit::prefix_of(folder) + name] = label;
        }
        operations.open_record = platform::host_operations().open_record;
        operations.probe_entry = [this](const char* path) {
            platform::Probe probe;
            probe.entry = labels.count(path) != 0 ? platform::Entry::present : platform::Entry::absent;
            return probe;
        };
        operations.rename_no_replace = [this](const char* from, const char* to) {
            if (labels.count(to) != 0) {
                return platform::RenameEnd::target_exists;
            }
            auto source = labels.find(from);
            if (source == labels.end()) {
                return platform::RenameEnd::failed;
            }
            labels[to] = source->second;
            labels.erase(source);
            return platform::RenameEnd::renamed;
        };
    }
    NamesInMemory(const NamesInMemory&) = delete;
    NamesInMemory& operator=(const NamesInMemory&) = delete;

    // Each "*.mgx" name, without the folder, with its label.
    std::map<std::string, std::string> labels_of_games(const fs::path& folder) const {
        std::map<std::string, std::string> games;
        const std::string prefix = unit::prefix_of(folder);
        for (const auto& [path, label] : labels) {
            games[path.substr(prefix.size())] = label;
        }
        return games;
    }

    std::map<std::string, std::string> labels;  // by path
    platform::Operations operations;
};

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
// a fresh folder and on a second run over it, printing and choosing the
// names of the plain model, which tests every candidate.
TEST(DirectoryRunGrowth, ExistenceTestsGrowLinearly) {
    fixture::TempDir dir;
    unit::write_games(dir.path, "g", SAME_NAMED_GAMES, "Ann", "Bob");
    for (const char* run_name : {"fresh folder", "second run"}) {
        const std::map<std::string, std::string> before = unit::labels_in(dir.path);
        ASSERT_EQ(before.size(), static_cast<std::size_t>(SAME_NAMED_GAMES));
        const std::uint64_t t = candidates_taken(before, "Ann_vs_Bob");
        NamesInMemory plain(dir.path);
        const std::string plain_printed = model::run_directory(unit::prefix_of(dir.path) + "*", plain.operations);
        unit::RunResult run = unit::run_directory(dir.path);
        const std::uint64_t bound = 2 * std::uint64_t{SAME_NAMED_GAMES} + t;
        std::printf("%s: %d games, %llu candidate names taken at the start, %llu existence tests (bound %llu)\n",
                    run_name, SAME_NAMED_GAMES, static_cast<unsigned long long>(t),
                    static_cast<unsigned long long>(run.tests), static_cast<unsigned long long>(bound));
        EXPECT_LE(run.tests, bound) << run_name;
        EXPECT_GE(run.tests, static_cast<std::uint64_t>(SAME_NAMED_GAMES - 1)) << run_name << ": each search tests";
        EXPECT_EQ(run.printed, plain_printed) << run_name;
        EXPECT_EQ(unit::labels_in(dir.path), plain.labels_of_games(dir.path)) << run_name;
    }
}

}  // namespace
