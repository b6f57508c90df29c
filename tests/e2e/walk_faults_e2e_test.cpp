// Directory mode with its workers short of memory: the real executable run
// under limits on its address space, from too little for any worker to
// start up to enough for all of them.
#include "games.h"
#include "harness.h"
#include "sanitizers.h"
#include "spawn.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>

namespace {

namespace fs = std::filesystem;

using e2e::BANNER;
using test_support::CORRUPT;
using test_support::entries_of;
using test_support::recorded_game;
using test_support::renamed_line;

// Whether single-file mode renames one game within the limit, answering 1.
bool single_file_renames(std::size_t limit) {
    e2e::TempDir dir;
    e2e::write(dir.path / "x.mgx", recorded_game({{"Una", 2}, {"Zoe", 3}}));
    e2e::run_tool_with_memory_limit({"x.mgx"}, dir.path, limit, "1\n");
    return fs::exists(dir.path / "Una_vs_Zoe.mgx");
}

// Show that under every limit on its address space, from too little for
// any worker to start up to enough for all of them, directory mode renames
// every game that single-file mode renames under the same limit: the walk
// goes on one game at a time where workers cannot have their memory. Under
// a limit where single-file mode fails too, each game gets its corrupt line
// and keeps its name, or its usual line and its new name, in listing order;
// the run ends with status 0 either way.
TEST(WalkShortOfMemory, RenamesWhatSingleFileModeRenames) {
    std::vector<std::pair<std::string, std::string>> games;
    for (char c = 'a'; c <= 'z'; ++c) {
        games.emplace_back(std::string(1, c) + ".mgx", std::string(1, static_cast<char>(c - 'a' + 'A')) + "al");
    }
    int limits_run = 0;
    int limits_single_renames = 0;
    for (std::size_t mib : {12u, 14u, 16u, 18u, 20u, 22u, 24u, 28u, 32u, 40u, 48u, 64u, 96u, 256u}) {
        e2e::TempDir dir;
        std::map<std::string, std::string> contents;
        for (const auto& [name, player] : games) {
            fixture::Bytes bytes = recorded_game({{player, 2}, {"Zoe", 3}});
            e2e::write(dir.path / name, bytes);
            contents[name] = std::string(bytes.begin(), bytes.end());
        }
        e2e::RunResult run = e2e::run_tool_with_memory_limit({"./*"}, dir.path, mib << 20);
        if (run.output.rfind(e2e::console(BANNER), 0) != 0) {
            continue;  // the tool cannot start within this limit here
        }
        ++limits_run;
        const bool single = single_file_renames(mib << 20);
        limits_single_renames += single ? 1 : 0;
        EXPECT_EQ(run.status, 0) << mib << " MiB";
        std::string expected = BANNER;
        std::map<std::string, std::string> expected_entries;
        std::size_t at = expected.size();
        for (const auto& [name, player] : games) {
            const std::string start = test_support::silent_line("./" + name);
            const std::string renamed = player + "_vs_Zoe.mgx";
            bool corrupt = run.output.compare(at + start.size(), CORRUPT.size(), CORRUPT) == 0;
            EXPECT_FALSE(corrupt && single) << name << " with " << mib << " MiB, where single-file mode renames";
            std::string line =
                corrupt ? test_support::corrupt_line("./" + name) : renamed_line("./" + name, "./" + renamed);
            expected += line;
            at += line.size();
            expected_entries[corrupt ? name : renamed] = contents[name];
        }
        EXPECT_EQ(run.output, e2e::console(expected)) << mib << " MiB";
        EXPECT_EQ(entries_of(dir.path), expected_entries) << mib << " MiB";
    }
    if (limits_run == 0) {
        GTEST_SKIP()
            << "the tool cannot start within any of the limits here (sanitizer builds reserve more address space)";
    }
    EXPECT_GT(limits_single_renames, 0) << "single-file mode renamed under none of the limits";
}

// The stack that each thread of the tool reserves, set so that a limit
// leaves the same room on every machine, and a thread's header buffer with
// the room for its compressed header (10 MB and 1 MiB), rounded up.
constexpr std::size_t STACK_MIB = 8;
constexpr std::size_t HEADER_BUFFER_MIB = 11;

// A run of the tool within `bytes` of address space, with STACK_MIB stacks.
e2e::SpawnResult run_within_bytes(const std::vector<std::string>& args, const fs::path& dir, std::size_t bytes,
                                  const std::string& input = "") {
    e2e::SpawnOptions options;
    options.args = args;
    options.cwd = dir;
    options.input = input;
    options.memory_limit = bytes;
    options.stack_limit = STACK_MIB << 20;
    return e2e::spawn_tool(options);
}

// The same within `mib` MiB.
e2e::SpawnResult run_within(const std::vector<std::string>& args, const fs::path& dir, std::size_t mib,
                            const std::string& input = "") {
    return run_within_bytes(args, dir, mib << 20, input);
}

// The least address space, in whole MiB, in which the tool names one game
// asked about: its code and data and one header buffer. No result when 256
// MiB are not enough (sanitizer builds reserve far more).
std::optional<std::size_t> least_mib_for_one_game() {
    e2e::TempDir dir;
    e2e::write(dir.path / "x.mgx", recorded_game({{"Ann", 2}, {"Zoe", 3}}));
    for (std::size_t mib = 8; mib <= 256; ++mib) {
        if (run_within({"x.mgx"}, dir.path, mib, "2\n").output ==
            BANNER + renamed_line("x.mgx", "Ann_vs_Zoe.mgx") + test_support::PROMPT) {
            return mib;
        }
    }
    return std::nullopt;
}

// Show that workers that cannot have their header buffers leave every game
// renamed, as without a limit. Beside what one game at a time needs, the
// limits leave room for one worker's stack but not its buffer, and for one
// worker's stack and buffer and a second worker's stack alone: fewer workers
// start than the hardware threads ask for, so the room decides what they
// have, the same with 2 hardware threads as with 15.
TEST(WalkShortOfMemory, WorkersWithoutBuffersLeaveEveryGameRenamed) {
    const std::optional<std::size_t> one_game = least_mib_for_one_game();
    if (!one_game) {
        GTEST_SKIP() << "the tool names no game within 256 MiB here (sanitizer builds reserve more address space)";
    }
    const std::string players = "ABCDEFGHIJKLMN";
    // 12 MiB: one stack (8) but not two (16), nor a stack and a buffer (19).
    // 31 MiB: two stacks and a buffer (27) but not a third stack (35), nor a
    // second buffer (38).
    for (std::size_t room : {STACK_MIB + 4, 2 * STACK_MIB + HEADER_BUFFER_MIB + 4}) {
        SCOPED_TRACE(std::to_string(*one_game) + " + " + std::to_string(room) + " MiB");
        e2e::TempDir dir;
        std::string expected = BANNER;
        std::map<std::string, std::string> expected_entries;
        for (char first : players) {
            const std::string name = std::string(1, static_cast<char>(first - 'A' + 'a')) + ".mgx";
            const std::string renamed = std::string(1, first) + "nn_vs_Zoe.mgx";
            fixture::Bytes bytes = recorded_game({{std::string(1, first) + "nn", 2}, {"Zoe", 3}});
            e2e::write(dir.path / name, bytes);
            expected += renamed_line("./" + name, "./" + renamed);
            expected_entries[renamed] = std::string(bytes.begin(), bytes.end());
        }
        e2e::SpawnResult run = run_within({"./*"}, dir.path, *one_game + room);
        ASSERT_FALSE(run.timed_out);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.output, expected);
        EXPECT_EQ(entries_of(dir.path), expected_entries);
    }
}

// The limit on the address space under which games that cost far more than
// they need must still get the lines of single-file mode: 200,000 KiB.
constexpr std::size_t HOSTILE_LIMIT = std::size_t{200'000} << 10;
constexpr std::uint32_t CLAIMED = 64u << 20;

// Show that sixteen games that cost far more than a game needs, each of
// Ann against Bob (a first slot storing 9,000,004 bytes whose name reads
// "Ann"; a header length of 64 MiB over a hole), run in directory mode
// within 200,000 KiB of address space, end with status 0, and each game
// gets the line that single-file mode gives it within the same limit: no
// allocation ends the run, and what stopped workers held is there for the
// games' turns.
TEST(WalkShortOfMemory, HostileGamesGetTheLinesOfSingleFileMode) {
    const std::pair<const char*, void (*)(const fs::path&)> kinds[] = {
        {"a name stored with 9,000,004 bytes",
         [](const fs::path& path) { e2e::write(path, test_support::long_stored_name_game()); }},
        {"a header length of 64 MiB over a hole",
         [](const fs::path& path) { test_support::write_claimed_game(path, CLAIMED); }}};
    int kinds_run = 0;
    for (const auto& [what, write_game] : kinds) {
        SCOPED_TRACE(what);
        e2e::TempDir one;
        write_game(one.path / "x.mgx");
        const e2e::SpawnResult single = run_within_bytes({"x.mgx"}, one.path, HOSTILE_LIMIT, "2\n");
        const bool renames = single.output == BANNER + renamed_line("x.mgx", "Ann_vs_Bob.mgx") + test_support::PROMPT;
        if (!renames && single.output != BANNER + test_support::corrupt_line("x.mgx")) {
            continue;  // the tool cannot start within the limit here (sanitizer builds reserve more)
        }
        ++kinds_run;
        e2e::TempDir folder;
        std::string expected = BANNER;
        std::set<std::string> names;
        for (int i = 0; i < 16; ++i) {
            const std::string name = "g" + std::to_string(10 + i) + ".mgx";
            write_game(folder.path / name);
            const std::string renamed = "Ann_vs_Bob" + (i == 0 ? "" : "(" + std::to_string(i) + ")") + ".mgx";
            expected += renames ? renamed_line("./" + name, "./" + renamed) : test_support::corrupt_line("./" + name);
            names.insert(renames ? renamed : name);
        }
        const e2e::SpawnResult run = run_within_bytes({"./*"}, folder.path, HOSTILE_LIMIT);
        ASSERT_FALSE(run.timed_out);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.output, expected);
        EXPECT_EQ(test_support::entry_names(folder.path), names);
    }
    if (kinds_run == 0) {
        GTEST_SKIP() << "the tool cannot start within 200,000 KiB here (sanitizer builds reserve more address space)";
    }
}

// Whether the tool is built with the address sanitizer, as the tests are, by
// the same preset: its runtime tests memory through a pipe of its own, and
// where the run's threads hold every descriptor left it reports an error of
// its own.
constexpr bool UNDER_SANITIZERS = test_support::UNDER_ADDRESS_SANITIZER;

// A run of the tool with at most `descriptors` open.
e2e::SpawnResult run_with_descriptors(const std::vector<std::string>& args, const fs::path& dir,
                                      std::size_t descriptors, const std::string& input = "") {
    e2e::SpawnOptions options;
    options.args = args;
    options.cwd = dir;
    options.input = input;
    options.descriptor_limit = descriptors;
    return e2e::spawn_tool(options);
}

// Whether single-file mode renames one game with at most `descriptors` open.
bool single_file_renames_with(std::size_t descriptors) {
    e2e::TempDir dir;
    e2e::write(dir.path / "x.mgx", recorded_game({{"Una", 2}, {"Zoe", 3}}));
    run_with_descriptors({"x.mgx"}, dir.path, descriptors, "1\n");
    return fs::exists(dir.path / "Una_vs_Zoe.mgx");
}

// Show that with few descriptors to open games with, directory mode renames
// every game wherever one game at a time (single-file mode) can open one:
// a worker that lacks a descriptor hands its game back to its turn, and no
// game is called corrupt for it.
TEST(WalkShortOfDescriptors, RenamesWhereOneGameAtATimeCan) {
    if (e2e::tool_host() != e2e::Host::posix) {
        GTEST_SKIP() << "the limit on descriptors is the POSIX host's";
    }
    if (UNDER_SANITIZERS) {
        GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own, which these limits leave it none of";
    }
    int limits_renaming = 0;
    for (std::size_t descriptors : {4u, 5u, 6u, 8u, 12u, 16u, 24u}) {
        if (!single_file_renames_with(descriptors)) {
            continue;
        }
        ++limits_renaming;
        e2e::TempDir dir;
        for (int i = 0; i < 60; ++i) {
            e2e::write(dir.path / ("g" + std::to_string(100 + i) + ".mgx"),
                       recorded_game({{"Ann" + std::to_string(i), 2}, {"Bob", 3}}, 4000));
        }
        const e2e::SpawnResult run = run_with_descriptors({"./*"}, dir.path, descriptors);
        EXPECT_EQ(run.output.find(CORRUPT), std::string::npos) << descriptors << " descriptors:\n" << run.output;
        for (int i = 0; i < 60; ++i) {
            EXPECT_TRUE(fs::exists(dir.path / ("Ann" + std::to_string(i) + "_vs_Bob.mgx"))) << descriptors << ", " << i;
        }
    }
    EXPECT_GE(limits_renaming, 4) << "too few limits left room for one game at a time";
}

}  // namespace
