// The directory walk with worker threads examining ahead: the same console
// bytes, the same renames and the same files as examining one recording at
// a time, whatever the number of workers.
#include "driver/read_ahead.h"

#include "console_words.h"
#include "test_host.h"
#include "walk_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace {

using test_support::corrupt_line;
using test_support::renamed_line;
using walk_test::run_walk;
using walk_test::walk_afresh;
using walk_test::WalkResult;
namespace fs = std::filesystem;

struct WorkerCase {
    const char* name;
    std::size_t listed;
    unsigned hardware;
    unsigned expected;
};

// Show that the workers follow the hardware threads between the floor and
// the cap, never outnumber the listed entries, and are the floor when the
// host cannot tell its threads.
TEST(ChooseWorkerCount, HardwareFloorCapAndListing) {
    const WorkerCase cases[] = {
        {"one core", 300, 1, mgx::WORKER_FLOOR},
        {"two cores", 300, 2, mgx::WORKER_FLOOR},
        {"at the floor", 300, mgx::WORKER_FLOOR, mgx::WORKER_FLOOR},
        {"above the floor", 300, mgx::WORKER_FLOOR + 1, mgx::WORKER_FLOOR + 1},
        {"below the cap", 300, mgx::WORKER_CAP - 1, mgx::WORKER_CAP - 1},
        {"at the cap", 300, mgx::WORKER_CAP, mgx::WORKER_CAP},
        {"past the cap", 300, 64, mgx::WORKER_CAP},
        {"host cannot tell", 300, 0, mgx::WORKER_FLOOR},
        {"one entry", 1, 16, 1},
        {"three entries", 3, 16, 3},
        {"no entry", 0, 16, 1},
    };
    for (const WorkerCase& c : cases) {
        EXPECT_EQ(mgx::choose_worker_count(c.listed, c.hardware), c.expected) << c.name;
    }
}

// Show that the walk gives byte for byte the console, the names on disk and
// the file contents of one-at-a-time processing, for one worker, a few, and
// more workers than entries, over folders that mix every kind of entry.
TEST(DirectoryWalkDifferential, SameConsoleAndFilesForEveryWorkerCount) {
    fixture::TempDir root;
    const fs::path dir = root.path / "games";
    for (std::uint32_t seed : {1u, 2u, 3u}) {
        std::map<std::string, std::string> before;
        const WalkResult alone = walk_afresh(dir, 0, [seed, &before](const fs::path& games) {
            walk_test::write_mixed_folder(games, seed, 60);
            before = test_support::entries_of(games);
        });
        // The mix must hold every outcome, or the comparison shows little.
        EXPECT_NE(alone.console.find(test_support::CORRUPT), std::string::npos);
        EXPECT_NE(alone.console.find(test_support::TOO_LONG), std::string::npos);
        EXPECT_NE(alone.console.find("Ann_vs_Bob(1).mgx\n"), std::string::npos);
        const std::string prefix = dir.string() + "/";
        EXPECT_NE(alone.console.find(test_support::silent_line(prefix + "Ann_vs_Bob.mgx") + prefix), std::string::npos)
            << "an already named game";
        EXPECT_NE(alone.entries, before);
        for (unsigned workers : {1u, 2u, 3u, 8u, 100u}) {
            const WalkResult ahead = walk_afresh(
                dir, workers, [seed](const fs::path& games) { walk_test::write_mixed_folder(games, seed, 60); });
            EXPECT_EQ(ahead.console, alone.console) << "seed " << seed << ", " << workers << " workers";
            EXPECT_EQ(ahead.entries, alone.entries) << "seed " << seed << ", " << workers << " workers";
        }
    }
}

// Show that a second walk over a folder that the first one renamed, where
// every numbered game moves on to a name freed or found free in the same
// run, gives the console and the files of one-at-a-time processing.
TEST(DirectoryWalkDifferential, SecondWalkOverARenamedFolder) {
    fixture::TempDir root;
    const fs::path dir = root.path / "games";
    auto walk_twice = [&dir](unsigned workers) {
        return walk_afresh(dir, workers, [workers](const fs::path& games) {
            for (unsigned i = 0; i < 12; ++i) {
                fixture::write_file((games / ("g" + std::to_string(i) + ".mgx")).string(),
                                    test_support::recorded_game({{"Ann", 2}, {"Bob", 3}}, i));
            }
            run_walk(games, workers);  // the first walk; the second is the one compared
        });
    };
    const WalkResult alone = walk_twice(0);
    EXPECT_NE(alone.console.find("Ann_vs_Bob(1).mgx->"), std::string::npos);
    EXPECT_EQ(alone.entries.size(), 12u);
    for (unsigned workers : {1u, 4u}) {
        const WalkResult ahead = walk_twice(workers);
        EXPECT_EQ(ahead.console, alone.console) << workers << " workers";
        EXPECT_EQ(ahead.entries, alone.entries) << workers << " workers";
    }
}

// The games a.mgx to f.mgx of the walks short of memory or of descriptors
// for c.mgx: each of Ann<letter> against Bob.
const char* const GAMES_A_TO_F[] = {"a", "b", "c", "d", "e", "f"};

void write_games_a_to_f(const fs::path& games) {
    for (const char* name : GAMES_A_TO_F) {
        fixture::write_file((games / (std::string(name) + ".mgx")).string(),
                            test_support::recorded_game({{std::string("Ann") + name, 2}, {"Bob", 3}}, 1));
    }
}

// The console of a walk over those games in the folder of prefix `p`: each
// renamed after its players, but for c.mgx, whose line is `c_line`.
std::string console_of_games_a_to_f(const std::string& p, const std::string& c_line) {
    std::string console;
    for (const char* name : GAMES_A_TO_F) {
        console +=
            std::string(name) == "c" ? c_line : renamed_line(p + name + ".mgx", p + "Ann" + name + "_vs_Bob.mgx");
    }
    return console;
}

// zlib's memory, failing for one file: the file that the calling thread
// opened last, named `name` in its folder, for its first `failures`
// inflations. zlib hands it to its functions as their opaque pointer.
struct FailingForOneFile {
    std::string name;
    int failures = 0;
    std::atomic<int> failed{0};
    std::mutex mutex;
    std::map<std::thread::id, std::string> opened;  // the path each thread opened last
};

bool opened_the_failing_file(FailingForOneFile& failing) {
    const std::lock_guard lock(failing.mutex);
    const std::string_view path = failing.opened[std::this_thread::get_id()];
    return path.ends_with(failing.name) && path.size() > failing.name.size() &&
           (path[path.size() - failing.name.size() - 1] == '/' || path[path.size() - failing.name.size() - 1] == '\\');
}

void* allocate_unless_failing(void* opaque, unsigned items, unsigned size) {
    auto& failing = *static_cast<FailingForOneFile*>(opaque);
    if (opened_the_failing_file(failing) && failing.failed.fetch_add(1) < failing.failures) {
        return nullptr;
    }
    return std::calloc(items, size);
}

void release(void*, void* address) { std::free(address); }

struct ShortOfMemory {
    WalkResult walked;
    int failed = 0;  // the allocations that failed or would have
};

// A host whose zlib cannot have memory for c.mgx, `failures` times: the
// worker's reading of it ahead, the worker's check of it, then the main
// thread's reading at its turn.
ShortOfMemory walk_short_of_memory(const fs::path& dir, unsigned workers, int failures) {
    FailingForOneFile failing;
    failing.name = "c.mgx";
    failing.failures = failures;
    test_support::TestHost host;
    host.before_open = [&failing](const char* path, platform::Access) {
        const std::lock_guard lock(failing.mutex);
        failing.opened[std::this_thread::get_id()] = path;
    };
    host.services.inflate_memory = {allocate_unless_failing, release, &failing};
    ShortOfMemory result;
    result.walked = walk_afresh(dir, workers, write_games_a_to_f, host.services);
    result.failed = failing.failed.load();
    return result;
}

// Show that zlib short of memory, for the worker that reads a game ahead and
// then for the main thread at the game's turn, still gives the game its
// line and its name: the workers give their memory back and the game is
// read again, as one at a time reads it. Where even that finds no memory,
// the game is corrupt, as single-file mode finds it.
TEST(DirectoryWalkShortOfMemory, TheMainThreadShortOfMemoryStillWritesEveryLine) {
    fixture::TempDir root;
    const fs::path dir = root.path / "games";
    const std::string p = dir.string() + "/";
    const std::string expected = console_of_games_a_to_f(p, renamed_line(p + "c.mgx", p + "Annc_vs_Bob.mgx"));
    EXPECT_EQ(walk_short_of_memory(dir, 0, 0).walked.console, expected) << "no failure, no worker";
    EXPECT_EQ(walk_short_of_memory(dir, 1, 2).walked.console, expected) << "the worker short of memory";
    const ShortOfMemory both = walk_short_of_memory(dir, 2, 3);
    EXPECT_GT(both.failed, 3) << "the main thread read the file once more, after the three failures";
    EXPECT_EQ(both.walked.console, expected) << "the worker and then the main thread short of memory";
    EXPECT_EQ(walk_short_of_memory(dir, 2, 1000).walked.console, console_of_games_a_to_f(p, corrupt_line(p + "c.mgx")))
        << "no memory at all for c.mgx";
}

struct RoomCase {
    const char* name;
    unsigned workers;
    bool without_watch;
};

// Show that a game whose opens at its turn lack descriptors is opened again
// once for each step of room that the run makes (the workers stopped, then
// the watch given up), and not once more: short as many times as room is
// made, it is renamed like every other game; short once more, it is
// corrupt, as one game at a time finds it. The workers' own opens of it
// are short too, so that its turn examines it.
TEST(DirectoryWalkShortOfDescriptors, TheTurnOpensAgainForEachStepOfRoom) {
    fixture::TempDir root;
    const fs::path dir = root.path / "games";
    const std::string p = dir.string() + "/";
    const std::thread::id main_thread = std::this_thread::get_id();
    const RoomCase cases[] = {{"no_worker_no_watch", 0, true},
                              {"no_worker", 0, false},
                              {"workers_no_watch", 3, true},
                              {"workers_and_watch", 3, false}};
    for (const RoomCase& c : cases) {
        test_support::TestHost host;
        host.without_watch = c.without_watch;
        fs::create_directory(dir);
        const bool watched = host.operations.watch_directory(p) != nullptr;  // not every host gives one
        fs::remove_all(dir);
        const int room_steps = (c.workers > 0 ? 1 : 0) + (watched ? 1 : 0);
        for (const int shortfalls : {room_steps, room_steps + 1}) {
            std::atomic<int> turn_opens{0};
            host.fail_open = [&](const char* path, platform::Access) -> std::optional<platform::OpenFailure> {
                if (fs::path(path).filename() != "c.mgx" ||
                    (std::this_thread::get_id() == main_thread && turn_opens.fetch_add(1) >= shortfalls)) {
                    return std::nullopt;
                }
                return platform::OpenFailure::short_of_resources;
            };
            const WalkResult walked = walk_afresh(dir, c.workers, write_games_a_to_f, host.services);
            const bool renamed = shortfalls == room_steps;
            EXPECT_EQ(walked.console,
                      console_of_games_a_to_f(
                          p, renamed ? renamed_line(p + "c.mgx", p + "Annc_vs_Bob.mgx") : corrupt_line(p + "c.mgx")))
                << c.name << ", short " << shortfalls << " times";
            EXPECT_EQ(turn_opens.load(), room_steps + 1) << c.name << ", short " << shortfalls << " times";
        }
    }
}

// Show that once the run has given its watch up for descriptors, it trusts
// nothing that it learnt: a name that another program frees after that is
// found free by the next game, as one game at a time finds it. c.mgx's opens
// lack descriptors until the run has made every step of room it can (its
// workers stopped, then its watch given up).
TEST(DirectoryWalkShortOfDescriptors, AfterTheWatchIsGivenUpAFreedNameIsFoundFree) {
    fixture::TempDir root;
    const fs::path dir = root.path / "games";
    const std::string p = dir.string() + "/";
    const auto write_folder = [&p](const fs::path&) {
        fixture::write_file(p + "Ann_vs_Bob.mgx", test_support::recorded_game({{"Ann", 2}, {"Bob", 3}}, 0));
        fixture::write_file(p + "a.mgx", test_support::recorded_game({{"Ann", 2}, {"Bob", 3}}, 1));
        fixture::write_file(p + "c.mgx", test_support::recorded_game({{"Cid", 2}, {"Dee", 3}}, 2));
        fixture::write_file(p + "d.mgx", test_support::recorded_game({{"Eve", 2}, {"Fay", 3}}, 3));
        fixture::write_file(p + "z.mgx", test_support::recorded_game({{"Ann", 2}, {"Bob", 3}}, 4));
    };
    const std::thread::id main_thread = std::this_thread::get_id();
    for (unsigned workers : {0u, 3u}) {
        test_support::TestHost host;
        fs::create_directory(dir);
        const bool watched = host.operations.watch_directory(p) != nullptr;  // not every host gives one
        fs::remove_all(dir);
        if (!watched) {
            GTEST_SKIP() << "this host gives no watch to give up";
        }
        const int room_steps = workers > 0 ? 2 : 1;
        std::atomic<int> turn_opens{0};
        host.fail_open = [&](const char* path, platform::Access) -> std::optional<platform::OpenFailure> {
            if (fs::path(path).filename() != "c.mgx" ||
                (std::this_thread::get_id() == main_thread && turn_opens.fetch_add(1) >= room_steps)) {
                return std::nullopt;
            }
            return platform::OpenFailure::short_of_resources;
        };
        host.before_rename = [&p](const char* from, const char*) {
            if (std::string_view(from).ends_with("/d.mgx")) {
                fs::remove(p + "Ann_vs_Bob.mgx");
            }
        };
        const WalkResult walked = walk_afresh(dir, workers, write_folder, host.services);
        EXPECT_EQ(walked.console, p + "Ann_vs_Bob.mgx->" + renamed_line(p + "a.mgx", p + "Ann_vs_Bob(1).mgx") +
                                      renamed_line(p + "c.mgx", p + "Cid_vs_Dee.mgx") +
                                      renamed_line(p + "d.mgx", p + "Eve_vs_Fay.mgx") +
                                      renamed_line(p + "z.mgx", p + "Ann_vs_Bob.mgx"))
            << workers << " workers";
        EXPECT_EQ(turn_opens.load(), room_steps + 1) << workers << " workers";
    }
}

// Show that a name that another program frees while the run goes on is
// found free by the next search, as one game at a time finds it: the run
// learnt that Ann_vs_Bob.mgx was taken when a.mgx took Ann_vs_Bob(1).mgx,
// and the other program removed it after that, among the games that follow
// before b.mgx's turn.
TEST(DirectoryWalkOtherPrograms, ANameFreedByAnotherProgramIsFoundFree) {
    fixture::TempDir root;
    const fs::path dir = root.path / "games";
    const std::string p = dir.string() + "/";
    const auto write_folder = [&p](const fs::path&) {
        fixture::write_file(p + "Ann_vs_Bob.mgx", test_support::recorded_game({{"Ann", 2}, {"Bob", 3}}, 0));
        fixture::write_file(p + "a.mgx", test_support::recorded_game({{"Ann", 2}, {"Bob", 3}}, 1));
        fixture::write_file(p + "b.mgx", test_support::recorded_game({{"Ann", 2}, {"Bob", 3}}, 2));
        for (int i = 0; i < 40; ++i) {  // listed between a.mgx and b.mgx
            fixture::write_file(p + "a" + std::to_string(10 + i) + ".mgx",
                                test_support::recorded_game({{"Cid" + std::to_string(i), 2}, {"Dee", 3}}, 3));
        }
    };
    // The name freed by a removal, or by a rename that takes the entry to
    // another name of the folder.
    const std::vector<std::pair<const char*, std::function<void()>>> frees{
        {"removed", [&p] { fs::remove(p + "Ann_vs_Bob.mgx"); }},
        {"renamed away", [&p] { fs::rename(p + "Ann_vs_Bob.mgx", p + "kept.txt"); }}};
    for (const auto& [how, free_name] : frees) {
        for (unsigned workers : {0u, 3u}) {
            test_support::TestHost host;
            bool freed = false;
            host.before_rename = [&, &free_name = free_name](const char* from, const char*) {
                if (!freed && std::string_view(from).ends_with("/a30.mgx")) {
                    freed = true;
                    free_name();
                }
            };
            const WalkResult walked = walk_afresh(dir, workers, write_folder, host.services);
            EXPECT_NE(walked.console.find(renamed_line(p + "a.mgx", p + "Ann_vs_Bob(1).mgx")), std::string::npos)
                << how << ", " << workers;
            EXPECT_NE(walked.console.find(renamed_line(p + "b.mgx", p + "Ann_vs_Bob.mgx")), std::string::npos)
                << how << ", " << workers;
            EXPECT_EQ(walked.entries.count("Ann_vs_Bob.mgx"), 1u) << how << ", " << workers;
            EXPECT_EQ(walked.entries.count("Ann_vs_Bob(2).mgx"), 0u) << how << ", " << workers;
        }
    }
}

// Show, on every host, that a game rewritten in place after a worker read
// it, with other players, the same size and its modification time put back
// (as a copy that keeps times makes it, and as exFAT and Windows' FAT keep
// no other time), is named after its new players at its turn, as one game
// at a time names it: with a watch, which reports the write; without one,
// where its turn compares the bytes, not the times.
TEST(DirectoryWalkOtherPrograms, ARewriteKeepingSizeAndTimeIsSeen) {
    fixture::TempDir root;
    const fs::path dir = root.path / "games";
    const std::string p = dir.string() + "/";
    fixture::Bytes before = test_support::recorded_game({{"Ann", 2}, {"Bob", 3}}, 1);
    fixture::Bytes after = test_support::recorded_game({{"Zed", 2}, {"Yul", 3}}, 1);
    const std::size_t size = std::max(before.size(), after.size());
    before.resize(size, 0x5A);
    after.resize(size, 0x5A);
    for (bool watched : {true, false}) {
        fs::create_directory(dir);
        fixture::write_file(p + "a.mgx", test_support::recorded_game({{"Cid", 2}, {"Dee", 3}}, 2));
        fixture::write_file(p + "b.mgx", before);
        const fs::file_time_type kept = fs::last_write_time(dir / "b.mgx");
        std::atomic<bool> b_opened{false};
        bool b_read_first = false;
        test_support::TestHost host;
        host.without_watch = !watched;
        host.before_open = [&](const char* path, platform::Access) {
            if (std::string_view(path).ends_with("b.mgx")) {
                b_opened.store(true);
            }
        };
        host.before_rename = [&](const char* from, const char*) {
            if (!std::string_view(from).ends_with("a.mgx")) {
                return;
            }
            for (int waited = 0; waited < 100 && !b_opened.load(); ++waited) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            b_read_first = b_opened.load();
            fixture::write_file(p + "b.mgx", after);
            fs::last_write_time(dir / "b.mgx", kept);
            // A watch that reports a moment after the change (Windows') has
            // reported it before b.mgx's turn.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        };
        const WalkResult walked = run_walk(dir, 1, host.services);
        EXPECT_TRUE(b_read_first) << "b.mgx was not read by the worker before the rewrite";
        EXPECT_EQ(fs::last_write_time(dir / "Zed_vs_Yul.mgx"), kept) << "the rewrite did not keep the time";
        EXPECT_EQ(walked.console, p + "a.mgx->" + p + "Cid_vs_Dee.mgx\n" + p + "b.mgx->" + p + "Zed_vs_Yul.mgx\n")
            << (watched ? "with a watch" : "without a watch");
        fs::remove_all(dir);
    }
}

// A fault of the host, and each game's line under it after "->".
struct HostFault {
    const char* name;
    void (*set)(test_support::TestHost& host);
    const char* line_end;  // what follows "->" on every game's line; nullptr: no line at all
};

// Show that the host's faults that a run meets through its record of
// operations give every game the line that one game at a time gives it,
// with workers as without: a read that fails gives a corrupt game, a read
// that stops after the prefix a game whose header holds no player table,
// and a listing that cannot start no line at all, renaming nothing.
TEST(DirectoryWalkHostFaults, GiveEachGameTheLineOfOneAtATime) {
    const std::vector<HostFault> faults{
        {"every read fails", [](test_support::TestHost& host) { host.cut_read = [](std::size_t) { return 0; }; },
         "corrupt file("},
        {"reads stop after the prefix",
         [](test_support::TestHost& host) {
             host.cut_read = [](std::size_t asked) { return std::min<std::size_t>(asked, 8); };
         },
         ""},
        {"the listing fails", [](test_support::TestHost& host) { host.fail_listing = true; }, nullptr}};
    fixture::TempDir root;
    const fs::path dir = root.path / "games";
    const std::string p = dir.string() + "/";
    const auto write_folder = [&p](const fs::path&) {
        for (const char* name : {"a.mgx", "b.mgx", "c.mgx"}) {
            fixture::write_file(p + name, test_support::recorded_game({{"Ann", 2}, {"Bob", 3}}, 1));
        }
    };
    for (const HostFault& fault : faults) {
        std::string expected;
        for (const char* name : {"a.mgx", "b.mgx", "c.mgx"}) {
            expected += fault.line_end ? p + name + "->" + fault.line_end : "";
        }
        for (unsigned workers : {0u, 3u}) {
            test_support::TestHost host;
            fault.set(host);
            const WalkResult walked = walk_afresh(dir, workers, write_folder, host.services);
            EXPECT_EQ(walked.console, expected) << fault.name << ", " << workers << " workers";
            EXPECT_EQ(walked.entries.size(), 3u) << fault.name << ", " << workers << " workers";
            EXPECT_EQ(walked.entries.count("Ann_vs_Bob.mgx"), 0u) << fault.name << ", " << workers << " workers";
        }
    }
}

// Show, on every host, that games rewritten in place after the workers
// examined them, before their turns, are named after their new players, as
// one game at a time names them: with a watch, which reports the writes
// (the change is given a moment to be reported before the turns go on, as
// Windows reports it a moment late); without one, as no early check then
// stands.
TEST(DirectoryWalkOtherPrograms, GamesRewrittenAfterTheirCheckAreSeen) {
    fixture::TempDir root;
    const fs::path dir = root.path / "games";
    const std::string p = dir.string() + "/";
    const auto name_of = [](unsigned i) { return "g" + std::to_string(10 + i) + ".mgx"; };
    const auto write_folder = [&name_of](const fs::path& games) {
        for (unsigned i = 0; i < 12; ++i) {
            fixture::write_file((games / name_of(i)).string(),
                                test_support::recorded_game({{"Ann", 2}, {"Bob", 3}}, i));
        }
    };
    const std::thread::id main_thread = std::this_thread::get_id();
    for (bool watched : {true, false}) {
        for (unsigned workers : {0u, 4u}) {
            std::atomic<unsigned> examined{0};
            bool rewritten = false;
            bool examined_first = false;  // with workers: games 4 to 7 were examined when the rewrite began
            test_support::TestHost host;
            host.without_watch = !watched;
            host.before_open = [&](const char* path, platform::Access) {
                const std::string_view opened(path);
                for (unsigned i = 4; i <= 7; ++i) {
                    if (std::this_thread::get_id() != main_thread && opened.ends_with(name_of(i))) {
                        examined.fetch_add(1);
                    }
                }
            };
            host.before_rename = [&](const char* from, const char*) {
                if (rewritten || !std::string_view(from).ends_with(name_of(3))) {
                    return;
                }
                rewritten = true;
                for (int waited = 0; workers > 0 && waited < 100 && examined.load() < 4; ++waited) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
                examined_first = workers == 0 || examined.load() >= 4;
                for (unsigned i = 4; i <= 7; ++i) {
                    // The same file, opened for writing and written over.
                    const fixture::Bytes fresh =
                        test_support::recorded_game({{"Zed", 2}, {"Yul" + std::to_string(i), 3}}, i);
                    std::ofstream(p + name_of(i), std::ios::binary | std::ios::in | std::ios::out)
                        .write(reinterpret_cast<const char*>(fresh.data()), static_cast<std::streamsize>(fresh.size()));
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            };
            const WalkResult walked = walk_afresh(dir, workers, write_folder, host.services);
            const std::string how = std::to_string(workers) + (watched ? " workers, a watch" : " workers, no watch");
            EXPECT_TRUE(examined_first) << "games 4 to 7 were not examined before the rewrite, " << how;
            for (unsigned i = 4; i <= 7; ++i) {
                EXPECT_NE(
                    walked.console.find(renamed_line(p + name_of(i), p + "Zed_vs_Yul" + std::to_string(i) + ".mgx")),
                    std::string::npos)
                    << how << ", game " << i << ":\n"
                    << walked.console;
            }
        }
    }
}

}  // namespace
