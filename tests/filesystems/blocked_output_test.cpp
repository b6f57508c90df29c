// The executable on a real file system, its output blocked, held to the
// plain model there: its standard output a pipe of one page that nobody
// reads, so that its main thread blocks at a line while its workers read
// ahead, the games after that line are rewritten in place, their size and
// both their times kept; then the pipe is read to its end, and the same
// folder is renamed by the model with the rewrites made at the turn after
// that line (real_file_system.h).
#include "differential.h"
#include "harness.h"
#include "plain_model.h"
#include "real_file_system.h"
#include "spawn.h"
#include "test_host.h"
#include "walk_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using filesystems::count_of;
using filesystems::RealFileSystem;
using test_support::Side;

const std::vector<Side> ANN_BOB = {{"Ann", 2}, {"Bob", 3}};

// A run of the executable whose standard output is a pipe of one page
// that nobody reads, so that its main thread blocks at a line while its
// workers read ahead; the games after that line are rewritten in place
// then, keeping their size and both their times, before the pipe is read to
// its end.
constexpr unsigned BLOCKED_GAMES = 300;
constexpr std::size_t BLOCKED_GAME_SIZE = 1024;  // every game, so that a rewrite keeps the size
const std::vector<Side> NEW_PLAYERS = {{"Gus", 2}, {"Hal", 3}};

fixture::Bytes game_of_size(const std::vector<Side>& sides, unsigned variant) {
    fixture::Bytes bytes = test_support::recorded_game(sides, variant);
    bytes.resize(BLOCKED_GAME_SIZE, 0x5A);  // more tail: bytes after the header are never read
    return bytes;
}

std::string game_name_of(unsigned i) {
    char name[16];
    std::snprintf(name, sizeof name, "g%03u.mgx", i);
    return name;
}

// Games of three pairs of players in turn, their times an hour old.
void write_blocked_folder(const fs::path& dir) {
    const std::vector<Side> players[] = {ANN_BOB, {{"Cid", 2}, {"Dee", 3}}, {{"Eve", 2}, {"Fay", 3}}};
    model::remove_folder(dir);
    fs::create_directory(dir);
    timespec old{};
    clock_gettime(CLOCK_REALTIME, &old);
    old.tv_sec -= 3600;
    old.tv_nsec = 0;
    const timespec times[2] = {old, old};
    for (unsigned i = 0; i < BLOCKED_GAMES; ++i) {
        const fs::path path = dir / game_name_of(i);
        fixture::write_file(path.string(), game_of_size(players[i % 3], i));
        utimensat(AT_FDCWD, path.c_str(), times, 0);
    }
}

// Writes a game of the new players over each game, of the same size, and
// puts back both its times, as `touch -r` does; answers whether all were.
bool rewrite_keeping_times(const fs::path& dir, const std::vector<unsigned>& games) {
    bool all = true;
    for (unsigned i : games) {
        const fs::path path = dir / game_name_of(i);
        struct stat before {};
        const fixture::Bytes bytes = game_of_size(NEW_PLAYERS, 1000 + i);
        const int fd = open(path.c_str(), O_WRONLY);
        const bool done = fd >= 0 && fstat(fd, &before) == 0 &&
                          pwrite(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size());
        if (fd >= 0) {
            close(fd);
        }
        const timespec times[2] = {before.st_atim, before.st_mtim};
        all = all && done && utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
    }
    return all;
}

// The bytes waiting in a pipe, read through a copy (tee), so that the
// pipe keeps them.
std::string bytes_waiting_in(int pipe_read) {
    int copy[2];
    if (pipe(copy) != 0) {
        return {};
    }
    fcntl(copy[1], F_SETPIPE_SZ, 1 << 16);
    std::string text;
    const ssize_t copied = tee(pipe_read, copy[1], 1 << 16, SPLICE_F_NONBLOCK);
    close(copy[1]);
    char buffer[4096];
    ssize_t got = 0;
    while (copied > 0 && (got = read(copy[0], buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<std::size_t>(got));
    }
    close(copy[0]);
    return text;
}

// Waits until the pipe has held the same bytes for half a second with less
// room left than a line takes: the writer is blocked, and its workers have
// had the time to read ahead. Answers the bytes then in the pipe, or none
// after half a minute.
std::optional<std::string> blocked_output(int pipe_read, std::size_t capacity, std::size_t longest_line) {
    int last = -1;
    int steady = 0;
    for (int polls = 0; polls < 1500; ++polls) {
        int waiting = 0;
        ioctl(pipe_read, FIONREAD, &waiting);
        steady = waiting == last ? steady + 1 : 0;
        last = waiting;
        if (steady >= 25 && static_cast<std::size_t>(waiting) + longest_line > capacity) {
            return bytes_waiting_in(pipe_read);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
}

struct BlockedRun {
    std::string output;
    std::size_t lines_before_block = 0;  // the game whose line the main thread was writing
    std::vector<unsigned> rewritten;
    bool rewrites_done = false;
};

// The games rewritten while the main thread writes line `blocked`: those
// right after it, which the executable has checked before their turns
// already (its window holds twice as many games as it has workers, sixteen
// at the least), and some far beyond the window.
std::vector<unsigned> games_after(std::size_t blocked) {
    std::vector<unsigned> games;
    constexpr std::size_t AFTER_THE_BLOCKED_LINE[] = {1, 2, 4, 8, 60, 120, 200};
    for (std::size_t after : AFTER_THE_BLOCKED_LINE) {
        if (blocked + after < BLOCKED_GAMES) {
            games.push_back(static_cast<unsigned>(blocked + after));
        }
    }
    return games;
}

BlockedRun run_blocked(const fs::path& dir) {
    BlockedRun run;
    int out[2];
    if (pipe(out) != 0) {
        return run;
    }
    const int capacity = fcntl(out[1], F_SETPIPE_SZ, static_cast<int>(sysconf(_SC_PAGESIZE)));
    std::vector<std::string> command = e2e::tool_command();
    command.push_back(dir.string() + "/*");
    const pid_t child = fork();
    if (child == 0) {
        const int input = open("/dev/null", O_RDONLY);
        if (input < 0 || dup2(input, STDIN_FILENO) < 0 || dup2(out[1], STDOUT_FILENO) < 0) {
            _exit(127);
        }
        close(out[0]);
        close(out[1]);
        e2e::exec_command(command);
    }
    close(out[1]);
    if (child < 0) {
        close(out[0]);
        return run;
    }
    const std::size_t longest_line = 2 * dir.string().size() + 64;
    if (std::optional<std::string> waiting = blocked_output(out[0], static_cast<std::size_t>(capacity), longest_line)) {
        run.lines_before_block = count_of(*waiting, test_support::ARROW);
        run.rewritten = games_after(run.lines_before_block);
        run.rewrites_done = rewrite_keeping_times(dir, run.rewritten);
    }
    run.output = e2e::collect_child(out[0], child).output;
    return run;
}

// The same games one at a time: the plain model, the rewrites made as the
// line before the first of them is done, at the next game's turn.
std::string model_blocked(const fs::path& dir, const BlockedRun& tool) {
    test_support::TestHost host;
    const std::string next_turn = (dir / game_name_of(static_cast<unsigned>(tool.lines_before_block + 1))).string();
    bool done = false;
    host.before_open = [&](const char* path, platform::Access access) {
        if (!done && access == platform::Access::read_write && next_turn == path) {
            done = true;
            rewrite_keeping_times(dir, tool.rewritten);
        }
    };
    return e2e::BANNER + model::run_directory(dir.string() + "/*", host.operations);
}

// Show that games rewritten in place with other players, their size and
// both their times kept, after the line at which the executable's output
// blocks (some that its workers must have checked, some further), are
// named after the new players, as one game at a time names them; where
// the file system keeps no change time (exFAT), nothing but their bytes
// tells. Where the rename itself fails, the chosen name tells.
TEST_F(RealFileSystem, GamesRewrittenKeepingTheirTimesWhileOutputIsBlockedAsThePlainModel) {
    write_blocked_folder(dir);
    const BlockedRun tool = run_blocked(dir);
    const std::map<std::string, std::string> tool_entries = test_support::entries_of(dir);
    ASSERT_TRUE(tool.rewrites_done) << "the output never blocked, or the games were not rewritten:\n" << tool.output;
    ASSERT_GE(tool.rewritten.size(), 3u) << "the output blocked at game " << tool.lines_before_block;
    std::string rewritten;
    for (unsigned i : tool.rewritten) {
        rewritten += " " + std::to_string(i);
    }
    std::printf("[ blocked  ] the output blocked at game %zu of %u; rewritten:%s\n", tool.lines_before_block,
                BLOCKED_GAMES, rewritten.c_str());
    const std::string prefix = dir.string() + "/";
    for (unsigned i : tool.rewritten) {
        const std::size_t line = tool.output.find(test_support::silent_line(prefix + game_name_of(i)));
        const std::size_t end = line == std::string::npos ? line : tool.output.find('\n', line);
        EXPECT_NE(tool.output.substr(line == std::string::npos ? 0 : line, end - line).find("/Gus_vs_Hal"),
                  std::string::npos)
            << game_name_of(i) << " is not named after its new players";
    }
    write_blocked_folder(dir);
    const std::string plain = model_blocked(dir, tool);
    EXPECT_EQ(tool.output, plain);
    EXPECT_EQ(tool_entries, test_support::entries_of(dir));
}

}  // namespace
