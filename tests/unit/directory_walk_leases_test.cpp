// The directory walk against another program's read lease on a file: one
// taken right before the file's check and never given back, and one held
// for the whole run and given back as soon as the kernel asks for it. The
// check's open waits for the lease as a plain open does, and either way the
// walk gives the console and the files of one game at a time.
#include "console_words.h"
#include "lease_break_time.h"
#include "test_host.h"
#include "walk_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>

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

// A read lease that another program takes on the file at `path` right
// before the file's open for writing, and never gives back: from then on
// the file cannot be opened for writing until the kernel takes the lease
// away, /proc/sys/fs/lease-break-time seconds after the open asked for it.
// Given back at its end.
struct LeaseTaker {
    std::string path;
    std::thread::id main_thread = std::this_thread::get_id();
    int lease = -1;          // -2: no lease to be had here
    bool by_worker = false;  // the open that met the lease was a worker's

    explicit LeaseTaker(std::string leased) : path(std::move(leased)) {}
    LeaseTaker(const LeaseTaker&) = delete;
    LeaseTaker& operator=(const LeaseTaker&) = delete;
    ~LeaseTaker() {
        if (lease >= 0) {
            fcntl(lease, F_SETLEASE, F_UNLCK);
            close(lease);
        }
    }
};

void take_lease_before_writing(LeaseTaker& taker, const char* path, platform::Access access) {
    if (std::string_view(path) != taker.path || access != platform::Access::read_write) {
        return;
    }
    if (taker.lease == -1) {
        taker.by_worker = std::this_thread::get_id() != taker.main_thread;
        taker.lease = open(path, O_RDONLY);
        if (taker.lease >= 0 && fcntl(taker.lease, F_SETLEASE, F_RDLCK) != 0) {
            close(taker.lease);
            taker.lease = -2;
        }
    }
}

struct LeasedWalk {
    WalkResult result;
    bool leased = false;
    bool by_worker = false;  // a worker's check met the lease
    double seconds = 0;
};

LeasedWalk walk_with_lease(const fs::path& dir, unsigned workers) {
    LeaseTaker taker((dir / "g5.mgx").string());
    test_support::TestHost host;
    host.before_open = [&taker](const char* path, platform::Access access) {
        take_lease_before_writing(taker, path, access);
    };
    const auto start = std::chrono::steady_clock::now();
    LeasedWalk walked{walk_test::walk_afresh(dir, workers, write_eight_games, host.services), taker.lease >= 0,
                      taker.by_worker};
    walked.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return walked;
}

// Show that a file whose lease is never given back (another program took
// it right before the file's check) is waited for as the kernel waits, and
// then renamed, as one at a time finds it; the kernel's time for the lease
// is made 1 second here.
TEST(DirectoryWalkPosix, ALeaseNeverGivenBackIsWaitedForAsTheKernelWaits) {
    const test_support::ShortLeaseBreakTime break_time(1);
    if (!break_time.set) {
        GTEST_SKIP() << "the kernel's lease-break-time can be set only by root; at its 45 seconds this would wait "
                        "that long";
    }
    fixture::TempDir root;
    const fs::path dir = root.path / "games";
    void (*previous)(int) = std::signal(SIGIO, SIG_IGN);  // the lease's break is signalled to this process
    const LeasedWalk alone = walk_with_lease(dir, 0);
    const LeasedWalk ahead = alone.leased ? walk_with_lease(dir, 4) : LeasedWalk{};
    std::signal(SIGIO, previous);
    if (!alone.leased) {
        GTEST_SKIP() << "this file system gives no read lease here";
    }
    EXPECT_TRUE(ahead.by_worker) << "no worker's check met the lease";
    EXPECT_NE(alone.result.console.find(
                  test_support::renamed_line(dir.string() + "/g5.mgx", dir.string() + "/Ann_vs_Bob5.mgx")),
              std::string::npos)
        << alone.result.console;
    EXPECT_GE(alone.seconds, 0.9) << "the open did not wait for the lease";
    EXPECT_GE(ahead.seconds, 0.9) << "the open did not wait for the lease";
    EXPECT_EQ(ahead.result.console, alone.result.console);
    EXPECT_EQ(ahead.result.entries, alone.result.entries);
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

// Show that the holder of a read lease is asked for it only by the one open
// for writing that one game at a time makes, the game's check (at most the
// check window early, DirectoryWalkWatch.NoCheckComesMoreThanTheWindowEarly);
// that open waits until the holder has given the lease up, at once, and the
// game is renamed, as one at a time renames it.
TEST(DirectoryWalkPosix, ALeaseIsBrokenOnlyByTheOneOpenForWriting) {
    fixture::TempDir root;
    const fs::path dir = root.path / "games";
    auto walk_leased = [&dir](unsigned workers) {
        fs::create_directory(dir);
        write_eight_games(dir);
        held_lease = open((dir / "g6.mgx").c_str(), O_RDONLY);
        const bool leased = held_lease >= 0 && fcntl(held_lease, F_SETLEASE, F_RDLCK) == 0;
        if (leased) {
            test_support::signal_lease_break_here(held_lease);
        }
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
    EXPECT_NE(
        alone.console.find(test_support::renamed_line(dir.string() + "/g6.mgx", dir.string() + "/Ann_vs_Bob6.mgx")),
        std::string::npos)
        << alone.console;
    EXPECT_GT(lease_breaks.load(), 0) << "the holder was never asked for its lease";
    EXPECT_EQ(ahead.console, alone.console);
    EXPECT_EQ(ahead.entries, alone.entries);
    EXPECT_EQ(ahead_breaks, std::optional<int>(0)) << "the holder was asked for its lease before the open for writing";
}

}  // namespace
