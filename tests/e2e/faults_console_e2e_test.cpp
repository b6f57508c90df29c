// Faults at the console during a run: a standard descriptor closed that
// cannot be filled, descriptor 2 closed, standard output closed, or a file
// that takes no more. In every case the run ends normally and every file
// keeps either its old name or its new one, with its content whole. (A
// reader of the output that goes away ends the run: reader_gone_e2e_test.)
#include "driver_child.h"
#include "games.h"
#include "harness.h"
#include "recording_writer.h"
#include "spawn.h"
#include "test_host.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <optional>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using fixture::Bytes;

using e2e::BANNER;
using test_support::entries_of;
using test_support::renamed_line;

// Many recorded games with long, distinct names, so that the console text
// of a run passes what a pipe holds. Answers the contents by new name.
std::map<std::string, std::string> write_many(const fs::path& dir, int count) {
    std::map<std::string, std::string> renamed;
    for (const e2e::NumberedGame& game : e2e::write_numbered_games(dir, count)) {
        renamed[game.named] = game.content;
    }
    return renamed;
}

// Show that when a closed standard descriptor cannot be filled, since the
// process may open no descriptor at all, the run ends before its banner and
// every file keeps its name and content.
TEST(FaultAtTheConsole, ClosedDescriptorThatCannotBeFilledEndsTheRun) {
    e2e::TempDir dir;
    std::map<std::string, std::string> written = e2e::write_three(dir.path);
    e2e::RunResult run = e2e::run_driver_in_child(dir.path, [](test_support::TestHost&) {
        close(STDIN_FILENO);
        const rlimit no_descriptors{0, 0};
        setrlimit(RLIMIT_NOFILE, &no_descriptors);
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "") << "nothing, not even the banner";
    EXPECT_EQ(entries_of(dir.path), written);
}

// A file as fstat knows it, to tell whether a descriptor is the one meant.
struct OpenFileId {
    dev_t device = 0;
    ino_t inode = 0;
    friend bool operator==(const OpenFileId&, const OpenFileId&) = default;
};

std::optional<OpenFileId> file_of(int fd) {
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        return std::nullopt;
    }
    return OpenFileId{info.st_dev, info.st_ino};
}

// What descriptors 0 to 2 must be in the child: the two the caller gave,
// and the null device in place of the closed one; and what the opens of
// recordings found of them.
struct StandardDescriptors {
    std::optional<OpenFileId> given_input;
    std::optional<OpenFileId> given_output;
    std::optional<OpenFileId> null_device;
    std::atomic<int> opens_seen{0};
    std::atomic<int> opens_with_a_stray_descriptor{0};
};

bool standard_descriptors_as_meant(const StandardDescriptors& meant) {
    return file_of(STDIN_FILENO) == meant.given_input && file_of(STDOUT_FILENO) == meant.given_output &&
           file_of(STDERR_FILENO) == meant.null_device;
}

// Show that a run started with descriptor 2 closed (`2>&-`, cron, a
// service) has the null device there before it opens a recording: at every
// open and after the run, 0 and 1 are what the caller gave and 2 is the
// null device, so no recording can become descriptor 2, where the runtimes
// write their fatal messages.
TEST(FaultAtTheConsole, ClosedErrorDescriptorIsTheNullDevice) {
    e2e::TempDir dir;
    e2e::write_three(dir.path);
    StandardDescriptors meant;  // the child's copy is the one set and read
    e2e::RunResult run = e2e::run_driver_in_child(
        dir.path,
        [&meant](test_support::TestHost& host) {
            int input[2];
            if (pipe(input) != 0 || dup2(input[0], STDIN_FILENO) < 0) {
                _exit(10);
            }
            close(input[0]);
            close(input[1]);
            struct stat null_info {};
            if (stat("/dev/null", &null_info) != 0) {
                _exit(11);
            }
            meant.null_device = OpenFileId{null_info.st_dev, null_info.st_ino};
            meant.given_input = file_of(STDIN_FILENO);
            meant.given_output = file_of(STDOUT_FILENO);
            close(STDERR_FILENO);
            host.before_open = [&meant](const char*, platform::Access) {
                ++meant.opens_seen;
                if (!standard_descriptors_as_meant(meant)) {
                    ++meant.opens_with_a_stray_descriptor;
                }
            };
        },
        [&meant](int status) {
            if (status != 0) {
                return 1;
            }
            if (meant.opens_seen == 0) {
                return 2;
            }
            return meant.opens_with_a_stray_descriptor != 0 ? 3 : standard_descriptors_as_meant(meant) ? 0 : 4;
        });
    EXPECT_EQ(run.status, 0) << "2: no recording was opened; 3: a standard descriptor was not as meant at an open of "
                                "a recording; 4: nor after the run";
    const std::string p = dir.path.string() + "/";
    EXPECT_EQ(run.output, BANNER + renamed_line(p + "a.mgx", p + "Ann_vs_Bob.mgx") +
                              renamed_line(p + "b.mgx", p + "Cid_vs_Dee.mgx") +
                              renamed_line(p + "c.mgx", p + "Eve_vs_Fay.mgx"));
}

// Show that with standard output closed, or a file on a full disk (every
// write failing with ENOSPC), the run renames everything, is not killed by
// a signal, and ends with status 0; no console text lands in a recording.
TEST(FaultAtTheConsole, OutputClosedOrFull) {
    const bool full_device = access("/dev/full", W_OK) == 0;
    for (const bool closed : {true, false}) {
        SCOPED_TRACE(closed ? "standard output closed" : "standard output /dev/full");
        if (!closed && !full_device) {
            std::printf("no /dev/full here: the full disk is not tried\n");
            continue;
        }
        e2e::TempDir dir;
        std::map<std::string, std::string> renamed = write_many(dir.path, 50);
        e2e::SpawnOptions options;
        options.args = {dir.path.string() + "/*"};
        options.cwd = dir.path;
        if (closed) {
            options.output = e2e::OutputMode::closed;
        } else {
            options.program = "/bin/sh";
            options.args = {"-c", "exec \"$0\" \"$1\" > /dev/full", e2e::tool_path(), dir.path.string() + "/*"};
        }
        e2e::SpawnResult result = e2e::spawn_tool(options);
        ASSERT_FALSE(result.timed_out);
        EXPECT_EQ(result.signal, 0);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(entries_of(dir.path), renamed);
    }
}

// Show that with standard output closed, single-file mode still reads the
// answer and renames after a 1.
TEST(FaultAtTheConsole, OutputClosedInSingleFileMode) {
    e2e::TempDir dir;
    Bytes bytes = test_support::recorded_game({{"Ann", 2}, {"Bob", 3}});
    e2e::write(dir.path / "x.mgx", bytes);
    e2e::SpawnOptions options;
    options.args = {"x.mgx"};
    options.cwd = dir.path;
    options.input = "1\n";
    options.output = e2e::OutputMode::closed;
    e2e::SpawnResult result = e2e::spawn_tool(options);
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(entries_of(dir.path),
              (std::map<std::string, std::string>{{"Ann_vs_Bob.mgx", std::string(bytes.begin(), bytes.end())}}));
}

}  // namespace
