// Faults on disk during a run: entries that vanish or change after the
// listing, a directory that goes away or cannot be written. In every case
// the run ends normally and every file keeps either its old name or its new
// one, with its content whole.
//
// The faults that must strike at a given moment of the run are made through
// the seams of the test's host, the driver running in a forked child of the
// test (driver_child.h): right before the first rename, or right before the
// first game is opened at its turn.
#include "child_process.h"
#include "driver_child.h"
#include "harness.h"
#include "spawn.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <map>

namespace {

namespace fs = std::filesystem;

using e2e::BANNER;
using test_support::corrupt_line;
using test_support::entries_of;
using test_support::failed_line;
using test_support::renamed_line;

using Contents = std::map<std::string, std::string>;

// Show that an entry removed after the listing gets the corrupt outcome
// when its turn comes, and that the run goes on with the next one.
TEST(FaultOnDisk, EntryVanishesBetweenListingAndProcessing) {
    e2e::TempDir dir;
    Contents written = e2e::write_three(dir.path);
    e2e::RunResult run = e2e::run_driver_with_fault_before_the_turns(
        dir.path, [](const fs::path& games) { fs::remove(games / "b.mgx"); });
    const std::string p = dir.path.string() + "/";
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, BANNER + renamed_line(p + "a.mgx", p + "Ann_vs_Bob.mgx") + corrupt_line(p + "b.mgx") +
                              renamed_line(p + "c.mgx", p + "Eve_vs_Fay.mgx"));
    EXPECT_EQ(entries_of(dir.path),
              (Contents{{"Ann_vs_Bob.mgx", written["a.mgx"]}, {"Eve_vs_Fay.mgx", written["c.mgx"]}}));
}

// Show that a source removed between its reading and its rename leaves the
// chosen name printed and the failure said, nothing created under it, and
// the run going on.
TEST(FaultOnDisk, SourceVanishesBeforeItsRename) {
    e2e::TempDir dir;
    Contents written = e2e::write_three(dir.path);
    e2e::RunResult run =
        e2e::run_driver_with_fault(dir.path, [](const fs::path& games) { fs::remove(games / "a.mgx"); });
    const std::string p = dir.path.string() + "/";
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, BANNER + failed_line(p + "a.mgx", p + "Ann_vs_Bob.mgx") +
                              renamed_line(p + "b.mgx", p + "Cid_vs_Dee.mgx") +
                              renamed_line(p + "c.mgx", p + "Eve_vs_Fay.mgx"));
    EXPECT_EQ(entries_of(dir.path),
              (Contents{{"Cid_vs_Dee.mgx", written["b.mgx"]}, {"Eve_vs_Fay.mgx", written["c.mgx"]}}));
}

// Show that an entry replaced by a directory after the listing is refused
// like any directory.
TEST(FaultOnDisk, EntryReplacedByADirectory) {
    e2e::TempDir dir;
    e2e::write_three(dir.path);
    e2e::RunResult run = e2e::run_driver_with_fault_before_the_turns(dir.path, [](const fs::path& games) {
        fs::remove(games / "b.mgx");
        fs::create_directory(games / "b.mgx");
    });
    const std::string p = dir.path.string() + "/";
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, BANNER + renamed_line(p + "a.mgx", p + "Ann_vs_Bob.mgx") + corrupt_line(p + "b.mgx") +
                              renamed_line(p + "c.mgx", p + "Eve_vs_Fay.mgx"));
    EXPECT_TRUE(fs::is_directory(dir.path / "b.mgx"));
}

// Whether `output`, from `at` on, begins with one of the lines; moves `at`
// past it.
bool one_line_of(const std::string& output, std::size_t& at, const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        if (output.compare(at, line.size(), line) == 0) {
            at += line.size();
            return true;
        }
    }
    return false;
}

// Whether the output after the banner is a's failed rename, then for b and
// c each either the corrupt line (opened at its turn after the directory
// went) or a failed rename (opened at its turn before, while a was renamed).
bool lines_after_the_directory_went(const std::string& output, const fs::path& dir) {
    const std::string p = dir.string() + "/";
    std::size_t at = 0;
    return one_line_of(output, at, {BANNER + failed_line(p + "a.mgx", p + "Ann_vs_Bob.mgx")}) &&
           one_line_of(output, at, {corrupt_line(p + "b.mgx"), failed_line(p + "b.mgx", p + "Cid_vs_Dee.mgx")}) &&
           one_line_of(output, at, {corrupt_line(p + "c.mgx"), failed_line(p + "c.mgx", p + "Eve_vs_Fay.mgx")}) &&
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
    Contents written = e2e::write_three(dir);
    e2e::RunResult run = e2e::run_driver_with_fault(
        dir, [](const fs::path& games) { fs::rename(games, games.parent_path() / "moved"); });
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(lines_after_the_directory_went(run.output, dir)) << run.output;
    EXPECT_FALSE(fs::exists(dir));
    EXPECT_EQ(entries_of(parent.path / "moved"), written);
}

// Show that when the directory is removed during the run, nothing crashes
// and nothing is created in its place.
TEST(FaultOnDisk, DirectoryRemovedDuringTheRun) {
    e2e::TempDir parent;
    fs::path dir = parent.path / "games";
    fs::create_directory(dir);
    e2e::write_three(dir);
    e2e::RunResult run = e2e::run_driver_with_fault(dir, [](const fs::path& games) { fs::remove_all(games); });
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(lines_after_the_directory_went(run.output, dir)) << run.output;
    EXPECT_EQ(e2e::entry_names(parent.path), std::set<std::string>{});
}

constexpr unsigned UNPRIVILEGED_USER = 65534;

enum class Denial { works, not_denied, tool_out_of_reach };

// Finds out whether a process of `user` (0: this process's own user) is
// refused a new entry in `dir` and can run the tool.
Denial probe_denial(const fs::path& dir, unsigned user) {
    const int code = test_support::run_in_child([&dir, user] {
                         if (user != 0 && (setgid(user) != 0 || setuid(user) != 0)) {
                             return 1;
                         }
                         if (access(e2e::tool_path().c_str(), X_OK) != 0) {
                             return 2;
                         }
                         const int fd = open((dir / "probe").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
                         return fd < 0 ? 0 : 1;
                     }).status;
    fs::remove(dir / "probe");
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
    Contents written = e2e::write_three(dir);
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
    const std::string p = dir.string() + "/";
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, BANNER + failed_line(p + "a.mgx", p + "Ann_vs_Bob.mgx") +
                                 failed_line(p + "b.mgx", p + "Cid_vs_Dee.mgx") +
                                 failed_line(p + "c.mgx", p + "Eve_vs_Fay.mgx"));
    EXPECT_EQ(entries_of(dir), written);

    // One game asked about: the failure follows the answer.
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
    options.args = {p + "a.mgx"};
    options.input = "1\n";
    e2e::SpawnResult single = e2e::spawn_tool(options);
    fs::permissions(dir, fs::perms::owner_all);
    ASSERT_FALSE(single.timed_out);
    EXPECT_EQ(single.output, BANNER + renamed_line(p + "a.mgx", p + "Ann_vs_Bob.mgx") + test_support::PROMPT +
                                 test_support::RENAME_FAILED);
    EXPECT_EQ(entries_of(dir), written);
}

// Show that a game that may be read but not written is corrupt in each
// mode, as its open for reading and writing finds it, and keeps its name,
// in a folder where renames would work. Run as root, the tool runs as an
// unprivileged user instead, since permissions deny root nothing.
TEST(FaultOnDisk, ReadOnlyGameIsCorruptInEachMode) {
    if (e2e::tool_host() != e2e::Host::posix) {
        GTEST_SKIP() << "the permissions of the POSIX host";
    }
    e2e::TempDir parent;
    fs::path dir = parent.path / "games";
    fs::create_directory(dir);
    Contents written = e2e::write_three(dir);
    for (const char* name : {"a.mgx", "c.mgx"}) {
        fs::permissions(dir / name,
                        fs::perms::all & ~(fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec));
    }
    fs::permissions(dir / "b.mgx", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::permissions(parent.path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(dir, fs::perms::all);
    const unsigned user = geteuid() == 0 ? UNPRIVILEGED_USER : 0;
    const std::string p = dir.string() + "/";
    e2e::SpawnOptions options;
    options.cwd = parent.path;
    options.run_as_user = user;
    options.args = {p + "b.mgx"};
    options.input = "1\n";
    const e2e::SpawnResult single = e2e::spawn_tool(options);
    if (single.output.rfind(BANNER, 0) != 0) {
        fs::permissions(dir, fs::perms::owner_all);
        GTEST_SKIP() << "running as root, and the unprivileged user cannot run the tool from where it was built";
    }
    EXPECT_EQ(single.output, BANNER + corrupt_line(p + "b.mgx"));
    options.args = {p + "*"};
    options.input.clear();
    const e2e::SpawnResult directory = e2e::spawn_tool(options);
    fs::permissions(dir, fs::perms::owner_all);
    EXPECT_EQ(directory.output, BANNER + renamed_line(p + "a.mgx", p + "Ann_vs_Bob.mgx") + corrupt_line(p + "b.mgx") +
                                    renamed_line(p + "c.mgx", p + "Eve_vs_Fay.mgx"));
    EXPECT_EQ(entries_of(dir).at("b.mgx"), written.at("b.mgx"));
}

}  // namespace
