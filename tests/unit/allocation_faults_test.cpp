// Runs of the library in which allocations fail: this program's operator new
// (failing_allocations.h) throws std::bad_alloc for those that a schedule picks,
// on every thread, so that each place of a run that asks for memory meets a
// failure in some run. None may end a run by an exception, and each line
// must tell what happened to its game.
#include "driver/driver.h"

#include "console_words.h"
#include "directory_run.h"
#include "failing_allocations.h"
#include "temp_dir.h"
#include "test_host.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using test_support::ARROW;
using test_support::CORRUPT;
using test_support::RENAME_FAILED;

constexpr int GAMES = 8;

// Game i of the folder: listed as g<i>.mgx, named P<letter>_vs_Zed.mgx.
std::string listed_name(int i) { return "g" + std::to_string(i) + ".mgx"; }
std::string player(int i) { return std::string("P") + static_cast<char>('a' + i); }
std::string new_name(int i) { return player(i) + "_vs_Zed.mgx"; }

void write_folder(const fs::path& folder) {
    for (int i = 0; i < GAMES; ++i) {
        unit::write_game((folder / listed_name(i)).string(), player(i), "Zed", std::to_string(i));
    }
}

// How a run's line ended for one game.
enum class LineEnd { renamed, corrupt, rename_failed };

// The ends of the games' lines, in listing order, read off what followed
// the banner; an empty list when the output is not a whole line for each
// game, each of a form that a game's line may take.
std::vector<LineEnd> line_ends(const std::string& printed, const std::string& prefix) {
    std::vector<LineEnd> ends;
    std::size_t at = 0;
    for (int i = 0; i < GAMES; ++i) {
        const std::string start = prefix + listed_name(i) + ARROW;
        const std::string renamed = prefix + new_name(i) + "\n";
        if (printed.compare(at, start.size(), start) != 0) {
            return {};
        }
        at += start.size();
        if (printed.compare(at, renamed.size(), renamed) == 0) {
            ends.push_back(LineEnd::renamed);
            at += renamed.size();
        } else if (printed.compare(at, CORRUPT.size(), CORRUPT) == 0) {
            ends.push_back(LineEnd::corrupt);
            at += CORRUPT.size();
        } else if (printed.compare(at, RENAME_FAILED.size(), RENAME_FAILED) == 0) {
            ends.push_back(LineEnd::rename_failed);
            at += RENAME_FAILED.size();
        } else {
            return {};
        }
    }
    return at == printed.size() ? ends : std::vector<LineEnd>{};
}

// The folder that the line ends say the run left: each renamed game under
// its new name, each other one under its own, with its label.
std::map<std::string, std::string> folder_after(const std::vector<LineEnd>& ends) {
    std::map<std::string, std::string> labels;
    for (int i = 0; i < GAMES; ++i) {
        const bool renamed = !ends.empty() && ends[static_cast<std::size_t>(i)] == LineEnd::renamed;
        labels[renamed ? new_name(i) : listed_name(i)] = std::to_string(i);
    }
    return labels;
}

struct Outcome {
    std::string printed;                        // after the banner
    std::vector<LineEnd> ends;                  // empty: not a whole line for each game
    std::map<std::string, std::string> folder;  // what the folder holds afterwards
    std::uint64_t allocations = 0;              // made while armed
    std::uint64_t failed = 0;                   // of them, failed
};

// A directory run over a fresh folder of GAMES games with `workers` workers
// (none: each game read at its turn), under the schedule.
Outcome run_with_failures(unsigned workers, std::uint64_t first, std::uint64_t every) {
    fixture::TempDir dir;
    write_folder(dir.path);
    test_support::TestHost host;
    const std::string prefix = unit::prefix_of(dir.path);
    const std::string argument = prefix + "*";
    Outcome outcome;
    ::testing::internal::CaptureStdout();
    {
        const unit::FailingAllocations failing(first, every);
        mgx::process_directory(argument, workers, host.services);
        outcome.allocations = unit::FailingAllocations::made();
        outcome.failed = unit::FailingAllocations::failed();
    }
    outcome.printed = ::testing::internal::GetCapturedStdout();
    outcome.ends = line_ends(outcome.printed, prefix);
    outcome.folder = unit::labels_in(dir.path);
    return outcome;
}

// The allocations that a whole run makes when none fails.
std::uint64_t allocations_of_a_run(unsigned workers) { return run_with_failures(workers, 0, 0).allocations; }

// Show that one allocation failing, wherever in a run it falls, leaves every
// game renamed as without it, but for a run that cannot start (no line at
// all, the folder untouched) and for one game whose search failed before
// its rename ("rename failed", its name kept): a game short of memory is
// examined again once room is made, and forgetting is all that the name
// memory does instead. Without workers and with some.
TEST(AllocationFaults, OneFailingAllocationCostsAtMostOneGamesSearch) {
    for (unsigned workers : {0u, 4u}) {
        const std::uint64_t total = allocations_of_a_run(workers);
        ASSERT_GT(total, 0u);
        int whole_runs = 0;
        int runs_not_started = 0;
        for (std::uint64_t first = 1; first <= total + 10; ++first) {
            const Outcome outcome = run_with_failures(workers, first, 0);
            SCOPED_TRACE(std::to_string(workers) + " workers, allocation " + std::to_string(first) + " failing of " +
                         std::to_string(outcome.allocations) + ":\n" + outcome.printed);
            if (outcome.printed.empty()) {
                ++runs_not_started;
                EXPECT_EQ(outcome.folder, folder_after({}));
                continue;
            }
            ASSERT_EQ(outcome.ends.size(), static_cast<std::size_t>(GAMES));
            int failed_searches = 0;
            for (LineEnd end : outcome.ends) {
                EXPECT_NE(end, LineEnd::corrupt);
                failed_searches += end == LineEnd::rename_failed ? 1 : 0;
            }
            EXPECT_LE(failed_searches, 1);
            EXPECT_EQ(outcome.folder, folder_after(outcome.ends));
            whole_runs += failed_searches == 0 ? 1 : 0;
        }
        EXPECT_GT(whole_runs, 0) << workers << " workers";
        EXPECT_GT(runs_not_started, 0) << workers << " workers: no failure fell before the first turn";
    }
}

// Show that allocations failing again and again, every few of them, never
// end a run by an exception, and that each game's line tells what happened
// to it: renamed (and found under its new name), corrupt or "rename failed"
// (and found under its own), for a whole line of every game whenever the
// run started.
TEST(AllocationFaults, ManyFailingAllocationsLeaveEachLineTrue) {
    int runs_with_lines = 0;
    for (unsigned workers : {0u, 4u}) {
        for (std::uint64_t every : {2u, 5u, 13u, 47u}) {
            for (std::uint64_t first : {1u, 40u, 150u}) {
                const Outcome outcome = run_with_failures(workers, first, every);
                SCOPED_TRACE(std::to_string(workers) + " workers, every " + std::to_string(every) + " from " +
                             std::to_string(first) + ":\n" + outcome.printed);
                EXPECT_GT(outcome.failed, 0u);
                if (outcome.printed.empty()) {
                    EXPECT_EQ(outcome.folder, folder_after({}));
                    continue;
                }
                ASSERT_EQ(outcome.ends.size(), static_cast<std::size_t>(GAMES));
                EXPECT_EQ(outcome.folder, folder_after(outcome.ends));
                ++runs_with_lines;
            }
        }
    }
    EXPECT_GT(runs_with_lines, 0);
}

// Single-file mode over game 0 of a fresh folder, answered `answer`, under
// the schedule: what it printed after the path and "->", and the folder.
Outcome single_file_with_failures(std::uint64_t first, const std::string& answer) {
    fixture::TempDir dir;
    write_folder(dir.path);
    fixture::write_text(dir.path / "answer", answer);
    EXPECT_NE(std::freopen((dir.path / "answer").string().c_str(), "r", stdin), nullptr);
    test_support::TestHost host;
    const std::string path = (dir.path / listed_name(0)).string();
    Outcome outcome;
    ::testing::internal::CaptureStdout();
    {
        const unit::FailingAllocations failing(first, 0);
        mgx::process_one_file(path, host.services);
        outcome.allocations = unit::FailingAllocations::made();
    }
    outcome.printed = ::testing::internal::GetCapturedStdout();
    const std::string start = path + ARROW;
    EXPECT_EQ(outcome.printed.compare(0, start.size(), start), 0) << outcome.printed;
    outcome.printed.erase(0, start.size());
    outcome.folder = unit::labels_in(dir.path);
    return outcome;
}

// Show that in single-file mode one allocation failing, wherever it falls,
// makes the game corrupt where its examination asked for it, and ends its
// line with "rename failed" where its search or its rename did, the game
// keeping its name; otherwise the game is renamed as without it.
TEST(AllocationFaults, SingleFileModeIsCorruptOrRenameFailedWhereMemoryFails) {
    const std::uint64_t total = single_file_with_failures(0, "1\n").allocations;
    ASSERT_GT(total, 0u);
    int corrupt = 0;
    int failed = 0;
    for (std::uint64_t first = 1; first <= total + 5; ++first) {
        const Outcome outcome = single_file_with_failures(first, "1\n");
        SCOPED_TRACE("allocation " + std::to_string(first) + " failing: " + outcome.printed);
        std::map<std::string, std::string> expected = folder_after({});
        if (outcome.printed == CORRUPT) {
            ++corrupt;
        } else if (outcome.printed.ends_with(RENAME_FAILED)) {
            ++failed;
        } else {
            ASSERT_TRUE(outcome.printed.ends_with(new_name(0) + "\n" + test_support::PROMPT)) << outcome.printed;
            expected.erase(listed_name(0));
            expected[new_name(0)] = "0";
        }
        EXPECT_EQ(outcome.folder, expected);
    }
    EXPECT_GT(corrupt, 0) << "no failure fell in the examination";
    EXPECT_GT(failed, 0) << "no failure fell in the search";
}

}  // namespace
