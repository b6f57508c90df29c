// The kernel's time for the holder of a lease to give it back when an open
// asks for it (Linux: /proc/sys/fs/lease-break-time, 45 seconds unless set),
// made short for the life of a test that waits on a lease never given back,
// and put back after. Only root may set it. The tests that shorten it hold
// a lock on a file of the temporary folder meanwhile, so that two of them
// running at once (ctest -j) take turns and the first time is put back.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace test_support {

struct ShortLeaseBreakTime {
    static constexpr char SETTING[] = "/proc/sys/fs/lease-break-time";
    std::string before;
    bool set = false;  // the time is `seconds` now, and is put back at the end
    int turn = -1;     // the lock held while it is

    explicit ShortLeaseBreakTime(int seconds) {
        const std::string lock = (std::filesystem::temp_directory_path() / "mgxrename-lease-break-time.lock").string();
        turn = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (turn < 0 || flock(turn, LOCK_EX) != 0) {
            return;
        }
        std::ifstream(SETTING) >> before;
        if (before.empty()) {
            return;
        }
        std::ofstream out(SETTING);
        set = static_cast<bool>(out << seconds << "\n");
    }
    ~ShortLeaseBreakTime() {
        if (set) {
            std::ofstream(SETTING) << before << "\n";
        }
        if (turn >= 0) {
            close(turn);
        }
    }
    ShortLeaseBreakTime(const ShortLeaseBreakTime&) = delete;
    ShortLeaseBreakTime& operator=(const ShortLeaseBreakTime&) = delete;
};

// Sends the signal of a lease's break on `lease` (SIGIO) to the calling
// thread alone, where the kernel would send it to any thread of the process:
// the holder's handler then runs on the thread that holds the lease, not on a
// worker of the run under test, which may end before a sanitizer's runtime,
// which defers a handler to a moment of its own, has run it.
inline void signal_lease_break_here(int lease) {
    f_owner_ex owner{F_OWNER_TID, static_cast<pid_t>(gettid())};
    fcntl(lease, F_SETOWN_EX, &owner);
}

}  // namespace test_support
