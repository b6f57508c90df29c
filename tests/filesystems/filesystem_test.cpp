// The tool on a real file system, held to the plain model there: each
// folder is renamed twice in a row by the executable, then written again at
// the same path of the same mount and renamed twice by the model, and the
// console bytes, the names left and their contents must be the same. The
// directory walk in this process, with many workers and another program at
// work, is held to the model there too; and so is the executable over games
// rewritten in place, their size and times kept, while its output is
// blocked.
//
// MGXRENAME_FS_FOLDER names an empty folder on the mounted file system
// (tests/filesystems/run.sh mounts each and sets it); without it every test
// skips. MGXRENAME_FS_SEEDS sets the drawn folders of each kind (60).
#include "differential.h"
#include "driver/read_ahead.h"
#include "harness.h"
#include "plain_model.h"
#include "walk_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>
#include <thread>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using walk_test::Side;

std::optional<fs::path> mount_folder() {
    const char* folder = std::getenv("MGXRENAME_FS_FOLDER");
    if (folder == nullptr || *folder == '\0') {
        return std::nullopt;
    }
    return fs::path(folder);
}

std::uint32_t drawn_seeds() {
    const char* seeds = std::getenv("MGXRENAME_FS_SEEDS");
    return seeds != nullptr ? static_cast<std::uint32_t>(std::strtoul(seeds, nullptr, 10)) : 60;
}

// What the file system does with names, found by trying.
struct NameBehaviour {
    bool folds_case = false;  // CaseProbe and caseprobe name one entry
    bool links = false;       // a symbolic link can be made
};

NameBehaviour probe_names(const fs::path& folder) {
    NameBehaviour behaviour;
    fixture::write_text(folder / "CaseProbe", "probe");
    behaviour.folds_case = fs::exists(folder / "caseprobe");
    fs::remove(folder / "CaseProbe");
    std::error_code refused;
    fs::create_symlink("nowhere", folder / "link-probe", refused);
    behaviour.links = !refused;
    fs::remove(folder / "link-probe", refused);
    return behaviour;
}

// The executable, banner and all; no other program acts during its runs.
model::Runner tool_runner() {
    return [](const std::string& argument, const test_support::TestHost&) {
        return e2e::run_tool({argument}, fs::current_path()).output;
    };
}

// The model, with the banner that the executable prints first.
model::Runner model_with_banner() {
    return [](const std::string& argument, const test_support::TestHost& host) {
        return e2e::BANNER + model::run_directory(argument, host.operations);
    };
}

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

model::DrawnEntry file(std::string name, fixture::Bytes bytes) {
    return {std::move(name), model::EntryKind::file, std::move(bytes), {}};
}

model::DrawnEntry game_file(std::string name, const std::vector<Side>& sides, unsigned variant) {
    return file(std::move(name), walk_test::game(sides, variant));
}

const std::vector<Side> ANN_BOB = {{"Ann", 2}, {"Bob", 3}};

// Intact games, three of the same players, players in other letter case,
// numbered names taken with a hole, damaged files, and where the file
// system allows them, names that differ only in letter case and links.
model::FolderState mixed_folder(const NameBehaviour& names) {
    model::FolderState state;
    state.entries = {
        game_file("g01.mgx", ANN_BOB, 1),
        game_file("g02.mgx", ANN_BOB, 2),
        game_file("g03.mgx", ANN_BOB, 3),
        game_file("g04.mgx", {{"ann", 2}, {"bob", 3}}, 4),
        game_file("g05.mgx", {{"ANN", 2}, {"BOB", 3}}, 5),
        game_file("G06.MGX", {{"Fay", 1}, {"Gus", 1}}, 6),
        game_file("Ann_vs_Bob(1).mgx", {{"Cid", 2}, {"Dee", 3}}, 7),
        file("Ann_vs_Bob(3).mgx", fixture::Bytes(40, 'n')),
        {"Ann_vs_Bob(4).mgx", model::EntryKind::directory, {}, {}},
        game_file("Cid_vs_Dee.mgx", {{"Cid", 2}, {"Dee", 3}}, 8),
        file("cut.mgx", walk_test::cut_game(ANN_BOB, 30)),
        file("empty.mgx", {}),
        file("short.mgx", walk_test::header_length_only(5, 8)),
        file("huge.mgx", walk_test::header_length_only(0xFFFFFFF0u, 64)),
    };
    if (!names.folds_case) {
        state.entries.push_back(game_file("ANN_VS_BOB.mgx", {{"Fay", 1}, {"Gus", 1}}, 9));
        state.entries.push_back(game_file("ann_vs_bob(1).mgx", ANN_BOB, 10));
    }
    if (names.links) {
        state.entries.push_back({"Fay_vs_Gus.mgx", model::EntryKind::dangling_link, {}, {}});
        state.entries.push_back({"link.mgx", model::EntryKind::link, {}, "g02.mgx"});
    }
    return state;
}

// Two games of Ann and Bob, the first under its own name in lower case: the
// first rename frees a name that the second then takes, where names fold.
model::FolderState freed_name_folder(const NameBehaviour&) {
    model::FolderState state;
    state.entries = {game_file("ann_vs_bob.mgx", ANN_BOB, 1), game_file("zz.mgx", ANN_BOB, 2)};
    return state;
}

struct FixedFolder {
    const char* name;
    std::function<model::FolderState(const NameBehaviour&)> state;
};

const FixedFolder FIXED_FOLDERS[] = {
    {"mixed", mixed_folder},
    {"ann_vs_bob_and_zz", freed_name_folder},
};

class RealFileSystem : public ::testing::Test {
protected:
    void SetUp() override {
        std::optional<fs::path> folder = mount_folder();
        if (!folder) {
            GTEST_SKIP() << "MGXRENAME_FS_FOLDER names no folder on a mounted file system";
        }
        dir = *folder / "games";
        names = probe_names(*folder);
        static bool shown = false;
        if (!shown) {
            shown = true;
            std::printf("[ names    ] %s: %s, %s\n", folder->c_str(),
                        names.folds_case ? "letter case ignored" : "letter case kept apart",
                        names.links ? "symbolic links" : "no symbolic links");
        }
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    model::DrawRules rules(bool other_program) const {
        model::DrawRules drawn;
        drawn.prefix_size = dir.string().size() + 1;
        drawn.links = names.links;
        drawn.names_fold_case = names.folds_case;
        drawn.other_program = other_program;
        return drawn;
    }

    fs::path dir;
    NameBehaviour names;
};

// Show that the executable, run twice over each fixed folder, prints and
// renames as the plain model does; and that the model takes the name that
// the first rename of the two-game folder frees where names fold.
TEST_F(RealFileSystem, FixedFoldersRenamedTwiceAsThePlainModel) {
    for (const FixedFolder& folder : FIXED_FOLDERS) {
        const model::FolderState state = folder.state(names);
        const model::TwoRuns tool = model::run_twice(dir, state, tool_runner());
        const model::TwoRuns plain = model::run_twice(dir, state, model_with_banner());
        std::printf("[ renames  ] %s: the tool chose %zu names, \"rename failed\" %zu times\n", folder.name,
                    count_of(tool.first, ".mgx\n"), count_of(tool.first, "rename failed\n"));
        const std::string differences = model::differences(tool, plain);
        if (!differences.empty()) {
            ADD_FAILURE() << folder.name << " folder differs\n" << differences;
        }
        if (std::string(folder.name) == "ann_vs_bob_and_zz" && count_of(plain.first, "rename failed\n") == 0) {
            const std::string prefix = dir.string() + "/";
            const std::string second =
                prefix + "zz.mgx->" + prefix + (names.folds_case ? "Ann_vs_Bob.mgx\n" : "Ann_vs_Bob(1).mgx\n");
            EXPECT_NE(plain.first.find(second), std::string::npos) << plain.first;
        }
    }
}

// Show that the executable, run twice over drawn folders that this file
// system can hold, prints and renames as the plain model does.
TEST_F(RealFileSystem, DrawnFoldersRenamedTwiceAsThePlainModel) {
    for (std::uint32_t seed = 0; seed < drawn_seeds(); ++seed) {
        const model::FolderState state = model::draw_folder(seed, rules(false));
        const std::string differences = model::differences(model::run_twice(dir, state, tool_runner()),
                                                           model::run_twice(dir, state, model_with_banner()));
        if (!differences.empty()) {
            ADD_FAILURE() << "seed " << seed << " differs\n"
                          << differences << "  the folder drawn:\n"
                          << model::describe(state);
        }
    }
}

// A run of the executable whose standard output is a pipe of one page
// that nobody reads, so that its main thread blocks at a line while its
// workers read ahead; the games after that line are rewritten in place
// then, keeping their size and both their times, before the pipe is read to
// its end.
constexpr unsigned BLOCKED_GAMES = 300;
constexpr std::size_t BLOCKED_GAME_SIZE = 1024;  // every game, so that a rewrite keeps the size
const std::vector<Side> NEW_PLAYERS = {{"Gus", 2}, {"Hal", 3}};

fixture::Bytes game_of_size(const std::vector<Side>& sides, unsigned variant) {
    fixture::Bytes bytes = walk_test::game(sides, variant);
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
    fs::remove_all(dir);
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
// just past the games that may be checked before their turns already, which
// every worker count has read ahead (the read ahead goes four games a worker
// beyond them), and some far beyond.
std::vector<unsigned> games_after(std::size_t blocked) {
    std::vector<unsigned> games;
    constexpr std::size_t PAST_THE_CHECKS = mgx::CHECK_WINDOW;
    constexpr std::size_t AFTER_THE_CHECKED_GAMES[] = {1, 2, 4, 60, 120, 200};
    for (std::size_t after : AFTER_THE_CHECKED_GAMES) {
        if (blocked + PAST_THE_CHECKS + after < BLOCKED_GAMES) {
            games.push_back(static_cast<unsigned>(blocked + PAST_THE_CHECKS + after));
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
    std::vector<char*> argv;
    argv.reserve(command.size() + 1);
    for (std::string& word : command) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        const int input = open("/dev/null", O_RDONLY);
        if (input < 0 || dup2(input, STDIN_FILENO) < 0 || dup2(out[1], STDOUT_FILENO) < 0) {
            _exit(127);
        }
        close(out[0]);
        close(out[1]);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    if (child < 0) {
        close(out[0]);
        return run;
    }
    const std::size_t longest_line = 2 * dir.string().size() + 64;
    if (std::optional<std::string> waiting = blocked_output(out[0], static_cast<std::size_t>(capacity), longest_line)) {
        run.lines_before_block = count_of(*waiting, "->");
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
// blocks (some that its workers must have read ahead, some further), are
// named after the new players, as one game at a time names them; where
// the file system keeps no change time (exFAT), nothing but their bytes
// tells. Where the rename itself fails, the chosen name tells.
TEST_F(RealFileSystem, GamesRewrittenKeepingTheirTimesWhileOutputIsBlockedAsThePlainModel) {
    write_blocked_folder(dir);
    const BlockedRun tool = run_blocked(dir);
    const std::map<std::string, std::string> tool_entries = walk_test::entries_of(dir);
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
        const std::size_t line = tool.output.find(prefix + game_name_of(i) + "->");
        const std::size_t end = line == std::string::npos ? line : tool.output.find('\n', line);
        EXPECT_NE(tool.output.substr(line == std::string::npos ? 0 : line, end - line).find("/Gus_vs_Hal"),
                  std::string::npos)
            << game_name_of(i) << " is not named after its new players";
    }
    write_blocked_folder(dir);
    const std::string plain = model_blocked(dir, tool);
    EXPECT_EQ(tool.output, plain);
    EXPECT_EQ(tool_entries, walk_test::entries_of(dir));
}

// Show that the walk in this process, with many workers and another
// program at work as it goes (creating, rewriting and removing names,
// holding a lease), gives what the plain model gives on this file system.
// What the other program could do here is tallied: a kind that never
// acted is one that this file system refused (a lease, a shared mapping).
TEST_F(RealFileSystem, DrawnFoldersWithAnotherProgramWalkedAsThePlainModel) {
    std::map<model::ChangeKind, std::pair<int, int>> changes;  // drawn, and acted
    for (std::uint32_t seed = 0; seed < drawn_seeds(); ++seed) {
        const model::SeedCompared compared = model::compare_seed(dir, seed, rules(true), 4 + 4 * (seed % 3));
        EXPECT_TRUE(compared.differences.empty()) << compared.differences;
        if (compared.change) {
            ++changes[*compared.change].first;
            changes[*compared.change].second += compared.other_program_acted ? 1 : 0;
        }
    }
    std::string tally;
    for (const auto& [kind, counts] : changes) {
        tally += std::string(" ") + model::change_kind_name(kind) + " " + std::to_string(counts.first) + " (" +
                 std::to_string(counts.second) + " acted)";
    }
    std::printf("[ others   ]%s\n", tally.c_str());
}

}  // namespace
