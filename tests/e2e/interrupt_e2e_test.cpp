// A directory run ended by a signal that a user or the system sends, its
// console a file: every game renamed has its whole line there.
#include "games.h"
#include "harness.h"
#include "spawn.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr int GAMES = 200;

std::string game_name(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "g%03d.mgx", i);
    return name;
}

std::string player_of(int i) { return "P" + std::to_string(1000 + i); }

void write_games(const fs::path& dir) {
    for (int i = 0; i < GAMES; ++i) {
        e2e::write(dir / game_name(i),
                   test_support::recorded_game({{player_of(i), 2}, {"Zoe", 3}}, static_cast<unsigned>(i)));
    }
}

// Starts the tool over `dir` with its standard output the file `log`, and
// sends it `signal` after `delay` (none when zero); waits for its end.
void run_until_signal(const fs::path& dir, const fs::path& log, int signal, std::chrono::microseconds delay) {
    std::vector<std::string> command = e2e::tool_command();
    command.push_back(dir.string() + "/*");
    const pid_t child = fork();
    if (child == 0) {
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || dup2(out, STDOUT_FILENO) < 0) {
            _exit(127);
        }
        e2e::exec_command(command);
    }
    if (delay.count() > 0) {
        std::this_thread::sleep_for(delay);
        kill(child, signal);
    }
    int status = 0;
    waitpid(child, &status, 0);
}

// Show that a run ended by SIGTERM, SIGINT or SIGHUP at any moment leaves in
// its log, a file, the whole line of every game that it renamed, and
// nothing but whole lines: each line goes out with its rename, before the
// next game begins, and a signal waits until both are done.
TEST(InterruptedRun, EveryRenamedGameHasItsWholeLine) {
    if (e2e::tool_host() != e2e::Host::posix) {
        GTEST_SKIP() << "signals are sent to a POSIX host's tool";
    }
    e2e::TempDir root;
    const fs::path dir = root.path / "games";
    const fs::path log = root.path / "log";
    fs::create_directory(dir);
    write_games(dir);
    const auto start = std::chrono::steady_clock::now();
    run_until_signal(dir, log, 0, std::chrono::microseconds(0));
    const auto whole_run =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    int cut_short = 0;
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        for (int tenth = 1; tenth <= 9; ++tenth) {
            fs::remove_all(dir);
            fs::create_directory(dir);
            write_games(dir);
            run_until_signal(dir, log, signal, whole_run * tenth / 10);
            const std::string text = e2e::file_content(log);
            int renamed = 0;
            for (int i = 0; i < GAMES; ++i) {
                const std::string chosen = player_of(i) + "_vs_Zoe.mgx";
                if (!fs::exists(dir / chosen)) {
                    continue;
                }
                ++renamed;
                const std::string line =
                    test_support::renamed_line((dir / game_name(i)).string(), (dir / chosen).string());
                EXPECT_NE(text.find(line), std::string::npos)
                    << "signal " << signal << " at " << tenth << "/10: " << game_name(i)
                    << " renamed, its line not whole";
            }
            EXPECT_TRUE(text.empty() || text.back() == '\n')
                << "signal " << signal << " at " << tenth << "/10: the log ends inside a line";
            cut_short += renamed > 0 && renamed < GAMES ? 1 : 0;
        }
    }
    EXPECT_GT(cut_short, 0) << "no signal came while the run renamed (a whole run took " << whole_run.count() << " us)";
}

}  // namespace
