// The directory walk over entries that only POSIX hosts give a test: FIFOs,
// links, source paths past the limit; files changed by another program
// after a worker examined them (and a lease that another program takes:
// directory_walk_leases_test.cpp); and what the walk leaves behind.
#include "cases.h"
#include "console_words.h"
#include "test_host.h"
#include "walk_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using fixture::Bytes;
using test_support::corrupt_line;
using test_support::PrintTo;
using test_support::renamed_line;
using test_support::too_long_line;
using walk_test::run_walk;
using walk_test::walk_afresh;
using walk_test::WalkResult;
namespace fs = std::filesystem;

// The portable mix, plus a FIFO, a dangling link, a link to a game, and
// source paths of exactly the limit and one byte past it (where the limit
// falls is the source_path_of_* cases of Driver/ToolRun).
void write_posix_folder(const fs::path& dir, std::uint32_t seed) {
    walk_test::write_mixed_folder(dir, seed, 40);
    ASSERT_EQ(mkfifo((dir / "fifo.mgx").c_str(), 0600), 0);
    fs::create_symlink(dir / "nowhere", dir / "dangling.mgx");
    fs::create_symlink(dir / "r001.mgx", dir / "link.mgx");
    const std::size_t prefix = dir.string().size() + 1;
    for (std::size_t length : {std::size_t{259}, std::size_t{260}}) {
        std::string name = std::string(length - prefix - 4, 'L') + std::to_string(length % 10) + ".mgx";
        name.erase(0, 1);
        fixture::write_file((dir / name).string(), test_support::recorded_game({{"Ann", 2}, {"Bob", 3}}, 2000));
    }
}

// Show that FIFOs, links and too-long source paths give the same console
// and files with workers as one at a time.
TEST(DirectoryWalkPosix, UnopenableAndTooLongEntriesAsOneAtATime) {
    fixture::TempDir root;
    const fs::path dir = root.path / "games";
    const auto write_folder = [](const fs::path& games) { write_posix_folder(games, 7); };
    const WalkResult alone = walk_afresh(dir, 0, write_folder);
    // The mix must hold each kind of entry, or the comparison shows little.
    EXPECT_NE(alone.console.find(corrupt_line("/fifo.mgx")), std::string::npos);
    EXPECT_NE(alone.console.find(corrupt_line("/dangling.mgx")), std::string::npos);
    EXPECT_NE(alone.console.find(too_long_line("0.mgx")), std::string::npos) << "the path of 260 bytes";
    for (unsigned workers : {1u, 3u, 16u}) {
        const WalkResult ahead = walk_afresh(dir, workers, write_folder);
        EXPECT_EQ(ahead.console, alone.console) << workers << " workers";
        EXPECT_EQ(ahead.entries, alone.entries) << workers << " workers";
    }
}

// Changes made by another program in `dir` right before the first file's
// turn, after the workers may have read every later file ahead.
void make_later_changes(const fs::path& dir) {
    // In place: the same file, other players, another size.
    fixture::write_file((dir / "b.mgx").string(), test_support::recorded_game({{"Zed", 2}, {"Yul", 3}}, 77));
    fs::remove(dir / "c.mgx");
    fs::remove(dir / "d.mgx");
    fs::create_directory(dir / "d.mgx");
    // A file put in place of another under its name.
    fixture::write_file((dir / "e.new").string(), test_support::recorded_game({{"Xia", 2}, {"Wes", 3}}, 78));
    fs::rename(dir / "e.new", dir / "e.mgx");
}

WalkResult walk_with_changes(const fs::path& dir, unsigned workers) {
    // Made once, before any file is opened at its turn; every opening at a
    // turn waits until the changes are made.
    std::once_flag changed;
    test_support::TestHost host;
    host.before_open = [&dir, &changed](const char*, platform::Access access) {
        if (access == platform::Access::read_write) {
            std::call_once(changed, make_later_changes, dir);
        }
    };
    return walk_afresh(
        dir, workers,
        [](const fs::path& games) {
            unsigned variant = 0;
            for (const char* name : {"a.mgx", "b.mgx", "c.mgx", "d.mgx", "e.mgx", "f.mgx"}) {
                fixture::write_file((games / name).string(),
                                    test_support::recorded_game({{"Ann", 2}, {"Bob", 3}}, variant++));
            }
        },
        host.services);
}

// Show that a file changed, removed or replaced after the listing is
// processed as it stands at its turn, as one at a time would see it, not
// as a worker read it before.
TEST(DirectoryWalkPosix, FilesChangedBeforeTheirTurnAreReadAgain) {
    fixture::TempDir root;
    const fs::path dir = root.path / "games";
    const WalkResult alone = walk_with_changes(dir, 0);
    const std::string p = dir.string() + "/";
    EXPECT_EQ(alone.console, renamed_line(p + "a.mgx", p + "Ann_vs_Bob.mgx") +
                                 renamed_line(p + "b.mgx", p + "Zed_vs_Yul.mgx") + corrupt_line(p + "c.mgx") +
                                 corrupt_line(p + "d.mgx") + renamed_line(p + "e.mgx", p + "Xia_vs_Wes.mgx") +
                                 renamed_line(p + "f.mgx", p + "Ann_vs_Bob(1).mgx"));
    for (unsigned workers : {1u, 4u}) {
        const WalkResult ahead = walk_with_changes(dir, workers);
        EXPECT_EQ(ahead.console, alone.console) << workers << " workers";
        EXPECT_EQ(ahead.entries, alone.entries) << workers << " workers";
    }
}

// Another program's shared mapping of b.mgx, written through twice: once
// before the worker reads the file, which stamps it as any write does, and
// once before its turn, which changes its bytes and none of its times (the
// kernel stamps a mapped file at the first write to a clean page, and the
// page is still dirty). Unmapped at its end.
struct SharedMapping {
    void* bytes = MAP_FAILED;
    std::size_t size = 0;
    struct stat first_written {};

    SharedMapping() = default;
    SharedMapping(const SharedMapping&) = delete;
    SharedMapping& operator=(const SharedMapping&) = delete;
    ~SharedMapping() {
        if (bytes != MAP_FAILED) {
            munmap(bytes, size);
        }
    }
};

// What another program does to b.mgx of a folder a.mgx, b.mgx, c.mgx
// walked by one worker: `at_read_ahead` right as the worker opens it to read
// it ahead, and `before_turn` after that reading, before b.mgx's turn. before_turn leaves `fresh` in b.mgx, a game of
// Zed and Yul. Both may keep a mapping of the file.
struct AheadChange {
    const char* name;
    void (*at_read_ahead)(const fs::path& b, SharedMapping& mapping);
    void (*before_turn)(const fs::path& b, const Bytes& fresh, SharedMapping& mapping);
};

void leave_alone(const fs::path&, SharedMapping&) {}

void remove_entry(const fs::path& b, SharedMapping&) { fs::remove(b); }

void replace_by_directory(const fs::path& b, SharedMapping&) {
    fs::remove(b);
    fs::create_directory(b);
}

void replace_by_fifo(const fs::path& b, SharedMapping&) {
    fs::remove(b);
    mkfifo(b.c_str(), 0600);
}

void put_game_in_place(const fs::path& b, const Bytes& fresh, SharedMapping&) {
    fs::remove_all(b);
    fixture::write_file(b.string(), fresh);
}

// Writes `fresh` over the file's bytes in place (the same file, the same
// size) and puts its modification time back, as `cp -p` or `touch -r` do.
void rewrite_keeping_modification_time(const fs::path& b, const Bytes& fresh, SharedMapping&) {
    struct stat before {};
    stat(b.c_str(), &before);
    int fd = open(b.c_str(), O_WRONLY);
    if (fd >= 0) {
        [[maybe_unused]] ssize_t written = pwrite(fd, fresh.data(), fresh.size(), 0);
        close(fd);
    }
    const timespec times[2] = {before.st_atim, before.st_mtim};
    utimensat(AT_FDCWD, b.c_str(), times, 0);
}

void map_and_write_once(const fs::path& b, SharedMapping& mapping) {
    const int fd = open(b.c_str(), O_RDWR);
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0) {
        return;
    }
    mapping.size = static_cast<std::size_t>(info.st_size);
    mapping.bytes = mmap(nullptr, mapping.size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (mapping.bytes != MAP_FAILED) {
        auto* first = static_cast<volatile unsigned char*>(mapping.bytes);
        first[0] = first[0];  // the same byte: the bytes stay, the times move
        stat(b.c_str(), &mapping.first_written);
    }
}

void write_through_the_mapping(const fs::path& b, const Bytes& fresh, SharedMapping& mapping) {
    if (mapping.bytes == MAP_FAILED || fresh.size() != mapping.size) {
        return;
    }
    std::memcpy(mapping.bytes, fresh.data(), fresh.size());
    struct stat now {};
    stat(b.c_str(), &now);
    EXPECT_EQ(now.st_mtim.tv_nsec, mapping.first_written.st_mtim.tv_nsec) << "the mapping's write moved the times";
    EXPECT_EQ(now.st_ctim.tv_nsec, mapping.first_written.st_ctim.tv_nsec) << "the mapping's write moved the times";
}

class ChangedBetweenReadAheadAndTurn : public ::testing::TestWithParam<AheadChange> {};

// Show that b.mgx, as a worker read it ahead (missing, a directory, a FIFO,
// or a game of other players), decides nothing: it is a game of Zed and Yul
// at its turn, and it is named after them, as one at a time would name it.
// Without a watch the worker only reads it ahead, and its turn opens it
// again and compares; with one, the worker's open is its check, and the
// change comes after it, during a.mgx's turn, where the watch sees it (a
// write through a shared mapping it cannot see: that row runs without).
TEST_P(ChangedBetweenReadAheadAndTurn, NamedAsItStandsAtItsTurn) {
    const AheadChange& change = GetParam();
    const bool mapped = change.before_turn == write_through_the_mapping;
    for (bool watched : {false, true}) {
        if (watched && mapped) {
            continue;
        }
        fixture::TempDir root;
        const std::string p = root.path.string() + "/";
        Bytes a = test_support::recorded_game({{"Ann", 2}, {"Bob", 3}}, 1);
        Bytes b = test_support::recorded_game({{"Cid", 2}, {"Dee", 3}}, 2);
        Bytes c = test_support::recorded_game({{"Eve", 2}, {"Fay", 3}}, 3);
        Bytes fresh = test_support::recorded_game({{"Zed", 2}, {"Yul", 3}}, 2);
        const std::size_t size = std::max(b.size(), fresh.size());
        b.resize(size, 0x5A);  // the same size before and after: bytes after the header are never read
        fresh.resize(size, 0x5A);
        fixture::write_file(p + "a.mgx", a);
        fixture::write_file(p + "b.mgx", b);
        fixture::write_file(p + "c.mgx", c);
        const fs::path b_path = root.path / "b.mgx";
        SharedMapping mapping;
        std::atomic<bool> b_opened_ahead{false};
        std::atomic<bool> ahead_change_done{false};
        std::atomic<bool> turn_change_done{false};
        test_support::TestHost host;
        host.without_watch = !watched;
        host.before_open = [&](const char* path, platform::Access) {
            if (!std::string_view(path).ends_with("/b.mgx")) {
                return;
            }
            if (!b_opened_ahead.exchange(true)) {
                change.at_read_ahead(b_path, mapping);
                ahead_change_done.store(true);
            } else if (!watched && !turn_change_done.exchange(true)) {
                change.before_turn(b_path, fresh, mapping);
            }
        };
        host.before_rename = [&](const char* from, const char*) {
            if (!watched || !std::string_view(from).ends_with("/a.mgx")) {
                return;
            }
            for (int waited = 0; waited < 100 && !ahead_change_done.load(); ++waited) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            if (ahead_change_done.load() && !turn_change_done.exchange(true)) {
                change.before_turn(b_path, fresh, mapping);
            }
        };
        const WalkResult walked = run_walk(root.path, 1, host.services);
        const char* how = watched ? "with a watch" : "without a watch";
        EXPECT_TRUE(b_opened_ahead.load() && turn_change_done.load()) << "the worker did not read b.mgx ahead, " << how;
        EXPECT_EQ(walked.console, renamed_line(p + "a.mgx", p + "Ann_vs_Bob.mgx") +
                                      renamed_line(p + "b.mgx", p + "Zed_vs_Yul.mgx") +
                                      renamed_line(p + "c.mgx", p + "Eve_vs_Fay.mgx"))
            << how;
        auto text = [](const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); };
        EXPECT_EQ(walked.entries,
                  (std::map<std::string, std::string>{
                      {"Ann_vs_Bob.mgx", text(a)}, {"Zed_vs_Yul.mgx", text(fresh)}, {"Eve_vs_Fay.mgx", text(c)}}))
            << how;
    }
}

INSTANTIATE_TEST_SUITE_P(
    DirectoryWalkPosix, ChangedBetweenReadAheadAndTurn,
    ::testing::Values(AheadChange{"missing_when_read_ahead", remove_entry, put_game_in_place},
                      AheadChange{"directory_when_read_ahead", replace_by_directory, put_game_in_place},
                      AheadChange{"fifo_when_read_ahead", replace_by_fifo, put_game_in_place},
                      AheadChange{"rewritten_same_size_and_modification_time", leave_alone,
                                  rewrite_keeping_modification_time},
                      AheadChange{"rewritten_through_a_shared_mapping", map_and_write_once, write_through_the_mapping}),
    test_support::CaseName{});

// A file that takes long to read.
constexpr auto SLOW_READ = std::chrono::milliseconds(300);

// Show that a file slow to read, read ahead by a worker, holds up only the
// lines after it, never what they say: console and files are those of one
// at a time.
TEST(DirectoryWalkPosix, SlowFileChangesNothingOfTheLinesAfterIt) {
    fixture::TempDir root;
    const fs::path dir = root.path / "games";
    auto write_folder = [&dir] {
        fs::create_directory(dir);
        for (unsigned i = 0; i < 12; ++i) {
            const std::string name = (i < 10 ? "g0" : "g") + std::to_string(i) + ".mgx";
            fixture::write_file((dir / name).string(),
                                test_support::recorded_game({{"Ann", 2}, {i % 2 == 1 ? "Bob" : "Cid", 3}}, i));
        }
    };
    write_folder();
    const WalkResult alone = run_walk(dir, 0);
    fs::remove_all(dir);
    write_folder();
    // Whether a worker read the slow file.
    std::atomic<bool> slow_read_ahead{false};
    const std::thread::id main_thread = std::this_thread::get_id();
    test_support::TestHost host;
    host.before_open = [&slow_read_ahead, main_thread](const char* path, platform::Access) {
        if (std::string_view(path).ends_with("/g03.mgx")) {
            std::this_thread::sleep_for(SLOW_READ);
            if (std::this_thread::get_id() != main_thread) {
                slow_read_ahead.store(true);
            }
        }
    };
    const auto start = std::chrono::steady_clock::now();
    const WalkResult ahead = run_walk(dir, 4, host.services);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(slow_read_ahead.load()) << "the slow file was not read by a worker";
    EXPECT_GE(took, SLOW_READ);
    EXPECT_EQ(ahead.console, alone.console);
    EXPECT_EQ(ahead.entries, alone.entries);
}

std::size_t entries_in(const char* dir) {
    std::size_t count = 0;
    for ([[maybe_unused]] const fs::directory_entry& entry : fs::directory_iterator(dir)) {
        ++count;
    }
    return count;
}

// Show that after a walk with workers no thread of it is left running and
// no file of it is left open.
TEST(DirectoryWalkPosix, LeavesNoThreadAndNoOpenFile) {
    if (!fs::exists("/proc/self/task") || !fs::exists("/proc/self/fd")) {
        GTEST_SKIP() << "no /proc/self to count threads and descriptors";
    }
    fixture::TempDir root;
    const fs::path dir = root.path / "games";
    fs::create_directory(dir);
    write_posix_folder(dir, 11);
    // A first walk lets any runtime start the threads of its own that it
    // starts with the first thread of a program (the thread sanitizer does).
    run_walk(dir, 8);
    const std::size_t threads = entries_in("/proc/self/task");
    const std::size_t descriptors = entries_in("/proc/self/fd");
    run_walk(dir, 8);
    EXPECT_EQ(entries_in("/proc/self/task"), threads);
    EXPECT_EQ(entries_in("/proc/self/fd"), descriptors);
}

}  // namespace
