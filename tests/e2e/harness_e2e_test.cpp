// The harness itself: how it tells a start that the runner (wine) failed
// from a program that ran, and that it starts again only such a start.
#include "games.h"
#include "harness.h"
#include "spawn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using e2e::BANNER;

// What wine prints, and how it ends, when it cannot map the page of the
// shared user data at the start of a program.
const std::string MAP_FAILURE =
    "err:virtual:virtual_alloc_first_teb wine: failed to map the shared user data: c0000018\n";

struct StartCase {
    const char* label;
    std::string output;
    int status;
    std::string errors;
    bool timed_out;
    bool did_not_start;
};

// Show which results count as wine's report that it did not start the
// program: nothing on standard output, a status other than 0 and a line of
// wine's on standard error; never a program that printed, ended with 0,
// crashed, or was not heard from at all.
TEST(Harness, TellsAStartThatWineFailedFromAProgramThatRan) {
    const std::vector<StartCase> cases = {
        {"the shared user data could not be mapped", "", 1, MAP_FAILURE, false, true},
        {"wine's own fatal message", "", 53, "wine: could not load kernel32.dll, status c0000135\n", false, true},
        {"wine's message after other lines", "", 1, "preloader: note\n" + MAP_FAILURE, false, true},
        {"the program printed its banner", BANNER, 1, MAP_FAILURE, false, false},
        {"the program ended with 0 and printed nothing", "", 0, "", false, false},
        {"status 0 whatever wine says", "", 0, MAP_FAILURE, false, false},
        {"an exception in the program", "", 5,
         "wine: Unhandled page fault on read access to 0000000000000000 at address 0000000140001234 (thread 0024), "
         "starting debugger...\n",
         false, false},
        {"a non-zero status and no word from wine", "", 1, "", false, false},
        {"another program's message", "", 127, "cannot start: error 2\n", false, false},
        {"killed at the time limit", "", -1, MAP_FAILURE, true, false},
    };
    for (const StartCase& c : cases) {
        e2e::SpawnResult result;
        result.output = c.output;
        result.status = c.status;
        result.errors = c.errors;
        result.timed_out = c.timed_out;
        EXPECT_EQ(e2e::runner_did_not_start(result), c.did_not_start) << c.label;
    }
}

// Writes a runner that fails its first `failures` starts as wine does when
// it cannot map the shared user data, counting its starts in a file beside
// it, and then hands the program to the runner of the tool under test (or
// runs it, where there is none).
fs::path write_failing_runner(const fs::path& dir, int failures) {
    const char* real = std::getenv("MGXRENAME_TEST_RUNNER");
    std::string hand_on =
        real != nullptr && *real != '\0' ? "exec '" + std::string(real) + "' \"$@\"\n" : "exec \"$@\"\n";
    fs::path runner = dir / "runner.sh";
    fixture::write_text(runner,
                        "#!/bin/sh\n"
                        "starts=$(cat \"$0.starts\" 2>/dev/null || echo 0)\n"
                        "echo $((starts + 1)) > \"$0.starts\"\n"
                        "if [ \"$starts\" -lt " +
                            std::to_string(failures) + " ]; then\n  printf '%s' '" + MAP_FAILURE +
                            "' >&2\n  exit 1\nfi\n" + hand_on);
    fs::permissions(runner, fs::perms::owner_all);
    return runner;
}

struct RestartCase {
    const char* label;
    int failures;         // starts that the runner fails
    int starts;           // starts that the harness makes
    bool renamed;         // whether the program ran in the end
    std::size_t reports;  // lines in the file of restarts
};

// Show that a start that wine failed is started again, at most three starts
// in all, each restart said on standard error with wine's exit status and
// its standard error and written to the file that MGXRENAME_TEST_RESTARTS
// names, and that the start that works is the run whose result the test
// sees: its output, its status and its rename.
TEST(Harness, StartsAgainOnlyWhatWineDidNotStart) {
    const std::vector<RestartCase> cases = {
        {"wine starts the program", 0, 1, true, 0},
        {"the first start fails", 1, 2, true, 1},
        {"every start fails", 5, 3, false, 2},
    };
    for (const RestartCase& c : cases) {
        e2e::TempDir dir;
        fs::path runner = write_failing_runner(dir.path, c.failures);
        fs::path games = dir.path / "games";
        fs::create_directory(games);
        e2e::write(games / "rec.mgx", test_support::recorded_game({{"Ann", 1}, {"Bob", 1}}));
        e2e::ScopedEnvironment restarts_file("MGXRENAME_TEST_RESTARTS", (dir.path / "restarts").string());
        e2e::ScopedEnvironment through("MGXRENAME_TEST_RUNNER", runner.string());
        e2e::SpawnOptions options;
        options.args = {"rec.mgx"};
        options.cwd = games;
        options.input = "1\n";
        ::testing::internal::CaptureStderr();
        e2e::SpawnResult result = e2e::spawn_tool(options);
        const std::string said = ::testing::internal::GetCapturedStderr();

        EXPECT_EQ(result.starts, c.starts) << c.label;
        EXPECT_EQ(fixture::read_text(dir.path / "runner.sh.starts"), std::to_string(c.starts) + "\n") << c.label;
        const std::string asked =
            e2e::console(BANNER + test_support::renamed_line("rec.mgx", "Ann_vs_Bob.mgx") + test_support::PROMPT);
        EXPECT_EQ(result.output, c.renamed ? asked : "") << c.label;
        EXPECT_EQ(result.status, c.renamed ? 0 : 1) << c.label;
        EXPECT_EQ(e2e::entry_names(games), (std::set<std::string>{c.renamed ? "Ann_vs_Bob.mgx" : "rec.mgx"}))
            << c.label;
        std::string reports = fixture::read_text(dir.path / "restarts");
        EXPECT_EQ(static_cast<std::size_t>(std::count(reports.begin(), reports.end(), '\n')), c.reports) << c.label;
        if (c.reports > 0) {
            EXPECT_NE(reports.find("Harness.StartsAgainOnlyWhatWineDidNotStart: wine did not start"), std::string::npos)
                << reports;
            EXPECT_NE(
                said.find("exit status 1); starting it again\n[ RESTART  ] wine's standard error:\n" + MAP_FAILURE),
                std::string::npos)
                << said;
        } else {
            EXPECT_EQ(said.find("RESTART"), std::string::npos) << said;
        }
    }
}

}  // namespace
