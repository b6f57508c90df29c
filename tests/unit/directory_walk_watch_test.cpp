// The directory walk while another program changes the folder after the
// workers checked its games: games rewritten in place, made read-only,
// replaced by a directory or a FIFO, the folder itself replaced, a watch
// that loses what happened, a worker short of descriptors, and the bounds
// of the early check. Each run is held to one game at a time over the same
// changes.
#include "driver/turn_check.h"

#include "cases.h"
#include "child_process.h"
#include "console_words.h"
#include "test_host.h"
#include "walk_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include <fcntl.h>
#include <grp.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using test_support::PrintTo;
using test_support::renamed_line;
using walk_test::run_walk;
using walk_test::walk_afresh;
using walk_test::WalkResult;
namespace fs = std::filesystem;

// The name of game i of a folder written by write_games.
std::string game_name(unsigned i) { return (i < 10 ? "g0" : "g") + std::to_string(i) + ".mgx"; }

// Games g00.mgx to g<count-1>.mgx of Ann and Bob, each its own bytes.
void write_games(const fs::path& dir, unsigned count) {
    fs::create_directories(dir);
    for (unsigned i = 0; i < count; ++i) {
        fixture::write_file((dir / game_name(i)).string(), test_support::recorded_game({{"Ann", 2}, {"Bob", 3}}, i));
    }
}

// The games that a walk has opened, as the hook that notes them says, by
// name: with a watch, the workers' opens are the games' checks; without
// one, their reading ahead. The main thread waits on it.
struct ChecksSeen {
    std::mutex mutex;
    std::condition_variable seen;
    std::set<std::string> names;

    void note(const char* path, platform::Access) {
        std::lock_guard lock(mutex);
        names.insert(fs::path(path).filename().string());
        seen.notify_all();
    }

    // Waits until games first to last were checked, for a second at most.
    bool wait_for(unsigned first, unsigned last) {
        std::unique_lock lock(mutex);
        return seen.wait_for(lock, std::chrono::seconds(1), [&] {
            for (unsigned i = first; i <= last; ++i) {
                if (!names.contains(game_name(i))) {
                    return false;
                }
            }
            return true;
        });
    }
};

// Runs the walk over a fresh folder of `count` games with `workers`; right
// before game `at`'s rename, once the checks of games at + 1 to `checked`
// have opened their files (with workers), `change` acts on the folder.
WalkResult walk_changed_at(const fs::path& dir, unsigned count, unsigned workers, unsigned at, unsigned checked,
                           const std::function<void()>& change, test_support::TestHost& host, bool* checked_first) {
    ChecksSeen checks;
    host.after_open = [&checks](const char* path, platform::Access access) { checks.note(path, access); };
    bool changed = false;
    host.before_rename = [&](const char* from, const char*) {
        if (!changed && std::string_view(from).ends_with("/" + game_name(at))) {
            changed = true;
            const bool waited = workers == 0 || checks.wait_for(at + 1, checked);
            if (checked_first != nullptr) {
                *checked_first = waited;
            }
            change();
        }
    };
    return walk_afresh(
        dir, workers, [count](const fs::path& games) { write_games(games, count); }, host.services);
}

// Another program's change right after game 3's rename began, once the
// workers have checked the games after it; one game that it touches, and
// the name that one game at a time gives that game (none: it is corrupt).
// A change that permissions deny is made and met by an unprivileged user
// where the tests run as root, whom permissions deny nothing.
struct LateChange {
    const char* name;
    void (*change)(const fs::path& dir);
    unsigned touched;
    const char* touched_named;
    bool denied_by_permissions = false;
};

void rewrite_in_place(const fs::path& dir) {
    for (unsigned i = 4; i <= 7; ++i) {
        // The same file, through write(2): other players, the same inode.
        const fixture::Bytes fresh = test_support::recorded_game({{"Zed", 2}, {"Yul" + std::to_string(i), 3}}, i);
        const int fd = open((dir / game_name(i)).c_str(), O_WRONLY | O_TRUNC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, fresh.data(), fresh.size()), static_cast<ssize_t>(fresh.size()));
        close(fd);
    }
}

void replace_by_directory_and_fifo(const fs::path& dir) {
    fs::remove(dir / game_name(6));
    fs::create_directory(dir / game_name(6));
    fs::remove(dir / game_name(8));
    ASSERT_EQ(mkfifo((dir / game_name(8)).c_str(), 0600), 0);
}

// Only the entry's attributes change: the same bytes, no longer writable.
void make_read_only(const fs::path& dir) {
    for (unsigned i = 4; i <= 7; ++i) {
        ASSERT_EQ(chmod((dir / game_name(i)).c_str(), 0444), 0);
    }
}

// The user that a change denied by permissions is made and met as, where
// the tests run as root.
constexpr uid_t UNPRIVILEGED_USER = 65534;

// The exit status of the walks' process where it could not become that
// user.
constexpr int NO_UNPRIVILEGED_USER = 2;

// Writes `text` to standard output behind its length, for take_text.
void put_text(const std::string& text) {
    std::printf("%zu:", text.size());
    std::fwrite(text.data(), 1, text.size(), stdout);
}

// The next text that put_text wrote, taken from the front of `from`; an
// empty one where none is left whole.
std::string take_text(std::string_view& from) {
    const std::size_t colon = from.find(':');
    if (colon == std::string_view::npos) {
        return {};
    }
    const std::size_t size = std::stoul(std::string(from.substr(0, colon)));
    if (size > from.size() - colon - 1) {
        return {};
    }
    std::string text(from.substr(colon + 1, size));
    from.remove_prefix(colon + 1 + size);
    return text;
}

void put_walk(const WalkResult& walk) {
    put_text(walk.console);
    put_text(std::to_string(walk.entries.size()));
    for (const auto& [name, content] : walk.entries) {
        put_text(name);
        put_text(content);
    }
}

WalkResult take_walk(std::string_view& from) {
    WalkResult walk;
    walk.console = take_text(from);
    const std::string count = take_text(from);
    const std::size_t entries = count.empty() ? 0 : std::stoul(count);
    for (std::size_t i = 0; i < entries; ++i) {
        std::string name = take_text(from);
        walk.entries[name] = take_text(from);
    }
    return walk;
}

class ChangedAfterItsCheck : public testing::TestWithParam<LateChange> {};

// Show that a game changed after a worker checked it, before its turn, is
// taken as it stands at its turn: renamed after its new players, or
// corrupt where a directory or a FIFO stands in its place or where it may
// no longer be written, as one game at a time finds it. Without a watch (a
// host that gives none, its limit of watches reached) the workers' early
// reading stands for nothing: each game is checked at its turn. The walks
// run in a process of their own, which may become another user.
TEST_P(ChangedAfterItsCheck, IsTakenAsItStandsAtItsTurn) {
    const LateChange& c = GetParam();
    fixture::TempDir root;
    const fs::path dir = root.path / "games";
    const bool as_unprivileged_user = c.denied_by_permissions && geteuid() == 0;
    if (as_unprivileged_user) {
        ASSERT_EQ(chown(root.path.c_str(), UNPRIVILEGED_USER, UNPRIVILEGED_USER), 0);
    }
    const test_support::RunResult walks = test_support::run_in_child([&] {
        if (as_unprivileged_user &&
            (setgroups(0, nullptr) != 0 || setgid(UNPRIVILEGED_USER) != 0 || setuid(UNPRIVILEGED_USER) != 0)) {
            return NO_UNPRIVILEGED_USER;
        }
        const auto change = [&dir, &c] { c.change(dir); };
        test_support::TestHost alone_host;
        const WalkResult alone = walk_changed_at(dir, 16, 0, 3, 10, change, alone_host, nullptr);
        put_walk(alone);
        for (bool watched : {true, false}) {
            test_support::TestHost host;
            host.without_watch = !watched;
            bool checked_first = false;
            const WalkResult ahead = walk_changed_at(dir, 16, 4, 3, 10, change, host, &checked_first);
            put_text(checked_first ? "checked first" : "not checked first");
            put_walk(ahead);
        }
        return ::testing::Test::HasFailure() ? 1 : 0;
    });
    if (walks.status == NO_UNPRIVILEGED_USER) {
        GTEST_SKIP() << "running as root, and the walks cannot become an unprivileged user, whom permissions deny";
    }
    ASSERT_EQ(walks.status, 0) << "a step of the change failed";
    std::string_view output = walks.output;
    const WalkResult alone = take_walk(output);
    const std::string p = dir.string() + "/";
    const std::string touched = p + game_name(c.touched);
    const std::string touched_line =
        c.touched_named != nullptr ? renamed_line(touched, p + c.touched_named) : test_support::corrupt_line(touched);
    EXPECT_NE(alone.console.find(touched_line), std::string::npos) << "one game at a time:\n" << alone.console;
    for (const char* how : {"with a watch", "without a watch"}) {
        EXPECT_EQ(take_text(output), "checked first")
            << "the workers had not read games 4 to 10 before the change, " << how;
        const WalkResult ahead = take_walk(output);
        EXPECT_EQ(ahead.console, alone.console) << how;
        EXPECT_EQ(ahead.entries, alone.entries) << how;
    }
}

INSTANTIATE_TEST_SUITE_P(DirectoryWalkWatch, ChangedAfterItsCheck,
                         testing::Values(LateChange{"RewrittenInPlace", rewrite_in_place, 4, "Zed_vs_Yul4.mgx"},
                                         LateChange{"ReplacedByADirectoryAndAFifo", replace_by_directory_and_fifo, 8,
                                                    nullptr},
                                         LateChange{"MadeReadOnly", make_read_only, 4, nullptr, true}),
                         test_support::CaseName{});

// Show that a game rewritten after its check through its short name, as a
// program that opens a FAT file by its 8.3 name does (the watch then reports
// that name), is taken as it stands at its turn: a name that may be a short
// name may be any entry's, so it marks every check in the window.
TEST(DirectoryWalkWatch, ARewriteReportedUnderAShortNameIsSeen) {
    fixture::TempDir root;
    const fs::path dir = root.path / "games";
    const std::string p = dir.string() + "/";
    const auto change = [&dir] { rewrite_in_place(dir); };
    test_support::TestHost alone_host;
    const WalkResult alone = walk_changed_at(dir, 16, 0, 3, 10, change, alone_host, nullptr);
    test_support::TestHost host;
    host.on_changes = [&p](platform::DirectoryChanges& changes) {
        for (std::string& path : changes.changed) {
            for (unsigned i = 4; i <= 7; ++i) {
                if (path == p + game_name(i)) {
                    path = p + "GAME~" + std::to_string(i) + ".MGX";
                }
            }
        }
    };
    bool checked_first = false;
    const WalkResult ahead = walk_changed_at(dir, 16, 4, 3, 10, change, host, &checked_first);
    EXPECT_TRUE(checked_first) << "the workers had not checked games 4 to 10 before the change";
    EXPECT_EQ(ahead.console, alone.console);
    EXPECT_EQ(ahead.entries, alone.entries);
}

// Show that a game hard-linked to the one listed just before it, rewritten
// through that other name after both were checked (the watch reports only
// the name written through), is taken as it stands at its turn, as one game
// at a time takes it: the turn before it read the same file.
TEST(DirectoryWalkWatch, AHardLinkRewrittenThroughItsOtherNameIsSeen) {
    fixture::TempDir root;
    const fs::path dir = root.path / "games";
    const std::string p = dir.string() + "/";
    const auto write_folder = [&p](const fs::path&) {
        fixture::write_file(p + "a.mgx", test_support::recorded_game({{"Cid", 2}, {"Dee", 3}}, 1));
        fixture::write_file(p + "g1.mgx", test_support::recorded_game({{"Ann", 2}, {"Bob", 3}}, 2));
        fs::create_hard_link(p + "g1.mgx", p + "g2.mgx");
        fixture::write_file(p + "z.mgx", test_support::recorded_game({{"Eve", 2}, {"Fay", 3}}, 3));
    };
    const auto rewrite_g1 = [&p] {
        const fixture::Bytes fresh = test_support::recorded_game({{"Zed", 2}, {"Yul", 3}}, 2);
        const int fd = open((p + "g1.mgx").c_str(), O_WRONLY | O_TRUNC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, fresh.data(), fresh.size()), static_cast<ssize_t>(fresh.size()));
        close(fd);
    };
    std::vector<WalkResult> walks;
    for (unsigned workers : {0u, 3u}) {
        ChecksSeen checks;
        test_support::TestHost host;
        host.before_open = [&checks](const char* path, platform::Access access) { checks.note(path, access); };
        bool checked_first = workers == 0;
        host.before_rename = [&](const char* from, const char*) {
            if (std::string_view(from).ends_with("/a.mgx")) {
                if (workers > 0) {
                    std::unique_lock lock(checks.mutex);
                    checked_first = checks.seen.wait_for(lock, std::chrono::seconds(1), [&] {
                        return checks.names.contains("g1.mgx") && checks.names.contains("g2.mgx");
                    });
                }
                rewrite_g1();
            }
        };
        walks.push_back(walk_afresh(dir, workers, write_folder, host.services));
        EXPECT_TRUE(checked_first) << "g1.mgx and g2.mgx were not checked before a.mgx's rename";
    }
    EXPECT_NE(walks[0].console.find(renamed_line(p + "g2.mgx", p + "Zed_vs_Yul(1).mgx")), std::string::npos)
        << walks[0].console;
    EXPECT_EQ(walks[1].console, walks[0].console);
    EXPECT_EQ(walks[1].entries, walks[0].entries);
}

// How another program puts another folder in place of `dir` during a run,
// the same games in it: answers whether it did. `other` is a folder of its
// own beside `dir`.
struct FolderReplacement {
    const char* name;
    bool needs_root;
    bool (*replace)(const fs::path& dir, const fs::path& other);
    void (*undo)(const fs::path& dir);  // after the run, before the folders are removed
};

// The folder moved away, and another of its name given its games.
bool move_away_and_put_back(const fs::path& dir, const fs::path& other) {
    fs::rename(dir, other);
    fs::create_directory(dir);
    for (const fs::directory_entry& entry : fs::directory_iterator(other)) {
        fs::rename(entry.path(), dir / entry.path().filename());
    }
    return true;
}

// A copy of the folder, with the games renamed so far alike, bound over it.
bool mount_a_copy_over(const fs::path& dir, const fs::path& other) {
    fs::create_directory(other);
    fs::copy(dir, other);
    return mount(other.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) == 0;
}

void leave_in_place(const fs::path&) {}

void unmount(const fs::path& dir) { umount(dir.c_str()); }

class FolderReplaced : public testing::TestWithParam<FolderReplacement> {};

// How a run meets the folder replaced at game 3's rename: with its watch or
// without one, the game after whose rename another program frees
// Ann_vs_Bob.mgx in the new folder, and the game that must then take it.
struct MetHow {
    const char* how;
    bool watched;
    unsigned frees_after;
    unsigned takes;
};

// Show that a folder replaced during the run, after game 3's rename began,
// is followed: with a watch, a name that another program frees in the new
// folder after game 6's rename is found free by game 7; without one, which
// could not tell that removal, the name that the folder put in place lacks
// is found free by game 4, the first to search in it, since every look
// compares the folder's identity. Each as one game at a time finds it.
TEST_P(FolderReplaced, IsFollowed) {
    const FolderReplacement& c = GetParam();
    if (c.needs_root && geteuid() != 0) {
        GTEST_SKIP() << c.name << " needs root";
    }
    fixture::TempDir root;
    const fs::path dir = root.path / "games";
    const fs::path other = root.path / "other";
    for (const MetHow& met : {MetHow{"a watch", true, 6, 7}, MetHow{"no watch", false, 3, 4}}) {
        for (unsigned workers : {0u, 4u}) {
            write_games(dir, 12);
            bool replaced = false;
            test_support::TestHost host;
            host.without_watch = !met.watched;
            host.before_rename = [&](const char* from, const char*) {
                const std::string_view source(from);
                if (source.ends_with("/" + game_name(3)) && !replaced) {
                    replaced = c.replace(dir, other);
                }
                if (source.ends_with("/" + game_name(met.frees_after)) && fs::exists(dir / "Ann_vs_Bob.mgx")) {
                    fs::remove(dir / "Ann_vs_Bob.mgx");
                }
            };
            const WalkResult walked = run_walk(dir, workers, host.services);
            if (replaced) {
                c.undo(dir);
            }
            ASSERT_TRUE(replaced) << "the folder was not replaced";
            const std::string p = dir.string() + "/";
            EXPECT_NE(walked.console.find(renamed_line(p + game_name(met.takes), p + "Ann_vs_Bob.mgx")),
                      std::string::npos)
                << met.how << ", " << workers << " workers:\n"
                << walked.console;
            fs::remove_all(dir);
            fs::remove_all(other);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(DirectoryWalkWatch, FolderReplaced,
                         testing::Values(FolderReplacement{"MovedAwayAndPutBack", false, move_away_and_put_back,
                                                           leave_in_place},
                                         FolderReplacement{"ACopyMountedOver", true, mount_a_copy_over, unmount}),
                         test_support::CaseName{});

// Show that a watch that cannot say what happened (its queue overflowed)
// is taken as "anything may have changed": the checks made early are made
// again, and no name is skipped as known taken.
TEST(DirectoryWalkWatch, AWatchThatLostEventsForgetsAndChecksAgain) {
    fixture::TempDir root;
    const fs::path dir = root.path / "games";
    const auto change = [&dir] {
        fs::remove(dir / "Ann_vs_Bob(1).mgx");
        rewrite_in_place(dir);
    };
    test_support::TestHost alone_host;
    const WalkResult alone = walk_changed_at(dir, 16, 0, 3, 10, change, alone_host, nullptr);
    test_support::TestHost host;
    std::atomic<bool> lose{false};
    host.on_changes = [&](platform::DirectoryChanges& changes) {
        if (lose.load() && (!changes.departed.empty() || !changes.changed.empty())) {
            changes = {};
            changes.complete = false;
        }
    };
    bool checked_first = false;
    const WalkResult ahead = walk_changed_at(
        dir, 16, 4, 3, 10,
        [&] {
            lose.store(true);
            change();
        },
        host, &checked_first);
    EXPECT_TRUE(checked_first);
    EXPECT_EQ(ahead.console, alone.console);
    EXPECT_EQ(ahead.entries, alone.entries);
}

// Show that a worker whose opens lack descriptors hands its games back to
// be examined at their turns: no game is called corrupt that one game at a
// time, with the descriptors the workers held given back, renames.
TEST(DirectoryWalkWatch, WorkersShortOfDescriptorsHandTheirGamesBack) {
    fixture::TempDir root;
    const fs::path dir = root.path / "games";
    const auto write_24 = [](const fs::path& games) { write_games(games, 24); };
    const WalkResult alone = walk_afresh(dir, 0, write_24);
    const std::thread::id main_thread = std::this_thread::get_id();
    for (bool only_checks : {false, true}) {
        test_support::TestHost host;
        host.fail_open = [&](const char*, platform::Access access) -> std::optional<platform::OpenFailure> {
            if (std::this_thread::get_id() != main_thread && (!only_checks || access == platform::Access::read_write)) {
                return platform::OpenFailure::short_of_resources;
            }
            return std::nullopt;
        };
        const WalkResult ahead = walk_afresh(dir, 4, write_24, host.services);
        EXPECT_EQ(ahead.console, alone.console) << (only_checks ? "the checks short" : "every open short");
        EXPECT_EQ(ahead.entries, alone.entries);
    }
}

// Show that no game is opened for reading and writing while check_window
// or more games before it still wait for their turns: the check
// that another program's lease or share mode feels comes at most that many
// games early.
TEST(DirectoryWalkWatch, NoCheckComesMoreThanTheWindowEarly) {
    constexpr unsigned WORKERS = 16;
    constexpr unsigned GAMES = 90;
    fixture::TempDir root;
    const fs::path dir = root.path / "games";
    write_games(dir, GAMES);
    std::atomic<unsigned> turns_begun{0};
    std::mutex mutex;
    std::vector<std::string> early;
    test_support::TestHost host;
    host.before_rename = [&](const char*, const char*) { turns_begun.fetch_add(1); };
    host.before_open = [&](const char* path, platform::Access access) {
        if (access != platform::Access::read_write) {
            return;
        }
        const std::string name = fs::path(path).filename().string();
        const unsigned game = static_cast<unsigned>(std::stoul(name.substr(1, 2)));
        // A check begins only while fewer than the window's games before it
        // wait, and a game's turn is done only after its rename began.
        const unsigned done = turns_begun.load();
        if (game >= done + mgx::check_window(WORKERS)) {
            std::lock_guard lock(mutex);
            early.push_back(name + " checked with " + std::to_string(done) + " turns done");
        }
    };
    const WalkResult walked = run_walk(dir, WORKERS, host.services);
    EXPECT_EQ(std::count(walked.console.begin(), walked.console.end(), '\n'), GAMES);
    EXPECT_TRUE(early.empty()) << early.front();
}

// Show, with a watch that sees nothing of the change (another machine's on a
// share), that a game found missing at its early check is examined again at
// its turn when a rename made since the check began gave another game its
// name: it is that game then, already named, as one game at a time finds
// it, not a corrupt file.
TEST(DirectoryWalkWatch, ANameCreatedSinceTheCheckIsExaminedAtItsTurn) {
    fixture::TempDir root;
    const fs::path dir = root.path / "games";
    const std::string p = dir.string() + "/";
    // A.mgx comes first in the listing, and is renamed to the name of the
    // second, which another program removes before its check.
    const auto write_folder = [](const fs::path& games) {
        fixture::write_file((games / "A.mgx").string(), test_support::recorded_game({{"Ann", 2}, {"Bob", 3}}, 1));
        fixture::write_file((games / "Ann_vs_Bob.mgx").string(),
                            test_support::recorded_game({{"Cid", 2}, {"Dee", 3}}, 2));
        fixture::write_file((games / "z.mgx").string(), test_support::recorded_game({{"Eve", 2}, {"Fay", 3}}, 3));
    };
    for (unsigned workers : {0u, 3u}) {
        ChecksSeen checks;
        std::atomic<bool> removed{false};
        test_support::TestHost host;
        host.on_changes = [](platform::DirectoryChanges& changes) {
            changes.departed.clear();
            changes.changed.clear();
        };
        host.before_open = [&](const char* path, platform::Access access) {
            if (!removed.exchange(true)) {
                fs::remove(p + "Ann_vs_Bob.mgx");
            }
            checks.note(path, access);
        };
        bool checked_first = workers == 0;
        host.before_rename = [&](const char* from, const char*) {
            if (workers > 0 && std::string_view(from).ends_with("/A.mgx")) {
                std::unique_lock lock(checks.mutex);
                checked_first = checks.seen.wait_for(lock, std::chrono::seconds(1),
                                                     [&] { return checks.names.contains("Ann_vs_Bob.mgx"); });
            }
        };
        const WalkResult walked = walk_afresh(dir, workers, write_folder, host.services);
        EXPECT_TRUE(checked_first) << "Ann_vs_Bob.mgx was not checked before A.mgx's rename";
        EXPECT_EQ(walked.console, renamed_line(p + "A.mgx", p + "Ann_vs_Bob.mgx") + p + "Ann_vs_Bob.mgx->" +
                                      renamed_line(p + "z.mgx", p + "Eve_vs_Fay.mgx"))
            << workers << " workers";
    }
}

}  // namespace
