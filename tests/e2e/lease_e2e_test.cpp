// Another program's read lease on a recorded game, against the real
// executable: the holder, a process of its own, gives the lease back when
// the kernel asks for it, at once or a while later, or never, and the tool's
// open for writing waits for it as a plain open does, in directory and in
// single-file mode. Under wine, whose server opens the file for the Windows
// program, an open for writing of a leased file (a plain fopen "r+b" among
// them) fails at once with a sharing violation, and the game is corrupt, as
// such a program finds it.
#include "games.h"
#include "harness.h"
#include "lease_break_time.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <optional>

#include <fcntl.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using e2e::BANNER;
using e2e::console;
using e2e::entry_names;
using Names = std::set<std::string>;
using test_support::PROMPT;
using test_support::recorded_game;
using test_support::renamed_line;

// How long the holder waits for the kernel to ask for its lease.
constexpr int HOLDER_PATIENCE_SECONDS = 60;

// A process that holds a read lease on one file and, once the kernel asks
// for it (an open for writing breaks it), gives it back `delay` later, or
// never without a delay. It tells its steps through a pipe, a byte each:
// the lease taken ('y', or 'n' when none can be had), asked for ('a'),
// given back ('g').
struct LeaseHolder {
    pid_t pid = -1;
    int steps = -1;        // the reading end of the pipe
    bool holding = false;  // the lease was taken

    LeaseHolder(const fs::path& path, std::optional<std::chrono::milliseconds> delay) {
        int pipe_ends[2];
        if (pipe(pipe_ends) != 0) {
            return;
        }
        // SIGIO, the kernel's request, is held back in the holder, which
        // waits for it.
        sigset_t io;
        sigemptyset(&io);
        sigaddset(&io, SIGIO);
        sigset_t previous;
        pthread_sigmask(SIG_BLOCK, &io, &previous);
        pid = fork();
        if (pid == 0) {
            hold(path, delay, io, pipe_ends[1]);
        }
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        close(pipe_ends[1]);
        steps = pipe_ends[0];
        holding = pid > 0 && next_step() == 'y';
    }
    ~LeaseHolder() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (steps >= 0) {
            close(steps);
        }
    }
    LeaseHolder(const LeaseHolder&) = delete;
    LeaseHolder& operator=(const LeaseHolder&) = delete;

    // The holder's next step, waiting for it; 0 when it has ended.
    char next_step() const {
        char step = 0;
        return read(steps, &step, 1) == 1 ? step : 0;
    }

    // In the holder's process: only calls that are safe after a fork.
    [[noreturn]] static void hold(const fs::path& path, std::optional<std::chrono::milliseconds> delay,
                                  const sigset_t& io, int tell) {
        const int fd = open(path.c_str(), O_RDONLY);
        const char taken = fd >= 0 && fcntl(fd, F_SETLEASE, F_RDLCK) == 0 ? 'y' : 'n';
        if (write(tell, &taken, 1) != 1 || taken != 'y') {
            _exit(2);
        }
        const timespec patience{HOLDER_PATIENCE_SECONDS, 0};
        if (sigtimedwait(&io, nullptr, &patience) != SIGIO || write(tell, "a", 1) != 1) {
            _exit(3);
        }
        while (!delay) {
            pause();
        }
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(*delay);
        const timespec wait{static_cast<time_t>(seconds.count()),
                            static_cast<long>(std::chrono::nanoseconds(*delay - seconds).count())};
        nanosleep(&wait, nullptr);
        const bool given = fcntl(fd, F_SETLEASE, F_UNLCK) == 0;
        _exit(given && write(tell, "g", 1) == 1 ? 0 : 4);
    }
};

struct LeaseCase {
    const char* label;
    std::optional<std::chrono::milliseconds> delay;  // from the kernel's request to the lease given back
    bool single_file;
};

// The kernel's time for a lease here, made short for the holders that never
// give theirs back.
constexpr int BREAK_SECONDS = 1;

// Show that a game whose read lease another program holds is waited for at
// its turn as a plain open for writing waits, and then renamed, in both
// modes: the holder is asked for the lease, and the run waits until it is
// given back, at once or 0.2 s later, or, from a holder that never gives it
// back, until the kernel takes it away (BREAK_SECONDS here); the game after
// it is renamed too. Under wine the game is corrupt at once, as a plain
// fopen there finds it, and the run goes on.
TEST(LeaseHeldByAnotherProgram, IsWaitedForAsAPlainOpenWaits) {
    const LeaseCase cases[] = {
        {"directory mode, given back at once", 0ms, false},
        {"directory mode, given back after 0.2 s", 200ms, false},
        {"directory mode, never given back", std::nullopt, false},
        {"single-file mode, given back at once", 0ms, true},
        {"single-file mode, given back after 0.2 s", 200ms, true},
        {"single-file mode, never given back", std::nullopt, true},
    };
    const test_support::ShortLeaseBreakTime break_time(BREAK_SECONDS);
    for (const LeaseCase& c : cases) {
        SCOPED_TRACE(c.label);
        if (!c.delay && !break_time.set) {
            std::printf(
                "%s: not tried, since only root may shorten the kernel's lease-break-time, which would "
                "be waited for\n",
                c.label);
            continue;
        }
        e2e::TempDir dir;
        e2e::write(dir.path / "a.mgx", recorded_game({{"Ann", 1}, {"Bob", 1}}));
        e2e::write(dir.path / "b.mgx", recorded_game({{"Cid", 1}, {"Dee", 1}}));
        LeaseHolder holder(dir.path / "a.mgx", c.delay);
        if (!holder.holding) {
            GTEST_SKIP() << "this file system gives no read lease here";
        }
        const auto start = std::chrono::steady_clock::now();
        e2e::RunResult run = e2e::run_tool({c.single_file ? "a.mgx" : "./*"}, dir.path, "1\n");
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(holder.next_step(), 'a') << "the holder was not asked for its lease";
        if (c.delay) {
            EXPECT_EQ(holder.next_step(), 'g') << "the holder did not give its lease back";
        }
        if (e2e::tool_host() == e2e::Host::windows) {
            EXPECT_EQ(run.output, console(BANNER + (c.single_file ? "a.mgx->corrupt file("
                                                                  : "./a.mgx->corrupt file(" +
                                                                        renamed_line("./b.mgx", "./Cid_vs_Dee.mgx"))));
            continue;
        }
        if (c.single_file) {
            EXPECT_EQ(run.output, console(BANNER + "a.mgx->Ann_vs_Bob.mgx\n" + PROMPT));
            EXPECT_EQ(entry_names(dir.path), (Names{"Ann_vs_Bob.mgx", "b.mgx"}));
        } else {
            EXPECT_EQ(run.output, console(BANNER + renamed_line("./a.mgx", "./Ann_vs_Bob.mgx") +
                                          renamed_line("./b.mgx", "./Cid_vs_Dee.mgx")));
            EXPECT_EQ(entry_names(dir.path), (Names{"Ann_vs_Bob.mgx", "Cid_vs_Dee.mgx"}));
        }
        // A lease given back at once leaves the run nothing to wait for.
        if (c.delay != 0ms) {
            const std::chrono::duration<double> waited = c.delay ? *c.delay : std::chrono::seconds(BREAK_SECONDS);
            EXPECT_GE(took.count(), waited.count() * 0.9) << "the run did not wait";
        }
    }
}

}  // namespace
