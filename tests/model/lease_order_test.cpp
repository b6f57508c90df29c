// The walk against the plain model where another program holds a read lease
// on a game and gives it up at the first open for writing, which waits for
// it: one game at a time makes that open at the game's turn. Each case holds
// the main thread at one moment until a worker has opened the leased file
// for writing, so that the walk breaks the lease before the game's turn, by
// a check that a later moment makes again or through another name of the
// file, at the moments where a soak of the comparison once found the two
// apart.
#include "cases.h"
#include "differential.h"
#include "other_program.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

namespace fs = std::filesystem;
using test_support::PrintTo;
using test_support::Side;

const std::vector<Side> ANN_BOB = {{"Ann", 2}, {"Bob", 3}};
const std::vector<Side> CID_DEE_EVE = {{"Cid", 2}, {"Dee", 2}, {"Eve", 3}};

// Long enough for a worker that has its task to make one open; a walk that
// makes the open only at the game's turn never ends the wait early.
constexpr auto WAIT_FOR_THE_WORKER = std::chrono::seconds(3);

struct LeaseCase {
    const char* name;
    std::vector<model::DrawnEntry> entries;
    std::string leased;
    // The main thread waits at its rename of this game, or at its open for
    // writing of it, until the leased file has been opened for writing.
    std::string held_at;
};

// Whether `path` names the entry `name` of the folder.
bool names(const char* path, const std::string& name) { return fs::path(path).filename() == name; }

// The walk's console over the state, with the main thread held as the case
// says, and what the other program did.
struct HeldRun {
    std::string printed;
    std::string other_program;
};

HeldRun walk_held(const fs::path& dir, const model::FolderState& state, const LeaseCase& lease) {
    model::remove_folder(dir);
    fs::create_directory(dir);
    model::write_folder(dir, state);
    std::mutex mutex;
    std::condition_variable opened;
    bool leased_opened = false;
    HeldRun run;
    auto hold = [&] {
        std::unique_lock lock(mutex);
        opened.wait_for(lock, WAIT_FOR_THE_WORKER, [&] { return leased_opened; });
    };
    {
        model::OtherProgramAtWork other(dir, state.change);
        platform::Operations& operations = other.host.operations;
        operations.open_record = [&, open = operations.open_record](const char* path, platform::Access access,
                                                                    platform::OpenFailure* failure) {
            const bool for_writing = access != platform::Access::read_ahead;
            if (for_writing && names(path, lease.held_at)) {
                hold();
            }
            std::optional<platform::OpenedFile> file = open(path, access, failure);
            if (for_writing && names(path, lease.leased)) {
                const std::lock_guard lock(mutex);
                leased_opened = true;
                opened.notify_all();
            }
            return file;
        };
        other.host.before_rename = [&, before = other.host.before_rename](const char* from, const char* to) {
            if (names(from, lease.held_at)) {
                hold();
            }
            before(from, to);
        };
        run.printed = model::walk_runner(2)(dir.string() + "/*", other.host);
        run.other_program = other.account();
    }
    return run;
}

class LeaseAtTheTurn : public ::testing::TestWithParam<LeaseCase> {};

// Show that the walk prints what one game at a time prints, and that the
// holder of the lease sees what it sees, when a worker's check breaks the
// lease before the game's turn.
TEST_P(LeaseAtTheTurn, BrokenEarlyChangesNothingOfTheRun) {
    const LeaseCase& lease = GetParam();
    fixture::TempDir root;
    const fs::path dir = root.path / "games";
    model::FolderState state{lease.entries, model::MidRunChange{}};
    state.change->kind = model::ChangeKind::lease;
    state.change->name = lease.leased;
    const model::TwoRuns plain = model::run_twice(dir, state, model::model_runner());
    ASSERT_NE(plain.other_program.find("held a read lease"), std::string::npos) << plain.other_program;

    const HeldRun walk = walk_held(dir, state, lease);
    EXPECT_EQ(walk.printed, plain.first);
    EXPECT_EQ(walk.other_program, plain.other_program);
}

// Listed in this order. The first: a check made while A.mgx is renamed
// breaks the lease, and as A.mgx's new name has the spelling key of
// Fay_vs_Gus.mgx ("__."), the check is made again at the turn by a second
// open. The second: the link, listed first, is opened at its turn alone,
// while the leased game's check has already broken the lease through the
// game's own name.
INSTANTIATE_TEST_SUITE_P(Cases, LeaseAtTheTurn,
                         ::testing::Values(LeaseCase{"check_made_again_after_a_failed_open",
                                                     {model::game_entry("A.mgx", ANN_BOB, 1),
                                                      model::game_entry("Fay_vs_Gus.mgx", CID_DEE_EVE, 2)},
                                                     "Fay_vs_Gus.mgx",
                                                     "A.mgx"},
                                           LeaseCase{"link_listed_before_the_leased_game",
                                                     {{"L.mgx", model::EntryKind::link, {}, "g.mgx"},
                                                      model::game_entry("g.mgx", ANN_BOB, 1)},
                                                     "g.mgx",
                                                     "L.mgx"}),
                         test_support::CaseName{});

}  // namespace
