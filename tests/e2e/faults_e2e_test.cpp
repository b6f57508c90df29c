// Faults on disk and at the console during a run: entries that vanish after
// the listing, a directory that goes away or cannot be written, standard
// output closed or a reader that stops reading. In every case the run ends
// normally and every file keeps either its old name or its new one, with its
// content whole.
//
// The faults on disk that must strike at a given moment of the run are
// injected through the rename seam: the driver runs in a forked child of the
// test, and the seam acts right before the first rename.
#include "driver/driver.h"
#include "games.h"
#include "harness.h"
#include "recording_writer.h"
#include "spawn.h"
#include "test_host.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>

namespace {

namespace fs = std::filesystem;
using fixture::Bytes;

using e2e::BANNER;
constexpr char CORRUPT[] = "corrupt file(";

std::string text_of(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Three recorded games, a.mgx, b.mgx and c.mgx, named after Ann and Bob,
// Cid and Dee, Eve and Fay. Answers their contents by listed name.
std::map<std::string, std::string> write_three(const fs::path& dir) {
    std::map<std::string, std::string> written;
    const char* players[][3] = {{"a.mgx", "Ann", "Bob"}, {"b.mgx", "Cid", "Dee"}, {"c.mgx", "Eve", "Fay"}};
    for (const auto& [name, first, second] : players) {
        Bytes bytes = e2e::two_player_game(first, second);
        fixture::write_file((dir / name).string(), bytes);
        written[name] = text_of(bytes);
    }
    return written;
}

std::map<std::string, std::string> contents(const fs::path& dir) {
    std::map<std::string, std::string> found;
    for (const std::string& name : e2e::entry_names(dir)) {
        found[name] = e2e::file_content(dir / name);
    }
    return found;
}

// The fault that the seam injects right before the first rename of a run.
fs::path fault_dir;
void (*fault)() = nullptr;
bool fault_done = false;

std::mutex fault_mutex;

// Runs the fault the first time it is called; a call on another thread
// meanwhile waits until it is done.
void inject_fault_once() {
    const std::lock_guard lock(fault_mutex);
    if (!fault_done && fault != nullptr) {
        fault_done = true;
        fault();
    }
}

// Runs the driver on `dir/*` in a forked child whose standard output is
// captured, after `prepare` has run in the child with the host that the run
// then goes through; the child's exit status is
// what `finish` makes of the run's.
template <typename Prepare, typename Finish>
e2e::RunResult run_driver_in_child(const fs::path& dir, Prepare prepare, Finish finish) {
    int out[2];
    if (pipe(out) != 0) {
        throw std::runtime_error("pipe failed");
    }
    std::fflush(stdout);
    pid_t child = fork();
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        std::string argument = dir.string() + "/*";
        test_support::TestHost host;
        prepare(host);
        const char* argv[] = {"mgxrename", argument.c_str(), nullptr};
        int status = mgx::run_renamer(2, argv, host.services);
        std::fflush(stdout);
        _exit(finish(status));
    }
    close(out[1]);
    return e2e::collect_child(out[0], child);
}

template <typename Prepare>
e2e::RunResult run_driver_in_child(const fs::path& dir, Prepare prepare) {
    return run_driver_in_child(dir, prepare, [](int status) { return status; });
}

// Runs the driver on `dir/*` in a forked child whose standard output is
// captured, with `inject` run right before the first rename.
e2e::RunResult run_driver_with_fault(const fs::path& dir, void (*inject)()) {
    return run_driver_in_child(dir, [&dir, inject](test_support::TestHost& host) {
        fault_dir = dir;
        fault = inject;
        host.before_rename = [](const char*, const char*) { inject_fault_once(); };
    });
}

// The same with `inject` run right before the first game is opened at its
// turn, once every game may have been read ahead.
e2e::RunResult run_driver_with_fault_before_the_turns(const fs::path& dir, void (*inject)()) {
    return run_driver_in_child(dir, [&dir, inject](test_support::TestHost& host) {
        fault_dir = dir;
        fault = inject;
        host.before_open = [](const char*, platform::Access access) {
            if (access == platform::Access::read_write) {
                inject_fault_once();
            }
        };
    });
}

// Whether `output` holds, at `at`, one of the lines; moves `at` past it.
bool one_line_of(const std::string& output, std::size_t& at, const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        if (output.compare(at, line.size(), line) == 0) {
            at += line.size();
            return true;
        }
    }
    return false;
}

std::string line(const fs::path& dir, const std::string& name, const std::string& after) {
    return dir.string() + "/" + name + "->" + after;
}

std::string renamed_line(const fs::path& dir, const std::string& name, const std::string& new_name) {
    return line(dir, name, dir.string() + "/" + new_name + "\n");
}

// The line of a game whose rename to `new_name` failed.
std::string failed_line(const fs::path& dir, const std::string& name, const std::string& new_name) {
    return renamed_line(dir, name, new_name) + "rename failed\n";
}

// Show that an entry removed after the listing gets the corrupt outcome
// when its turn comes, and that the run goes on with the next one.
TEST(FaultOnDisk, EntryVanishesBetweenListingAndProcessing) {
    e2e::TempDir dir;
    std::map<std::string, std::string> written = write_three(dir.path);
    e2e::RunResult run = run_driver_with_fault_before_the_turns(dir.path, [] { fs::remove(fault_dir / "b.mgx"); });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, BANNER + renamed_line(dir.path, "a.mgx", "Ann_vs_Bob.mgx") +
                              line(dir.path, "b.mgx", CORRUPT) + renamed_line(dir.path, "c.mgx", "Eve_vs_Fay.mgx"));
    EXPECT_EQ(contents(dir.path), (std::map<std::string, std::string>{{"Ann_vs_Bob.mgx", written["a.mgx"]},
                                                                      {"Eve_vs_Fay.mgx", written["c.mgx"]}}));
}

// Show that a source removed between its reading and its rename leaves the
// chosen name printed and the failure said, nothing created under it, and
// the run going on.
TEST(FaultOnDisk, SourceVanishesBeforeItsRename) {
    e2e::TempDir dir;
    std::map<std::string, std::string> written = write_three(dir.path);
    e2e::RunResult run = run_driver_with_fault(dir.path, [] { fs::remove(fault_dir / "a.mgx"); });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, BANNER + failed_line(dir.path, "a.mgx", "Ann_vs_Bob.mgx") +
                              renamed_line(dir.path, "b.mgx", "Cid_vs_Dee.mgx") +
                              renamed_line(dir.path, "c.mgx", "Eve_vs_Fay.mgx"));
    EXPECT_EQ(contents(dir.path), (std::map<std::string, std::string>{{"Cid_vs_Dee.mgx", written["b.mgx"]},
                                                                      {"Eve_vs_Fay.mgx", written["c.mgx"]}}));
}

// Show that an entry replaced by a directory after the listing is refused
// like any directory.
TEST(FaultOnDisk, EntryReplacedByADirectory) {
    e2e::TempDir dir;
    std::map<std::string, std::string> written = write_three(dir.path);
    e2e::RunResult run = run_driver_with_fault_before_the_turns(dir.path, [] {
        fs::remove(fault_dir / "b.mgx");
        fs::create_directory(fault_dir / "b.mgx");
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, BANNER + renamed_line(dir.path, "a.mgx", "Ann_vs_Bob.mgx") +
                              line(dir.path, "b.mgx", CORRUPT) + renamed_line(dir.path, "c.mgx", "Eve_vs_Fay.mgx"));
    EXPECT_TRUE(fs::is_directory(dir.path / "b.mgx"));
}

// Whether the output after the banner is a's failed rename, then for b and
// c each either the corrupt line (opened at its turn after the directory
// went) or a failed rename (opened at its turn before, while a was renamed).
bool lines_after_the_directory_went(const std::string& output, const fs::path& dir) {
    std::size_t at = 0;
    return one_line_of(output, at, {BANNER + failed_line(dir, "a.mgx", "Ann_vs_Bob.mgx")}) &&
           one_line_of(output, at, {line(dir, "b.mgx", CORRUPT), failed_line(dir, "b.mgx", "Cid_vs_Dee.mgx")}) &&
           one_line_of(output, at, {line(dir, "c.mgx", CORRUPT), failed_line(dir, "c.mgx", "Eve_vs_Fay.mgx")}) &&
           at == output.size();
}

// Show that when the directory being renamed in is moved away during the
// run, the rename in flight fails, said so, every later entry is corrupt or
// its rename fails, said so, and the moved directory holds every file under
// its old name, content whole.
TEST(FaultOnDisk, DirectoryMovedAwayDuringTheRun) {
    e2e::TempDir parent;
    fs::path dir = parent.path / "games";
    fs::create_directory(dir);
    std::map<std::string, std::string> written = write_three(dir);
    e2e::RunResult run = run_driver_with_fault(dir, [] { fs::rename(fault_dir, fault_dir.parent_path() / "moved"); });
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(lines_after_the_directory_went(run.output, dir)) << run.output;
    EXPECT_FALSE(fs::exists(dir));
    EXPECT_EQ(contents(parent.path / "moved"), written);
}

// Show that when the directory is removed during the run, nothing crashes
// and nothing is created in its place.
TEST(FaultOnDisk, DirectoryRemovedDuringTheRun) {
    e2e::TempDir parent;
    fs::path dir = parent.path / "games";
    fs::create_directory(dir);
    write_three(dir);
    e2e::RunResult run = run_driver_with_fault(dir, [] { fs::remove_all(fault_dir); });
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(lines_after_the_directory_went(run.output, dir)) << run.output;
    EXPECT_EQ(e2e::entry_names(parent.path), std::set<std::string>{});
}

constexpr unsigned UNPRIVILEGED_USER = 65534;

enum class Denial { works, not_denied, tool_out_of_reach };

// Finds out whether a process of `user` (0: this process's own user) is
// refused a new entry in `dir` and can run the tool.
Denial probe_denial(const fs::path& dir, unsigned user) {
    pid_t child = fork();
    if (child == 0) {
        if (user != 0 && (setgid(user) != 0 || setuid(user) != 0)) {
            _exit(1);
        }
        if (access(e2e::tool_path().c_str(), X_OK) != 0) {
            _exit(2);
        }
        int fd = open((dir / "probe").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        _exit(fd < 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    fs::remove(dir / "probe");
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    return code == 0 ? Denial::works : code == 2 ? Denial::tool_out_of_reach : Denial::not_denied;
}

// Show that in a directory that may not be written, each rename fails
// after its chosen name is printed, and says so, every file keeping its name and
// content. Run as root, the tool runs as an unprivileged user instead, since
// permissions deny root nothing.
TEST(FaultOnDisk, DirectoryNotWritable) {
    e2e::TempDir parent;
    fs::path dir = parent.path / "games";
    fs::create_directory(dir);
    std::map<std::string, std::string> written = write_three(dir);
    for (const auto& [name, content] : written) {
        fs::permissions(dir / name,
                        fs::perms::all & ~(fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec));
    }
    fs::permissions(parent.path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
    unsigned user = geteuid() == 0 ? UNPRIVILEGED_USER : 0;
    Denial denial = probe_denial(dir, user);
    if (denial != Denial::works) {
        fs::permissions(dir, fs::perms::owner_all);
        if (denial == Denial::tool_out_of_reach) {
            GTEST_SKIP() << "running as root, and the unprivileged user that would be denied the directory "
                            "cannot run the tool from where it was built";
        }
        GTEST_SKIP() << "writing to a read-only directory cannot be denied here (running as root, and no "
                        "unprivileged user to run the tool as)";
    }
    e2e::SpawnOptions options;
    options.args = {dir.string() + "/*"};
    options.cwd = parent.path;
    options.run_as_user = user;
    e2e::SpawnResult result = e2e::spawn_tool(options);
    fs::permissions(dir, fs::perms::owner_all);
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, BANNER + failed_line(dir, "a.mgx", "Ann_vs_Bob.mgx") +
                                 failed_line(dir, "b.mgx", "Cid_vs_Dee.mgx") +
                                 failed_line(dir, "c.mgx", "Eve_vs_Fay.mgx"));
    EXPECT_EQ(contents(dir), written);

    // One game asked about: the failure follows the answer.
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
    options.args = {(dir / "a.mgx").string()};
    options.input = "1\n";
    e2e::SpawnResult single = e2e::spawn_tool(options);
    fs::permissions(dir, fs::perms::owner_all);
    ASSERT_FALSE(single.timed_out);
    EXPECT_EQ(single.output, BANNER + line(dir, "a.mgx", dir.string() + "/Ann_vs_Bob.mgx\nRename?rename failed\n"));
    EXPECT_EQ(contents(dir), written);
}

// Many recorded games with long, distinct names, so that the console text
// of a run passes what a pipe holds. Answers the contents by new name.
std::map<std::string, std::string> write_many(const fs::path& dir, int count) {
    std::map<std::string, std::string> renamed;
    for (int i = 0; i < count; ++i) {
        char listed[32];
        std::snprintf(listed, sizeof listed, "r%03d.mgx", i);
        std::string first = "Player" + std::to_string(i) + std::string(60, 'x');
        Bytes bytes = e2e::two_player_game(first, "Opponent", listed);
        fixture::write_file((dir / listed).string(), bytes);
        renamed[first + "_vs_Opponent.mgx"] = text_of(bytes);
    }
    return renamed;
}

struct OutputFault {
    const char* label;
    e2e::OutputMode mode;
};

// Show that when a closed standard descriptor cannot be filled, since the
// process may open no descriptor at all, the run ends before its banner and
// every file keeps its name and content.
TEST(FaultAtTheConsole, ClosedDescriptorThatCannotBeFilledEndsTheRun) {
    e2e::TempDir dir;
    std::map<std::string, std::string> written = write_three(dir.path);
    e2e::RunResult run = run_driver_in_child(dir.path, [](test_support::TestHost&) {
        close(STDIN_FILENO);
        const rlimit no_descriptors{0, 0};
        setrlimit(RLIMIT_NOFILE, &no_descriptors);
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "") << "nothing, not even the banner";
    EXPECT_EQ(contents(dir.path), written);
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
// and the null device in place of the closed one.
std::optional<OpenFileId> given_input;
std::optional<OpenFileId> given_output;
std::optional<OpenFileId> null_device;
std::atomic<int> opens_seen{0};
std::atomic<int> opens_with_a_stray_descriptor{0};

bool standard_descriptors_as_meant() {
    return file_of(STDIN_FILENO) == given_input && file_of(STDOUT_FILENO) == given_output &&
           file_of(STDERR_FILENO) == null_device;
}

void check_descriptors_before_open(const char*, platform::Access) {
    ++opens_seen;
    if (!standard_descriptors_as_meant()) {
        ++opens_with_a_stray_descriptor;
    }
}

// Show that a run started with descriptor 2 closed (`2>&-`, cron, a
// service) has the null device there before it opens a recording: at every
// open and after the run, 0 and 1 are what the caller gave and 2 is the
// null device, so no recording can become descriptor 2, where the runtimes
// write their fatal messages.
TEST(FaultAtTheConsole, ClosedErrorDescriptorIsTheNullDevice) {
    e2e::TempDir dir;
    write_three(dir.path);
    e2e::RunResult run = run_driver_in_child(
        dir.path,
        [](test_support::TestHost& host) {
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
            null_device = OpenFileId{null_info.st_dev, null_info.st_ino};
            given_input = file_of(STDIN_FILENO);
            given_output = file_of(STDOUT_FILENO);
            close(STDERR_FILENO);
            host.before_open = check_descriptors_before_open;
        },
        [](int status) {
            if (status != 0) {
                return 1;
            }
            if (opens_seen == 0) {
                return 2;
            }
            return opens_with_a_stray_descriptor != 0 ? 3 : standard_descriptors_as_meant() ? 0 : 4;
        });
    EXPECT_EQ(run.status, 0) << "2: no recording was opened; 3: a standard descriptor was not as meant at an open of "
                                "a recording; 4: nor after the run";
    EXPECT_EQ(run.output, BANNER + renamed_line(dir.path, "a.mgx", "Ann_vs_Bob.mgx") +
                              renamed_line(dir.path, "b.mgx", "Cid_vs_Dee.mgx") +
                              renamed_line(dir.path, "c.mgx", "Eve_vs_Fay.mgx"));
}

// Show that with standard output closed, or a pipe that nobody reads, the
// run renames everything, is not killed by a signal, and ends with status
// 0; no console text lands in a recording.
TEST(FaultAtTheConsole, OutputClosedOrUnread) {
    for (const OutputFault& fault_case : {OutputFault{"standard output closed", e2e::OutputMode::closed},
                                          OutputFault{"reader gone before the start", e2e::OutputMode::reader_gone}}) {
        SCOPED_TRACE(fault_case.label);
        e2e::TempDir dir;
        std::map<std::string, std::string> renamed = write_many(dir.path, 50);
        e2e::SpawnOptions options;
        options.args = {dir.path.string() + "/*"};
        options.cwd = dir.path;
        options.output = fault_case.mode;
        e2e::SpawnResult result = e2e::spawn_tool(options);
        ASSERT_FALSE(result.timed_out);
        EXPECT_EQ(result.signal, 0);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(contents(dir.path), renamed);
    }
}

// Show that with standard output closed, single-file mode still reads the
// answer and renames after a 1.
TEST(FaultAtTheConsole, OutputClosedInSingleFileMode) {
    e2e::TempDir dir;
    Bytes bytes = e2e::two_player_game("Ann", "Bob");
    fixture::write_file((dir.path / "x.mgx").string(), bytes);
    e2e::SpawnOptions options;
    options.args = {"x.mgx"};
    options.cwd = dir.path;
    options.input = "1\n";
    options.output = e2e::OutputMode::closed;
    e2e::SpawnResult result = e2e::spawn_tool(options);
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(contents(dir.path), (std::map<std::string, std::string>{{"Ann_vs_Bob.mgx", text_of(bytes)}}));
}

constexpr int PIPELINE_RECORDINGS = 600;

// Show that `mgxrename 'dir/*' | head -c 10` prints its first 10 bytes,
// goes on renaming after head has gone, and ends with status 0 rather than
// by SIGPIPE, every recording renamed whole.
TEST(FaultAtTheConsole, BrokenPipeToHead) {
    if (access("/bin/bash", X_OK) != 0) {
        GTEST_SKIP() << "no /bin/bash for the pipeline";
    }
    e2e::TempDir dir;
    std::map<std::string, std::string> renamed = write_many(dir.path, PIPELINE_RECORDINGS);
    std::string script =
        "\"" + e2e::tool_path() + "\" \"" + dir.path.string() + "/*\" | head -c 10; exit ${PIPESTATUS[0]}";
    e2e::SpawnOptions options;
    options.program = "/bin/bash";
    options.args = {"-c", script};
    options.cwd = dir.path;
    e2e::SpawnResult result = e2e::spawn_tool(options);
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.output, std::string(BANNER).substr(0, 10));
    EXPECT_EQ(result.status, 0) << "128 + 13 is the end by SIGPIPE";
    EXPECT_EQ(contents(dir.path), renamed);
}

}  // namespace
