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
#include "spawn.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>

#include <fcntl.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <sys/stat.h>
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
// never without a delay. Where `fifo_in_place` says so, it first puts a
// FIFO in the file's place, the file removed, as another program may while
// an open waits for the lease. It tells its steps through a pipe, a byte
// each: the lease taken ('y', or 'n' when none can be had), asked for ('a'),
// the FIFO put in place ('f'), the lease given back ('g').
struct LeaseHolder {
    pid_t pid = -1;
    int steps = -1;        // the reading end of the pipe
    bool holding = false;  // the lease was taken

    LeaseHolder(const fs::path& path, std::optional<std::chrono::milliseconds> delay, bool fifo_in_place = false) {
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
            hold(path, delay, fifo_in_place, io, pipe_ends[1]);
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
                                  bool fifo_in_place, const sigset_t& io, int tell) {
        const int fd = open(path.c_str(), O_RDONLY);
        const char taken = fd >= 0 && fcntl(fd, F_SETLEASE, F_RDLCK) == 0 ? 'y' : 'n';
        if (write(tell, &taken, 1) != 1 || taken != 'y') {
            _exit(2);
        }
        const timespec patience{HOLDER_PATIENCE_SECONDS, 0};
        if (sigtimedwait(&io, nullptr, &patience) != SIGIO || write(tell, "a", 1) != 1) {
            _exit(3);
        }
        if (fifo_in_place &&
            (unlink(path.c_str()) != 0 || mkfifo(path.c_str(), 0600) != 0 || write(tell, "f", 1) != 1)) {
            _exit(5);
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

// A game of the runs without /proc: the name it is listed under and its
// players, after whom it is named.
struct PlayedGame {
    const char* listed;
    const char* first;
    const char* second;
};

constexpr PlayedGame SIX_GAMES[] = {
    {"a.mgx", "Ann", "Bob"}, {"b.mgx", "Cid", "Dee"}, {"c.mgx", "Eve", "Fay"},
    {"d.mgx", "Gus", "Hal"}, {"e.mgx", "Ivy", "Jon"}, {"f.mgx", "Kim", "Lea"},
};

// Why a run `without_proc` tells nothing, where it does not: no such
// namespace could be made, or the tool could not start in it.
std::optional<std::string> why_nothing_ran(const e2e::SpawnResult& run) {
    if (run.status == e2e::NO_MOUNT_NAMESPACE_STATUS && run.output.empty()) {
        return "no mount namespace can be made here: it takes root";
    }
    if (run.output.rfind(console(BANNER), 0) != 0) {
        return "the tool does not start without /proc here; it wrote: " + run.output;
    }
    return std::nullopt;
}

// Show that a lease is waited for where the tool has no /proc (a chroot,
// or a container that mounts none): in a mount namespace whose /proc is an
// empty tmpfs, six games of which two hold read leases given back 0.2 s
// after the kernel asks for them are all renamed, in directory mode and in
// single-file mode, as a plain open there renames them.
TEST(LeaseHeldByAnotherProgram, IsWaitedForWithoutProc) {
    if (e2e::tool_host() == e2e::Host::windows) {
        GTEST_SKIP() << "the open that waits for a lease is the POSIX host's";
    }
    for (const bool single_file : {false, true}) {
        SCOPED_TRACE(single_file ? "single-file mode" : "directory mode");
        e2e::TempDir dir;
        Names named;
        for (const PlayedGame& game : SIX_GAMES) {
            e2e::write(dir.path / game.listed, recorded_game({{game.first, 1}, {game.second, 1}}));
            named.insert(std::string(game.first) + "_vs_" + game.second + ".mgx");
        }
        const LeaseHolder b_holder(dir.path / "b.mgx", 200ms);
        const LeaseHolder e_holder(dir.path / "e.mgx", 200ms);
        if (!b_holder.holding || !e_holder.holding) {
            GTEST_SKIP() << "this file system gives no read lease here";
        }
        e2e::SpawnOptions options;
        options.cwd = dir.path;
        options.without_proc = true;
        std::string output;
        std::string expected;
        if (single_file) {
            options.input = "1\n";
            for (const PlayedGame& game : SIX_GAMES) {
                options.args = {game.listed};
                const e2e::SpawnResult run = e2e::spawn_tool(options);
                if (const std::optional<std::string> why = why_nothing_ran(run)) {
                    GTEST_SKIP() << *why;
                }
                output += run.output;
                expected += BANNER + game.listed + "->" + game.first + "_vs_" + game.second + ".mgx\n" + PROMPT;
            }
        } else {
            options.args = {"./*"};
            const e2e::SpawnResult run = e2e::spawn_tool(options);
            if (const std::optional<std::string> why = why_nothing_ran(run)) {
                GTEST_SKIP() << *why;
            }
            output = run.output;
            expected = BANNER;
            for (const PlayedGame& game : SIX_GAMES) {
                expected += renamed_line(std::string("./") + game.listed,
                                         std::string("./") + game.first + "_vs_" + game.second + ".mgx");
            }
        }
        EXPECT_EQ(output, expected);
        EXPECT_EQ(entry_names(dir.path), named);
        for (const LeaseHolder* holder : {&b_holder, &e_holder}) {
            EXPECT_EQ(holder->next_step(), 'a') << "the holder was not asked for its lease";
            EXPECT_EQ(holder->next_step(), 'g') << "the holder did not give its lease back";
        }
    }
}

// Whether a watch on a folder (IN_CREATE and IN_OPEN) saw the entry `name`
// opened after an entry of that name was created; reads what it saw.
bool opened_after_created(int watch, const std::string& name) {
    alignas(inotify_event) char buffer[64 * 1024];
    bool created = false;
    bool opened = false;
    for (ssize_t got = 0; (got = read(watch, buffer, sizeof buffer)) > 0;) {
        for (ssize_t at = 0; at < got;) {
            inotify_event event{};
            std::memcpy(&event, buffer + at, sizeof event);
            const char* event_name = buffer + at + sizeof event;
            at += static_cast<ssize_t>(sizeof event + event.len);
            if (event.len == 0 || name != std::string(event_name, strnlen(event_name, event.len))) {
                continue;
            }
            created = created || (event.mask & IN_CREATE) != 0;
            opened = opened || (created && (event.mask & IN_OPEN) != 0);
        }
    }
    return opened;
}

// Show that a FIFO that another program puts in a leased game's place
// while the tool waits for the lease is never opened (a writer waiting on
// it would be let go), in directory mode and in single-file mode: the game
// is corrupt, and the FIFO keeps its name.
TEST(LeaseHeldByAnotherProgram, AFifoPutInTheGamesPlaceMeanwhileIsNeverOpened) {
    if (e2e::tool_host() == e2e::Host::windows) {
        GTEST_SKIP() << "the open that waits for a lease is the POSIX host's";
    }
    for (const bool single_file : {false, true}) {
        SCOPED_TRACE(single_file ? "single-file mode" : "directory mode");
        e2e::TempDir dir;
        e2e::write(dir.path / "a.mgx", recorded_game({{"Ann", 1}, {"Bob", 1}}));
        e2e::write(dir.path / "b.mgx", recorded_game({{"Cid", 1}, {"Dee", 1}}));
        const LeaseHolder holder(dir.path / "a.mgx", 200ms, true);
        if (!holder.holding) {
            GTEST_SKIP() << "this file system gives no read lease here";
        }
        const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(inotify_add_watch(watch, dir.path.c_str(), IN_CREATE | IN_OPEN), 0);
        e2e::RunResult run = e2e::run_tool({single_file ? "a.mgx" : "./*"}, dir.path, "1\n");
        EXPECT_EQ(holder.next_step(), 'a') << "the holder was not asked for its lease";
        EXPECT_EQ(holder.next_step(), 'f') << "the holder put no FIFO in the game's place";
        EXPECT_EQ(holder.next_step(), 'g') << "the holder did not give its lease back";
        EXPECT_FALSE(opened_after_created(watch, "a.mgx")) << "the FIFO was opened";
        close(watch);
        if (single_file) {
            EXPECT_EQ(run.output, BANNER + "a.mgx->" + test_support::CORRUPT);
            EXPECT_EQ(entry_names(dir.path), (Names{"a.mgx", "b.mgx"}));
        } else {
            EXPECT_EQ(run.output,
                      BANNER + "./a.mgx->" + test_support::CORRUPT + renamed_line("./b.mgx", "./Cid_vs_Dee.mgx"));
            EXPECT_EQ(entry_names(dir.path), (Names{"a.mgx", "Cid_vs_Dee.mgx"}));
        }
        EXPECT_TRUE(fs::is_fifo(dir.path / "a.mgx"));
    }
}

}  // namespace
