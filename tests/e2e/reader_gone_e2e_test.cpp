// The reader of the tool's output gone: `mgxrename 'games/*' | head -n 3`,
// and a pipe closed before the tool starts. The run ends at the write that
// finds the reader gone, after the rename of that line's game, as a program
// ended by SIGPIPE ends; on Windows, which has no such signal, with status
// 141.
#include "harness.h"
#include "spawn.h"

#include <gtest/gtest.h>

#include <csignal>
#include <map>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

using e2e::BANNER;
using e2e::console;
using e2e::NumberedGame;
using e2e::write_numbered_games;
using test_support::entries_of;
using test_support::renamed_line;

// The bytes asked for the pipe into head: one page, the least that Linux
// gives a pipe, so that few lines fit in it.
constexpr int PIPE_BYTES = 4096;

// The status of the Windows executable when its reader has gone.
constexpr int READER_GONE_STATUS = 141;

// Whether a run ended as the tool ends when its reader has gone: by SIGPIPE
// on a POSIX host; with status 141 on Windows.
::testing::AssertionResult ended_by_reader_gone(int status, int signal) {
    const bool ended = e2e::tool_host() == e2e::Host::posix ? signal == SIGPIPE && status == -1
                                                            : signal == 0 && status == READER_GONE_STATUS;
    if (ended) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "exit status " << status << ", signal " << signal;
}

// The entries that the first `renamed` games in listing order leave: those
// renamed under their new names, the others under their old ones.
std::map<std::string, std::string> entries_after(const std::vector<NumberedGame>& games, std::size_t renamed) {
    std::map<std::string, std::string> entries;
    for (std::size_t i = 0; i < games.size(); ++i) {
        entries[i < renamed ? games[i].named : games[i].listed] = games[i].content;
    }
    return entries;
}

// The number of games that bear their new names.
std::size_t renamed_count(const fs::path& dir, const std::vector<NumberedGame>& games) {
    std::size_t renamed = 0;
    for (const NumberedGame& game : games) {
        renamed += fs::exists(dir / game.named) ? 1 : 0;
    }
    return renamed;
}

struct HeadRun {
    std::string seen;            // what head printed
    std::size_t pipe_bytes = 0;  // what the pipe into head holds
    int status = -1;             // the tool's exit status; -1 when it did not exit
    int signal = 0;              // the signal that ended the tool, else 0
};

// Runs the tool with `args` in `cwd`, standard input the null device, its
// standard output a pipe of PIPE_BYTES bytes into `head -n <lines>`.
HeadRun run_into_head(const std::vector<std::string>& args, const fs::path& cwd, int lines) {
    int into_head[2];
    int seen[2];
    if (pipe2(into_head, O_CLOEXEC) != 0 || pipe2(seen, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "no pipe";
        return {};
    }
    HeadRun run;
    const int pipe_bytes = fcntl(into_head[1], F_SETPIPE_SZ, PIPE_BYTES);
    run.pipe_bytes = static_cast<std::size_t>(pipe_bytes > 0 ? pipe_bytes : fcntl(into_head[1], F_GETPIPE_SZ));
    const pid_t tool = fork();
    if (tool == 0) {
        const int nothing = open("/dev/null", O_RDONLY);
        if (nothing < 0 || dup2(nothing, STDIN_FILENO) < 0 || dup2(into_head[1], STDOUT_FILENO) < 0 ||
            chdir(cwd.c_str()) != 0) {
            _exit(127);
        }
        std::vector<std::string> command = e2e::tool_command();
        command.insert(command.end(), args.begin(), args.end());
        e2e::exec_command(command);
    }
    const pid_t head = fork();
    if (head == 0) {
        if (dup2(into_head[0], STDIN_FILENO) < 0 || dup2(seen[1], STDOUT_FILENO) < 0) {
            _exit(127);
        }
        e2e::exec_command({"head", "-n", std::to_string(lines)});
    }
    close(into_head[0]);
    close(into_head[1]);
    close(seen[1]);
    char buffer[4096];
    for (ssize_t got = 0; (got = read(seen[0], buffer, sizeof buffer)) > 0;) {
        run.seen.append(buffer, static_cast<std::size_t>(got));
    }
    close(seen[0]);
    int status = 0;
    waitpid(head, &status, 0);
    waitpid(tool, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return run;
}

// Show that `mgxrename 'games/*' | head -n 3` over a few hundred games ends
// the run once head has gone: head shows the banner and the first game's
// line, the games renamed are the first ones in listing order, no more of
// them than the lines that can have reached the pipe (what head read, in
// at most two reads of the pipe, and what the pipe held when head left)
// and the one whose line found the reader gone, each renamed whole, and the
// run ends as a program ended by SIGPIPE.
TEST(ReaderGone, HeadEndsTheRunAfterTheLinesThatReachedThePipe) {
    constexpr int GAMES = 300;
    e2e::TempDir dir;
    const std::vector<NumberedGame> games = write_numbered_games(dir.path, GAMES);
    const HeadRun run = run_into_head({"./*"}, dir.path, 3);
    EXPECT_EQ(run.seen, console(BANNER + renamed_line("./" + games[0].listed, "./" + games[0].named)));
    EXPECT_TRUE(ended_by_reader_gone(run.status, run.signal));
    const std::size_t renamed = renamed_count(dir.path, games);
    const std::size_t shortest_line = renamed_line("./" + games[0].listed, "./" + games[0].named).size();
    const std::size_t reached_at_most = 3 * run.pipe_bytes / shortest_line;
    EXPECT_GE(renamed, 1u);
    EXPECT_LE(renamed, reached_at_most + 1) << "of " << GAMES << " games";
    EXPECT_EQ(entries_of(dir.path), entries_after(games, renamed));
}

// How the tool's parent left SIGPIPE for it: at its default action,
// ignored (a shell's `trap '' PIPE`, a service manager), or held back in
// the signal mask that exec hands on.
struct PipeSignalAtStart {
    const char* label;
    bool ignored;
    bool blocked;
};

constexpr PipeSignalAtStart PIPE_SIGNAL_AT_START[] = {
    {"SIGPIPE at its default action", false, false},
    {"SIGPIPE ignored", true, false},
    {"SIGPIPE blocked", false, true},
};

// Show that a reader gone before the tool starts ends the run at its banner,
// before any game is renamed, in directory and in single-file mode, however
// the parent left SIGPIPE: a run that went on would rename every game with
// no one to see it.
TEST(ReaderGone, GoneBeforeTheStartEndsTheRunAtTheBanner) {
    for (const PipeSignalAtStart& start : PIPE_SIGNAL_AT_START) {
        for (const bool single_file : {false, true}) {
            SCOPED_TRACE(std::string(start.label) + (single_file ? ", single-file mode" : ", directory mode"));
            e2e::TempDir dir;
            const std::vector<NumberedGame> games = write_numbered_games(dir.path, single_file ? 1 : 20);
            e2e::SpawnOptions options;
            options.args = {single_file ? games[0].listed : "./*"};
            options.cwd = dir.path;
            options.input = "1\n";
            options.output = e2e::OutputMode::reader_gone;
            if (start.ignored) {
                options.ignored_signals = {SIGPIPE};
            }
            if (start.blocked) {
                options.blocked_signals = {SIGPIPE};
            }
            const e2e::SpawnResult result = e2e::spawn_tool(options);
            ASSERT_FALSE(result.timed_out);
            EXPECT_TRUE(ended_by_reader_gone(result.status, result.signal));
            EXPECT_EQ(entries_of(dir.path), entries_after(games, 0));
        }
    }
}

}  // namespace
