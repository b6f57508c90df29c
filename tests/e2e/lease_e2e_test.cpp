// Another program's read lease on a recorded game, against the real
// executable: the holder, a process of its own, gives the lease back when
// the kernel asks for it, at once or a while later, and the game is renamed
// at its turn, since the tool's open for writing waits for the lease as a
// plain open does, in directory and in single-file mode. Under wine, whose
// server opens the file for the Windows program, an open for writing of a
// leased file (a plain fopen "r+b" among them) fails at once with a sharing
// violation, and the game is corrupt, as such a program finds it.
#include "games.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <ctime>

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

// A process that holds a read lease on one file and gives it back `delay`
// after the kernel asks for it (an open for writing breaks it), then ends
// with status 0; one never asked ends with 3 after HOLDER_PATIENCE_SECONDS.
struct LeaseHolder {
    pid_t pid = -1;
    bool holding = false;  // the lease was taken

    LeaseHolder(const fs::path& path, std::chrono::milliseconds delay) {
        int ready[2];
        if (pipe(ready) != 0) {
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
            close(ready[0]);
            const int fd = open(path.c_str(), O_RDONLY);
            const char taken = fd >= 0 && fcntl(fd, F_SETLEASE, F_RDLCK) == 0 ? 'y' : 'n';
            if (write(ready[1], &taken, 1) != 1 || taken != 'y') {
                _exit(2);
            }
            const timespec patience{HOLDER_PATIENCE_SECONDS, 0};
            if (sigtimedwait(&io, nullptr, &patience) != SIGIO) {
                _exit(3);
            }
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(delay);
            const timespec wait{static_cast<time_t>(seconds.count()),
                                static_cast<long>(std::chrono::nanoseconds(delay - seconds).count())};
            nanosleep(&wait, nullptr);
            fcntl(fd, F_SETLEASE, F_UNLCK);
            _exit(0);
        }
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        close(ready[1]);
        char taken = 'n';
        holding = pid > 0 && read(ready[0], &taken, 1) == 1 && taken == 'y';
        close(ready[0]);
    }
    ~LeaseHolder() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    LeaseHolder(const LeaseHolder&) = delete;
    LeaseHolder& operator=(const LeaseHolder&) = delete;

    // Whether the holder was asked for the lease and gave it back; waits
    // for it to end.
    bool gave_it_back() {
        int status = 0;
        const bool ended = waitpid(pid, &status, 0) == pid;
        pid = -1;
        return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
};

struct LeaseCase {
    const char* label;
    std::chrono::milliseconds delay;  // from the kernel's request to the lease given back
    bool single_file;
};

// Show that a game whose read lease another program gives back when asked,
// at once or 0.2 s later, is renamed at its turn, as a plain open for
// writing waits for the lease and opens the file, and that the run waited
// for it; the games after it are renamed too. Under wine the game is
// corrupt, as a plain fopen there finds it, and the run goes on.
TEST(LeaseGivenBack, TheGameIsRenamedOnceTheHolderGivesItBack) {
    const LeaseCase cases[] = {
        {"directory mode, given back at once", 0ms, false},
        {"directory mode, given back after 0.2 s", 200ms, false},
        {"single-file mode, given back at once", 0ms, true},
        {"single-file mode, given back after 0.2 s", 200ms, true},
    };
    for (const LeaseCase& c : cases) {
        SCOPED_TRACE(c.label);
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
        EXPECT_TRUE(holder.gave_it_back()) << "the holder was not asked for its lease, or did not give it back";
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
        EXPECT_GE(took.count(), std::chrono::duration<double>(c.delay).count() * 0.9) << "the run did not wait";
    }
}

}  // namespace
