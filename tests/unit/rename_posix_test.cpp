// The free name and the rename that never replaces an entry, on a POSIX
// host: links, long paths, and the native and hard-link renames.
#include "rename/rename_record.h"

#include "driver/console_line.h"
#include "platform/platform.h"
#include "platform/posix_rename.h"

#include "cases.h"
#include "console_words.h"
#include "directory_run.h"
#include "temp_dir.h"
#include "test_host.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>

#include <pthread.h>
#include <signal.h>

namespace {

namespace fs = std::filesystem;
using test_support::corrupt_line;
using test_support::failed_line;
using test_support::PrintTo;
using test_support::renamed_line;

void touch(const fs::path& path, const std::string& content = "x") { fixture::write_text(path, content); }

std::string content_of(const fs::path& path) { return fixture::read_text(path); }

// The search as single-file mode makes it, with a memory of its own.
mgx::FreeName find_free_name(const std::string& target) {
    mgx::NameMemory fresh;
    return mgx::find_free_name(target, fresh, platform::host_operations());
}

// Show that a directory, or a link pointing nowhere, bearing the name takes it.
TEST(FindFreeNamePosix, DirectoriesAndDanglingLinksCountAsTaken) {
    fixture::TempDir dir;
    const std::string prefix = dir.path.string() + "/";
    fs::create_directory(dir.path / "Ann_vs_Bob.mgx");
    fs::create_symlink(dir.path / "nowhere", dir.path / "Ann_vs_Bob(1).mgx");
    EXPECT_EQ(find_free_name(prefix + "Ann_vs_Bob.mgx"), mgx::found_name(prefix + "Ann_vs_Bob(2).mgx"));
}

// Show that a name with pattern bytes is looked up exactly, never matched.
TEST(FindFreeNamePosix, PatternBytesAreOrdinary) {
    fixture::TempDir dir;
    const std::string prefix = dir.path.string() + "/";
    touch(dir.path / "Ann_vs_Box.mgx");
    EXPECT_EQ(find_free_name(prefix + "Ann_vs_Bo?.mgx"), mgx::found_name(prefix + "Ann_vs_Bo?.mgx"));
    EXPECT_EQ(find_free_name(prefix + "Ann_vs_*.mgx"), mgx::found_name(prefix + "Ann_vs_*.mgx"));
}

// Show that no name chosen, numbered or not, is longer than a source path
// may be (259 bytes), in the search that tests names and in the one that
// renames as it tests: the plain target, a (1) and a (12) reaching 259 are
// chosen, and one byte more is too long, also where the number's second
// digit is that byte. The run that follows then takes the game.
TEST(FindFreeNamePosix, NoNameChosenIsLongerThanASourcePath) {
    struct LimitCase {
        const char* label;
        std::size_t target;  // bytes of the target path
        int taken;           // the target and its numbers up to this one exist; -1: none
        std::size_t chosen;  // bytes of the name chosen; 0: too long
    };
    const LimitCase cases[] = {
        {"target of 259", 259, -1, 259}, {"target of 260", 260, -1, 0}, {"(1) of 259", 256, 0, 259},
        {"(1) of 260", 257, 0, 0},       {"(12) of 259", 255, 11, 259}, {"(10) of 260 after (9) of 259", 256, 9, 0},
    };
    fixture::TempDir dir;
    fs::path deep = dir.path / std::string(100, 'd') / std::string(100, 'e');
    fs::create_directories(deep);
    const std::string prefix = deep.string() + "/";
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string stem = prefix + std::string(c.target - prefix.size() - 4, 'n');
        const std::string target = stem + ".mgx";
        ASSERT_EQ(target.size(), c.target);
        std::vector<std::string> made;
        for (int n = 0; n <= c.taken; ++n) {
            made.push_back(n == 0 ? target : stem + "(" + std::to_string(n) + ").mgx");
            touch(made.back());
        }
        const std::string source = prefix + "rec.mgx";
        touch(source, "game");
        const mgx::FreeName found = find_free_name(target);
        mgx::NameMemory memory;
        const mgx::RenamedTo renamed =
            mgx::rename_to_free_name(source, target, std::nullopt, memory, platform::host_operations());
        if (c.chosen == 0) {
            EXPECT_EQ(found.end, mgx::SearchEnd::too_long);
            EXPECT_EQ(renamed.name.end, mgx::SearchEnd::too_long);
            EXPECT_TRUE(fs::exists(source)) << "the game keeps its name";
        } else {
            EXPECT_EQ(found.chosen.size(), c.chosen);
            EXPECT_EQ(renamed.name, found);
            EXPECT_EQ(renamed.rename, platform::RenameEnd::renamed);
            EXPECT_EQ(content_of(found.chosen), "game");
        }
        for (const fs::path& entry : fs::directory_iterator(deep)) {
            fs::remove(entry);
        }
    }
}

// Show that only "no such entry" makes a name free: a numbered name longer
// than a file name may be, or one whose test fails, ends the search.
TEST(FindFreeNamePosix, ANameThatCannotBeTestedEndsTheSearch) {
    fixture::TempDir dir;
    const std::string prefix = dir.path.string() + "/";
    const std::string longest = std::string(251, 'n') + ".mgx";  // 255 bytes, the most a name may hold
    touch(dir.path / longest);
    EXPECT_EQ(find_free_name(prefix + longest).end, mgx::SearchEnd::too_long);

    fs::create_directory_symlink("loop", dir.path / "loop");  // every lookup through it fails
    EXPECT_EQ(find_free_name(prefix + "loop/Ann_vs_Bob.mgx").end, mgx::SearchEnd::untestable);

    touch(dir.path / "file");  // "no such entry" too: a file where a directory should be
    EXPECT_EQ(find_free_name(prefix + "file/Ann_vs_Bob.mgx"), mgx::found_name(prefix + "file/Ann_vs_Bob.mgx"));
}

// The rename natively (false) or through hard links (true).
class NoReplaceRename : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { host.link_rename = GetParam(); }
    test_support::TestHost host;
};

// Show that the rename moves the file when the name is free, and refuses,
// keeping both files and saying that the name is taken, when it is taken:
// natively and through hard links.
TEST_P(NoReplaceRename, NeverReplacesAnEntry) {
    fixture::TempDir dir;
    const fs::path from = dir.path / "rec.mgx";
    const fs::path to = dir.path / "Ann_vs_Bob.mgx";
    touch(from, "game");
    EXPECT_EQ(host.operations.rename_no_replace(from.c_str(), to.c_str()), platform::RenameEnd::renamed);
    EXPECT_FALSE(fs::exists(from));
    EXPECT_EQ(content_of(to), "game");

    touch(from, "second game");
    EXPECT_EQ(host.operations.rename_no_replace(from.c_str(), to.c_str()), platform::RenameEnd::target_exists);
    EXPECT_EQ(content_of(from), "second game");
    EXPECT_EQ(content_of(to), "game");

    fs::create_directory(dir.path / "taken.mgx");
    EXPECT_EQ(host.operations.rename_no_replace(from.c_str(), (dir.path / "taken.mgx").c_str()),
              platform::RenameEnd::target_exists);
    EXPECT_EQ(content_of(from), "second game");

    EXPECT_EQ(host.operations.rename_no_replace((dir.path / "missing.mgx").c_str(), (dir.path / "free.mgx").c_str()),
              platform::RenameEnd::failed);
}

// Show that a name that another program creates right before the rename to
// it survives: in a directory run, whose rename is the test of each name,
// the game takes the next free name; where a test found the name free before
// the rename (single-file mode, after its question), the chosen name is
// printed, the rename fails, said so, and the file keeps its name.
TEST_P(NoReplaceRename, NameAppearingBeforeTheRenameSurvives) {
    fixture::TempDir dir;
    const fs::path from = dir.path / "rec.mgx";
    const std::string target = (dir.path / "Ann_vs_Bob.mgx").string();
    std::vector<std::string> raced_names;
    host.before_rename = [&raced_names](const char*, const char* to) {
        if (raced_names.empty()) {
            raced_names.emplace_back(to);
            touch(to, "created by another program");
        }
    };
    mgx::Examined examined;
    examined.outcome = mgx::Outcome::rename;
    examined.target = target;

    touch(from, "game");
    mgx::NameMemory names;
    ::testing::internal::CaptureStdout();
    mgx::write_line_start(from.string());
    mgx::write_renamed_to(mgx::rename_to_free_name(from.string(), target, examined.entry, names, host.operations));
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, renamed_line(from.string(), (dir.path / "Ann_vs_Bob(1).mgx").string()));
    EXPECT_EQ(raced_names, std::vector<std::string>{target});
    EXPECT_EQ(content_of(target), "created by another program");
    EXPECT_EQ(content_of(dir.path / "Ann_vs_Bob(1).mgx"), "game");

    fs::remove(target);
    fs::rename(dir.path / "Ann_vs_Bob(1).mgx", from);
    raced_names.clear();
    const mgx::FreeName chosen = mgx::find_free_name(target, names, host.operations);
    ASSERT_EQ(chosen, mgx::found_name(target));
    EXPECT_EQ(mgx::rename_record(from.string(), chosen.chosen, examined.entry, names, host.operations),
              platform::RenameEnd::target_exists);
    EXPECT_EQ(content_of(target), "created by another program");
    EXPECT_EQ(content_of(from), "game");
}

// Show that a name the rename finds taken but the existence test finds
// absent (held under a spelling that the test does not see, as a FAT long
// name may hold its short name REC_20~1.MGX) counts as taken in a
// directory run: the game takes the next number and nothing is replaced.
// Single-file mode, whose test comes before its question, offers the name
// and its rename then fails.
TEST_P(NoReplaceRename, NameTakenUnderASpellingTheTestCannotSeeCountsAsTaken) {
    fixture::TempDir dir;
    const fs::path from = dir.path / "a.mgx";
    const fs::path hidden = dir.path / "REC_20~1.mgx";
    const fs::path next = dir.path / "REC_20~1(1).mgx";
    const std::function<platform::Probe(const char*)> probe = host.operations.probe_entry;
    host.operations.probe_entry = [&probe, &hidden](const char* path) {
        platform::Probe answer = probe(path);
        if (hidden == path) {
            answer = platform::Probe{};
            answer.entry = platform::Entry::absent;
        }
        return answer;
    };
    mgx::Examined examined;
    examined.outcome = mgx::Outcome::rename;
    examined.target = hidden.string();
    touch(from, "game");
    touch(hidden, "the long name's file");
    ASSERT_EQ(host.operations.probe_entry(hidden.c_str()).entry, platform::Entry::absent)
        << "the existence test sees the file";

    mgx::NameMemory names;
    ::testing::internal::CaptureStdout();
    mgx::write_line_start(from.string());
    mgx::write_renamed_to(
        mgx::rename_to_free_name(from.string(), examined.target, examined.entry, names, host.operations));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), renamed_line(from.string(), next.string()));
    EXPECT_EQ(content_of(next), "game");
    EXPECT_EQ(content_of(hidden), "the long name's file");

    fs::rename(next, from);
    mgx::NameMemory single;
    const mgx::FreeName chosen = mgx::find_free_name(hidden.string(), single, host.operations);
    ASSERT_EQ(chosen, mgx::found_name(hidden.string()));
    EXPECT_EQ(mgx::rename_record(from.string(), chosen.chosen, examined.entry, single, host.operations),
              platform::RenameEnd::target_exists);
    EXPECT_EQ(content_of(from), "game");
    EXPECT_EQ(content_of(hidden), "the long name's file");
}

volatile std::sig_atomic_t interrupts_seen = 0;
void count_interrupt(int) { interrupts_seen = interrupts_seen + 1; }

struct SignalsWhileLinked {
    bool blocked = true;  // each interrupt sent was held back
    int delivered = 0;    // interrupts the handler saw before the unlink
};
SignalsWhileLinked while_linked;

// Sends each interrupt to the process while the file has two names.
void interrupt_while_linked() {
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        raise(signal);
        sigset_t pending;
        sigpending(&pending);
        while_linked.blocked = while_linked.blocked && sigismember(&pending, signal) == 1;
    }
    while_linked.delivered = static_cast<int>(interrupts_seen);
}

// Show that the interrupts a user or the system sends are held back while
// the hard-link rename has given the file two names, and arrive once it
// has one again, with the mask as it was.
TEST(LinkFallbackRename, InterruptsWaitUntilTheFileHasOneName) {
    fixture::TempDir dir;
    const fs::path from = dir.path / "rec.mgx";
    const fs::path to = dir.path / "Ann_vs_Bob.mgx";
    touch(from, "game");
    struct sigaction handler {};
    handler.sa_handler = count_interrupt;
    struct sigaction previous[4];
    const int signals[4] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
    for (int i = 0; i < 4; ++i) {
        sigaction(signals[i], &handler, &previous[i]);
    }
    interrupts_seen = 0;
    while_linked = {};
    const platform::posix::LinkSteps steps{::link, [](const char* path) {
                                               interrupt_while_linked();
                                               return ::unlink(path);
                                           }};
    const bool renamed =
        platform::posix::rename_by_link(from.c_str(), to.c_str(), steps) == platform::RenameEnd::renamed;
    int delivered_after = static_cast<int>(interrupts_seen);
    sigset_t mask;
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    for (int i = 0; i < 4; ++i) {
        sigaction(signals[i], &previous[i], nullptr);
    }
    EXPECT_TRUE(renamed);
    EXPECT_TRUE(while_linked.blocked) << "an interrupt was not held back";
    EXPECT_EQ(while_linked.delivered, 0);
    EXPECT_EQ(delivered_after, 4) << "every interrupt arrives once the file has one name";
    EXPECT_EQ(sigismember(&mask, SIGINT), 0) << "the mask is restored";
    EXPECT_FALSE(fs::exists(from));
    EXPECT_EQ(content_of(to), "game");
}

// Show that a directory run takes a dangling link bearing a candidate name
// as taken for the whole run.
TEST(DirectoryRunPosix, DanglingLinkBearingACandidateStaysTaken) {
    fixture::TempDir dir;
    fs::create_symlink(dir.path / "nowhere", dir.path / "Ann_vs_Bob(1).mgx");
    for (const char* name : {"g1", "g2", "g3"}) {
        unit::write_game((dir.path / (std::string(name) + ".mgx")).string(), "Ann", "Bob", name);
    }
    const std::string p = dir.path.string() + "/";
    unit::RunResult run = unit::run_directory(dir.path);
    EXPECT_EQ(run.printed, corrupt_line(p + "Ann_vs_Bob(1).mgx") + renamed_line(p + "g1.mgx", p + "Ann_vs_Bob.mgx") +
                               renamed_line(p + "g2.mgx", p + "Ann_vs_Bob(2).mgx") +
                               renamed_line(p + "g3.mgx", p + "Ann_vs_Bob(3).mgx"));
    EXPECT_TRUE(fs::is_symlink(dir.path / "Ann_vs_Bob(1).mgx"));
    EXPECT_EQ(run.tests, 9u) << "g3 tests (3) alone; the link itself is tested twice, read ahead and at its turn";
}

// What the seam does to the first rename of a run. The last one strikes in
// the hard-link rename, where the native one is missing: the new name is
// linked, and the old one is swapped away before its unlink.
enum class FirstRenameFault { source_removed, next_name_created, source_swapped_while_linked };

// Made once, right before the first rename: the source removed, or the
// name after the chosen one created, by another program.
void fail_first_rename(FirstRenameFault fault, const std::string& first_source, const char* from) {
    if (fault == FirstRenameFault::source_removed) {
        fs::rename(first_source, first_source + ".away");
    } else if (fault == FirstRenameFault::next_name_created) {
        touch(fs::path(from).parent_path() / "Ann_vs_Bob(1).mgx", "created by another program");
    }
}

// The source that the first unlink of a hard-link rename swaps away. The
// steps of that rename are plain functions, given no state of their own, so
// this one is kept here for the one test that sets them.
std::string swapped_source;
bool swap_done = false;

// The unlink of the hard-link rename, with the source swapped away first.
int swap_first_source_away_then_unlink(const char* path) {
    if (!swap_done) {
        swap_done = true;
        fs::rename(swapped_source, swapped_source + ".away");
    }
    return ::unlink(path);
}

struct FailedRenameCase {
    const char* name;
    FirstRenameFault fault;
    const char* g1_chosen;
    bool g1_renamed;  // else its rename to the chosen name failed
    const char* g2_chosen;
};

class DirectoryRunFailedRename : public ::testing::TestWithParam<FailedRenameCase> {};

// Show that a rename that fails teaches the run nothing: when the chosen
// name is still free the next game takes it. The hard-link rename that
// cannot remove the old name takes its new link back, so that name is free
// again. And a name that another program takes while the search goes on is
// found taken by the rename to it, and known taken to the next game.
TEST_P(DirectoryRunFailedRename, TeachesNothing) {
    fixture::TempDir dir;
    const std::string p = dir.path.string() + "/";
    fs::create_directory(dir.path / "Ann_vs_Bob.mgx");  // the plain name taken for the whole run
    unit::write_game(p + "g1.mgx", "Ann", "Bob", "g1");
    unit::write_game(p + "g2.mgx", "Ann", "Bob", "g2");
    const FirstRenameFault fault = GetParam().fault;
    const std::string first_source = p + "g1.mgx";
    test_support::TestHost host;
    if (fault == FirstRenameFault::source_swapped_while_linked) {
        swapped_source = first_source;
        swap_done = false;
        host.link_rename = true;
        host.link_steps = {::link, swap_first_source_away_then_unlink};
    } else {
        host.before_rename = [fault, &first_source, fault_done = false](const char* from, const char*) mutable {
            if (!fault_done) {
                fault_done = true;
                fail_first_rename(fault, first_source, from);
            }
        };
    }
    unit::RunResult run = unit::run_directory(dir.path, host);
    const std::string g1 = p + "g1.mgx";
    const std::string g1_chosen = p + GetParam().g1_chosen;
    EXPECT_EQ(run.printed, corrupt_line(p + "Ann_vs_Bob.mgx") +
                               (GetParam().g1_renamed ? renamed_line(g1, g1_chosen) : failed_line(g1, g1_chosen)) +
                               renamed_line(p + "g2.mgx", p + GetParam().g2_chosen));
    EXPECT_EQ(unit::label_at(p + GetParam().g2_chosen), "g2");
}

INSTANTIATE_TEST_SUITE_P(
    NameMemory, DirectoryRunFailedRename,
    ::testing::Values(FailedRenameCase{"source_removed", FirstRenameFault::source_removed, "Ann_vs_Bob(1).mgx", false,
                                       "Ann_vs_Bob(1).mgx"},
                      FailedRenameCase{"next_name_created_during_the_search", FirstRenameFault::next_name_created,
                                       "Ann_vs_Bob(2).mgx", true, "Ann_vs_Bob(3).mgx"},
                      FailedRenameCase{"source_swapped_while_linked", FirstRenameFault::source_swapped_while_linked,
                                       "Ann_vs_Bob(1).mgx", false, "Ann_vs_Bob(1).mgx"}),
    test_support::CaseName{});

INSTANTIATE_TEST_SUITE_P(Rename, NoReplaceRename, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "link_fallback" : "native"; });

}  // namespace
