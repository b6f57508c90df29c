// Reading recorded games where POSIX hosts differ: FIFOs, devices and file
// permissions.
#include "header/read_header.h"

#include "child_process.h"
#include "recording_writer.h"
#include "temp_dir.h"

#include "test_host.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool read_is_corrupt(const std::filesystem::path& path) {
    mgx::HeaderBuffer header;
    return !test_support::inflates(path.c_str(), header);
}

// Show that a FIFO and a device take the corrupt outcome at once, without
// waiting for a writer or reading the device.
TEST(ReadHeaderPosix, FifosAndDevicesAreCorrupt) {
    fixture::TempDir dir;
    ASSERT_EQ(mkfifo((dir.path / "fifo.mgx").c_str(), 0600), 0);
    for (const std::filesystem::path& path : {dir.path / "fifo.mgx", std::filesystem::path("/dev/zero")}) {
        EXPECT_TRUE(read_is_corrupt(path)) << path;
    }
}

constexpr unsigned UNPRIVILEGED_USER = 65534;

struct ReadAsUser {
    bool reachable = false;  // the user may read the file and may not write it
    bool read = false;       // read_header_block handed a header back
    std::string printed;
};

// Reads `path` with read_header_block in a child process that runs as
// `user` (0: this process's own user), and answers what it printed.
ReadAsUser read_as_user(const std::filesystem::path& path, unsigned user) {
    constexpr int UNREACHABLE = 2;
    constexpr int HEADER_READ = 1;
    const test_support::RunResult child = test_support::run_in_child([&path, user] {
        if (user != 0 && (setgroups(0, nullptr) != 0 || setgid(user) != 0 || setuid(user) != 0)) {
            return UNREACHABLE;
        }
        if (access(path.c_str(), R_OK) != 0 || access(path.c_str(), W_OK) == 0) {
            return UNREACHABLE;
        }
        mgx::HeaderBuffer header;
        return test_support::inflates(path.c_str(), header) ? HEADER_READ : 0;
    });
    ReadAsUser result;
    result.printed = child.output;
    result.reachable = child.status != UNREACHABLE && child.status != -1;
    result.read = child.status == HEADER_READ;
    return result;
}

// Show that a file that may be read but not written is not processed. Run
// as root, the reading runs as an unprivileged user instead, since
// permissions deny root nothing.
TEST(ReadHeaderPosix, ReadOnlyFileIsCorrupt) {
    fixture::TempDir dir;
    std::filesystem::path path = dir.path / "r.mgx";
    fixture::RecordingFile file;
    file.compressed = fixture::deflate_raw(fixture::Bytes(100, 1));
    fixture::write_file(path.string(), fixture::build_recording(file));
    namespace fs = std::filesystem;
    fs::permissions(dir.path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    ReadAsUser result = read_as_user(path, geteuid() == 0 ? UNPRIVILEGED_USER : 0);
    if (!result.reachable) {
        GTEST_SKIP() << "no user here who may read the file but not write it (running as root, and the "
                        "unprivileged user cannot reach the temporary directory)";
    }
    EXPECT_FALSE(result.read) << path;
    EXPECT_EQ(result.printed, "") << "the reading prints nothing; the game's line says corrupt";
}

}  // namespace
