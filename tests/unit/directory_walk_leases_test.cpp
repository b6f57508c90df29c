// The directory walk against another program's read lease on a file: one
// taken after a worker read the file ahead, and one held for the whole run
// and given up as soon as the kernel asks for it. Either way the walk gives
// the console and the files of one game at a time.
#include "console_words.h"
#include "test_host.h"
#include "walk_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <optional>
#include <string_view>
#include <tuple>

#include <fcntl.h>
#include <unistd.h>

namespace {

using walk_test::run_walk;
using walk_test::WalkResult;
namespace fs = std::filesystem;

// Eight games g0.mgx to g7.mgx in `dir`, each of its own players.
void write_eight_games(const fs::path& dir) {
    for (unsigned i = 0; i < 8; ++i) {
        fixture::write_file((dir / ("g" + std::to_string(i) + ".mgx")).string(),
                            test_support::recorded_game({{"Ann", 2}, {"Bob" + std::to_string(i), 3}}, i));
    }
}

// A read lease that another program takes on one file after a worker has
// read it, right before the file's turn: from then on the file cannot be
// opened for writing without waiting for the lease's holder.
fs::path leased_path;
int lease = -1;
bool lease_read_ahead = false;

void take_lease_at_turn(const char* path, platform::Access access) {
    if (std::string_view(path) != leased_path.string()) {
        return;
    }
    if (access == platform::Access::read_ahead) {
        lease_read_ahead = true;
        return;
    }
    if (lease < 0) {
        lease = open(path, O_RDONLY);
        if (lease >= 0 && fcntl(lease, F_SETLEASE, F_RDLCK) != 0) {
            close(lease);
            lease = -2;  // no lease to be had here
        }
    }
}

void release_lease() {
    if (lease >= 0) {
        fcntl(lease, F_SETLEASE, F_UNLCK);
        close(lease);
    }
    lease = -1;
}

WalkResult walk_with_lease(const fs::path& dir, unsigned workers) {
    leased_path = dir / "g5.mgx";
    lease_read_ahead = false;
    test_support::TestHost host;
    host.before_open = take_lease_at_turn;
    WalkResult result = walk_test::walk_afresh(dir, workers, write_eight_games, host.services);
    release_lease();
    return result;
}

// Show that a file that can no longer be opened as the reading opens it
// when its turn comes (another program took a lease on it after a worker
// had read it) is the corrupt file that one at a time finds, not the game
// that the worker read.
TEST(DirectoryWalkPosix, FileLockedAfterItsReadAheadIsAsOneAtATime) {
    fixture::TempDir root;
    const fs::path dir = root.path / "games";
    void (*previous)(int) = std::signal(SIGIO, SIG_IGN);  // the lease's break is signalled to this process
    const WalkResult alone = walk_with_lease(dir, 0);
    if (alone.console.find(test_support::corrupt_line("/g5.mgx")) == std::string::npos) {
        std::signal(SIGIO, previous);
        GTEST_SKIP() << "this file system gives no read lease here:\n" << alone.console;
    }
    const WalkResult ahead = walk_with_lease(dir, 4);
    std::signal(SIGIO, previous);
    EXPECT_TRUE(lease_read_ahead) << "no worker read the file ahead";
    EXPECT_EQ(ahead.console, alone.console);
    EXPECT_EQ(ahead.entries, alone.entries);
}

// A read lease that another program holds on one file for the whole run,
// as a file server holds one for its clients, given up at once when the
// kernel asks for it (an open for writing breaks it).
int held_lease = -1;
std::atomic<int> lease_breaks{0};

void give_up_the_lease(int) {
    lease_breaks.fetch_add(1);
    fcntl(held_lease, F_SETLEASE, F_UNLCK);
}

// Show that the reading ahead leaves a read lease alone, so that its holder
// is asked for it only at the file's turn, by the one open for writing that
// one game at a time makes; that open fails as the break begins, and the
// game is corrupt, as one at a time finds it, though the holder gives the
// lease up at once.
TEST(DirectoryWalkPosix, ALeaseIsBrokenOnlyAtItsFilesTurn) {
    fixture::TempDir root;
    const fs::path dir = root.path / "games";
    auto walk_leased = [&dir](unsigned workers) {
        fs::create_directory(dir);
        write_eight_games(dir);
        held_lease = open((dir / "g6.mgx").c_str(), O_RDONLY);
        const bool leased = held_lease >= 0 && fcntl(held_lease, F_SETLEASE, F_RDLCK) == 0;
        lease_breaks.store(0);
        std::optional<int> breaks_before_turn;
        test_support::TestHost host;
        host.before_open = [&](const char* path, platform::Access access) {
            if (access == platform::Access::read_write && std::string_view(path).ends_with("/g6.mgx")) {
                breaks_before_turn = lease_breaks.load();
            }
        };
        WalkResult walked = leased ? run_walk(dir, workers, host.services) : WalkResult{};
        close(held_lease);
        fs::remove_all(dir);
        return std::make_tuple(leased, walked, breaks_before_turn);
    };
    void (*previous)(int) = std::signal(SIGIO, give_up_the_lease);
    const auto [leased, alone, alone_breaks] = walk_leased(0);
    if (!leased) {
        std::signal(SIGIO, previous);
        GTEST_SKIP() << "this file system gives no read lease here";
    }
    const auto [leased_again, ahead, ahead_breaks] = walk_leased(4);
    std::signal(SIGIO, previous);
    EXPECT_NE(alone.console.find(test_support::corrupt_line("/g6.mgx")), std::string::npos) << alone.console;
    EXPECT_EQ(ahead.console, alone.console);
    EXPECT_EQ(ahead.entries, alone.entries);
    EXPECT_EQ(ahead_breaks, std::optional<int>(0)) << "the holder was asked for its lease before the file's turn";
}

}  // namespace
