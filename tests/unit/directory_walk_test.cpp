// The directory walk with worker threads examining ahead: the same console
// bytes, the same renames and the same files as examining one recording at
// a time, whatever the number of workers.
#include "walk_folder.h"

#include <gtest/gtest.h>

namespace {

using walk_test::run_walk;
using walk_test::WalkResult;
namespace fs = std::filesystem;

struct WorkerCase {
    const char* name;
    std::size_t listed;
    unsigned hardware;
    unsigned expected;
};

// Show that the workers follow the hardware threads up to the cap, never
// outnumber the listed entries, and are at least one when the host cannot
// tell its threads.
TEST(ChooseWorkerCount, HardwareCapAndListing) {
    const WorkerCase cases[] = {
        {"one core", 300, 1, 1},
        {"two cores", 300, 2, 2},
        {"below the cap", 300, mgx::WORKER_CAP - 1, mgx::WORKER_CAP - 1},
        {"at the cap", 300, mgx::WORKER_CAP, mgx::WORKER_CAP},
        {"past the cap", 300, 64, mgx::WORKER_CAP},
        {"host cannot tell", 300, 0, 1},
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
        fs::create_directory(dir);
        walk_test::write_mixed_folder(dir, seed, 60);
        const std::map<std::string, std::string> before = walk_test::entries_of(dir);
        const WalkResult alone = run_walk(dir, 0);
        fs::remove_all(dir);
        // The mix must hold every outcome, or the comparison shows little.
        EXPECT_NE(alone.console.find("corrupt file("), std::string::npos);
        EXPECT_NE(alone.console.find("name too long\n"), std::string::npos);
        EXPECT_NE(alone.console.find("Ann_vs_Bob(1).mgx\n"), std::string::npos);
        const std::string prefix = dir.string() + "/";
        EXPECT_NE(alone.console.find(prefix + "Ann_vs_Bob.mgx->" + prefix), std::string::npos)
            << "an already named game";
        EXPECT_NE(alone.entries, before);
        for (unsigned workers : {1u, 2u, 3u, 8u, 100u}) {
            fs::create_directory(dir);
            walk_test::write_mixed_folder(dir, seed, 60);
            const WalkResult ahead = run_walk(dir, workers);
            fs::remove_all(dir);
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
        fs::create_directory(dir);
        for (unsigned i = 0; i < 12; ++i) {
            fixture::write_file((dir / ("g" + std::to_string(i) + ".mgx")).string(),
                                walk_test::game({{"Ann", 2}, {"Bob", 3}}, i));
        }
        run_walk(dir, workers);
        WalkResult again = run_walk(dir, workers);
        fs::remove_all(dir);
        return again;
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

}  // namespace
