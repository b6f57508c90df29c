// Renames racing a second process that keeps creating the chosen name.
//
// The renamer here is the library's own: find_free_name, then
// rename_no_replace, on the native no-replace rename and on the hard-link
// fallback (forced through the test seam). The racer is a forked process
// that takes the same free name with an exclusive create and writes its own
// content into it. Between the free-name test and the rename, the seam that
// runs before every rename holds a window open in which the racer's create
// can land. The negative control runs the same harness with a test-then-
// replace rename (an existence test, the same window, then a plain rename())
// and must lose files, so the harness is known to catch a replacing rename.
// A last test races the real executable renaming a whole directory.
#include "games.h"
#include "harness.h"
#include "platform/platform.h"
#include "recording_writer.h"
#include "rename/rename_record.h"
#include "test_host.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

enum class Method { native, link_fallback, test_then_replace };

const char* method_name(Method method) {
    switch (method) {
        case Method::native:
            return "native no-replace rename";
        case Method::link_fallback:
            return "hard-link fallback";
        case Method::test_then_replace:
            return "test-then-replace rename";
    }
    return "";
}

// The window between the free-name test and the rename, in which the
// racer's create can land.
constexpr auto WINDOW = std::chrono::microseconds(100);

// Waits without sleeping, giving the processor away on every turn so that
// the other process runs even where there is only one processor.
void spin_for(std::chrono::nanoseconds span) {
    auto until = Clock::now() + span;
    while (Clock::now() < until) {
        sched_yield();
    }
}

void wait_until_equal(const std::atomic<int>& value, int wanted) {
    while (value.load() != wanted) {
        sched_yield();
    }
}

void hold_window() { spin_for(WINDOW); }

// The renames of a trial, the window held open before each: natively, or
// through hard links as where the native rename is missing.
struct RaceHost {
    explicit RaceHost(Method method) {
        host.link_rename = method == Method::link_fallback;
        host.before_rename = [](const char*, const char*) { hold_window(); };
    }
    test_support::TestHost host;
};

// Only for the negative control: tests whether the name is free, waits the
// same window, then renames with rename(), which replaces what it finds.
bool rename_test_then_replace(const char* from, const char* to) {
    if (platform::host_operations().probe_entry(to).entry != platform::Entry::absent) {
        return false;
    }
    hold_window();
    return std::rename(from, to) == 0;
}

// The search as single-file mode makes it, with a memory of its own.
mgx::FreeName find_free_name(const std::string& target) {
    mgx::NameMemory fresh;
    return mgx::find_free_name(target, fresh, platform::host_operations());
}

// Renames `from` to the first free name for `target`, as the tool does.
// Answers whether the rename happened.
bool rename_to_free_name(Method method, RaceHost& race, const std::string& from, const std::string& target) {
    mgx::FreeName name = find_free_name(target);
    if (name.end != mgx::SearchEnd::found) {
        return false;
    }
    if (method == Method::test_then_replace) {
        return rename_test_then_replace(from.c_str(), name.chosen.c_str());
    }
    return race.host.operations.rename_no_replace(from.c_str(), name.chosen.c_str()) == platform::RenameEnd::renamed;
}

// Takes the name with an exclusive create and writes `content` into it;
// never replaces anything. Answers whether it created the file.
bool create_exclusive(const std::string& path, const std::string& content) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    bool written = write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    close(fd);
    return written;
}

// How many of the expected contents are not found exactly once among the
// entries of the directory.
int count_losses(const fs::path& dir, const std::vector<std::string>& expected) {
    std::map<std::string, int> seen;
    for (const auto& [name, content] : test_support::entries_of(dir)) {
        ++seen[content];
    }
    int losses = 0;
    for (const std::string& content : expected) {
        if (seen[content] != 1) {
            ++losses;
        }
    }
    return losses;
}

constexpr int LOCKSTEP_TRIALS_MAX = 1000;

// State shared by the renamer and the racer across fork.
struct Shared {
    std::atomic<int> trial{-1};
    std::atomic<int> ready{-1};
    std::atomic<int> go{-1};
    std::atomic<int> done{-1};
    std::atomic<int> created{0};
    std::atomic<bool> stop{false};
    std::atomic<bool> racer_created[LOCKSTEP_TRIALS_MAX];
};
static_assert(std::atomic<int>::is_always_lock_free);

struct SharedMapping {
    SharedMapping() {
        void* memory = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) {
            throw std::runtime_error("mmap failed");
        }
        shared = new (memory) Shared;
    }
    ~SharedMapping() { munmap(shared, sizeof(Shared)); }
    SharedMapping(const SharedMapping&) = delete;
    SharedMapping& operator=(const SharedMapping&) = delete;
    Shared* shared = nullptr;
};

template <typename Body>
pid_t fork_racer(Body body) {
    pid_t child = fork();
    if (child == 0) {
        body();
        _exit(0);
    }
    return child;
}

int wait_for(pid_t child) {
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

constexpr int LOCKSTEP_TRIALS = 400;
static_assert(LOCKSTEP_TRIALS <= LOCKSTEP_TRIALS_MAX);
// The racer waits 0 to 3 windows after the common start before it creates.
constexpr int RACER_DELAY_STEPS = 40;
constexpr auto RACER_DELAY_STEP = WINDOW * 3 / RACER_DELAY_STEPS;

std::string source_content(int trial) { return "source " + std::to_string(trial); }
std::string racer_content(int trial) { return "racer " + std::to_string(trial); }

void lockstep_racer(Shared& shared, const fs::path& dir) {
    for (int trial = 0; trial < LOCKSTEP_TRIALS; ++trial) {
        wait_until_equal(shared.trial, trial);
        shared.ready.store(trial);
        wait_until_equal(shared.go, trial);
        spin_for(RACER_DELAY_STEP * (trial % RACER_DELAY_STEPS));
        std::string target = (dir / ("T" + std::to_string(trial) + ".mgx")).string();
        if (create_exclusive(target, racer_content(trial))) {
            shared.created.fetch_add(1);
            shared.racer_created[trial].store(true);
        }
        shared.done.store(trial);
    }
}

struct LockstepResult {
    int losses = 0;       // overwritten + lost
    int overwritten = 0;  // racer's files not found exactly once: a rename replaced them
    int lost = 0;         // sources not found exactly once
    int refused = 0;      // renames that met the racer's file under the chosen name
    int racer_created = 0;
};

// Trials in which both processes start together: the renamer renames s<i>
// to the free name for T<i>, the racer creates T<i> a little later.
LockstepResult run_lockstep(Method method) {
    e2e::TempDir dir;
    SharedMapping mapping;
    Shared& shared = *mapping.shared;
    pid_t racer = fork_racer([&] { lockstep_racer(shared, dir.path); });
    RaceHost race(method);
    LockstepResult result;
    for (int trial = 0; trial < LOCKSTEP_TRIALS; ++trial) {
        std::string source = (dir.path / ("s" + std::to_string(trial) + ".mgx")).string();
        fixture::write_text(source, source_content(trial));
        shared.trial.store(trial);
        wait_until_equal(shared.ready, trial);
        shared.go.store(trial);
        bool renamed =
            rename_to_free_name(method, race, source, (dir.path / ("T" + std::to_string(trial) + ".mgx")).string());
        result.refused += renamed ? 0 : 1;
        wait_until_equal(shared.done, trial);
    }
    EXPECT_EQ(wait_for(racer), 0);
    result.racer_created = shared.created.load();
    std::vector<std::string> sources;
    std::vector<std::string> racers;
    for (int trial = 0; trial < LOCKSTEP_TRIALS; ++trial) {
        sources.push_back(source_content(trial));
        if (shared.racer_created[trial].load()) {
            racers.push_back(racer_content(trial));
        }
    }
    result.lost = count_losses(dir.path, sources);
    result.overwritten = count_losses(dir.path, racers);
    result.losses = result.lost + result.overwritten;
    return result;
}

constexpr int CONTINUOUS_SOURCES = 300;
constexpr int CONTINUOUS_RACER_LIMIT = 400;

// The racer keeps taking the first free name for `target`, pausing
// `pause` after each create, until told to stop or at its limit.
void continuous_racer(Shared& shared, const std::string& target, std::chrono::nanoseconds pause) {
    wait_until_equal(shared.go, 0);
    int created = 0;
    while (!shared.stop.load() && created < CONTINUOUS_RACER_LIMIT) {
        mgx::FreeName name = find_free_name(target);
        if (name.end == mgx::SearchEnd::found && create_exclusive(name.chosen, "racer " + std::to_string(created))) {
            shared.created.store(++created);
            spin_for(pause);
        }
    }
}

struct ContinuousResult {
    int losses = 0;
    int renamed = 0;
    int racer_created = 0;
};

// The renamer renames every source to the first free name for C.mgx while
// the racer keeps creating those names.
ContinuousResult run_continuous(Method method) {
    e2e::TempDir dir;
    std::vector<std::string> expected;
    for (int i = 0; i < CONTINUOUS_SOURCES; ++i) {
        fixture::write_text(dir.path / ("src" + std::to_string(i) + ".mgx"), source_content(i));
        expected.push_back(source_content(i));
    }
    SharedMapping mapping;
    Shared& shared = *mapping.shared;
    const std::string target = (dir.path / "C.mgx").string();
    pid_t racer = fork_racer([&] { continuous_racer(shared, target, std::chrono::nanoseconds(0)); });
    RaceHost race(method);
    ContinuousResult result;
    shared.go.store(0);
    for (int i = 0; i < CONTINUOUS_SOURCES; ++i) {
        result.renamed +=
            rename_to_free_name(method, race, (dir.path / ("src" + std::to_string(i) + ".mgx")).string(), target) ? 1
                                                                                                                  : 0;
    }
    shared.stop.store(true);
    EXPECT_EQ(wait_for(racer), 0);
    result.racer_created = shared.created.load();
    for (int k = 0; k < result.racer_created; ++k) {
        expected.push_back("racer " + std::to_string(k));
    }
    result.losses = count_losses(dir.path, expected);
    return result;
}

class RenameRace : public ::testing::TestWithParam<Method> {};

// Show that in trials started together no rename ever replaces the racer's
// file and every file's content survives, while renames do meet it.
TEST_P(RenameRace, LockstepTrialsLoseNothing) {
    LockstepResult result = run_lockstep(GetParam());
    std::printf("%s, lockstep: %d trials, %d creates by the racer, %d renames refused, %d overwritten, %d lost\n",
                method_name(GetParam()), LOCKSTEP_TRIALS, result.racer_created, result.refused, result.overwritten,
                result.lost);
    EXPECT_EQ(result.losses, 0);
    EXPECT_GT(result.refused, 0) << "the racer never took a chosen name: the race was not run";
}

// Show that against a racer that keeps taking the next free name, no file
// is replaced and every content survives.
TEST_P(RenameRace, ContinuousRacerLosesNothing) {
    ContinuousResult result = run_continuous(GetParam());
    std::printf("%s, continuous: %d renamed of %d, %d creates by the racer, %d losses\n", method_name(GetParam()),
                result.renamed, CONTINUOUS_SOURCES, result.racer_created, result.losses);
    EXPECT_EQ(result.losses, 0);
    EXPECT_LT(result.renamed, CONTINUOUS_SOURCES) << "the racer never took a chosen name: the race was not run";
}

INSTANTIATE_TEST_SUITE_P(NoReplace, RenameRace, ::testing::Values(Method::native, Method::link_fallback),
                         [](const auto& param_info) {
                             return param_info.param == Method::native ? "native" : "link_fallback";
                         });

// Show that the same harness catches a rename that replaces: the
// test-then-replace rename loses files in both kinds of race.
TEST(RenameRaceNegativeControl, TestThenReplaceLosesFiles) {
    LockstepResult lockstep = run_lockstep(Method::test_then_replace);
    ContinuousResult continuous = run_continuous(Method::test_then_replace);
    std::printf("%s: lockstep %d losses in %d trials, continuous %d losses\n", method_name(Method::test_then_replace),
                lockstep.losses, LOCKSTEP_TRIALS, continuous.losses);
    EXPECT_GT(lockstep.losses, 0);
    EXPECT_GT(continuous.losses, 0);
}

constexpr int TOOL_RECORDINGS = 200;
constexpr auto TOOL_RACER_PAUSE = std::chrono::microseconds(200);

// Show that the real executable, renaming a directory whose recorded games
// all compose the same name, never replaces a file that a racer keeps
// creating under the next free name, and loses no recorded game.
TEST(RenameRaceWithTheTool, DirectoryRunLosesNothing) {
    e2e::TempDir dir;
    std::vector<std::string> expected;
    for (int i = 0; i < TOOL_RECORDINGS; ++i) {
        fixture::Bytes bytes = test_support::recorded_game({{"Ann", 2}, {"Bob", 3}}, "recording " + std::to_string(i));
        char name[32];
        std::snprintf(name, sizeof name, "r%03d.mgx", i);
        fixture::write_file((dir.path / name).string(), bytes);
        expected.emplace_back(bytes.begin(), bytes.end());
    }
    SharedMapping mapping;
    Shared& shared = *mapping.shared;
    const std::string target = (dir.path / "Ann_vs_Bob.mgx").string();
    pid_t racer = fork_racer([&] { continuous_racer(shared, target, TOOL_RACER_PAUSE); });
    shared.go.store(0);
    e2e::RunResult run = e2e::run_tool({dir.path.string() + "/*"}, dir.path);
    shared.stop.store(true);
    EXPECT_EQ(wait_for(racer), 0);
    EXPECT_EQ(run.status, 0);
    int created = shared.created.load();
    for (int k = 0; k < created; ++k) {
        expected.push_back("racer " + std::to_string(k));
    }
    int renamed = 0;
    for (const std::string& name : e2e::entry_names(dir.path)) {
        if (name.rfind("Ann_vs_Bob", 0) == 0 && e2e::file_content(dir.path / name).rfind("racer ", 0) != 0) {
            ++renamed;
        }
    }
    std::printf("the tool renamed %d of %d recorded games while the racer created %d names\n", renamed, TOOL_RECORDINGS,
                created);
    EXPECT_EQ(count_losses(dir.path, expected), 0);
    EXPECT_GT(created, 0);
}

}  // namespace
