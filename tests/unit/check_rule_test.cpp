// The rule of a result checked before its game's turn: when it stands.
#include "driver/turn_check.h"

#include "cases.h"

#include <gtest/gtest.h>

namespace {

using test_support::PrintTo;

struct RuleCase {
    const char* name;
    mgx::Standing standing;
    bool through_link;
    mgx::SinceCheck since;
    bool stands;
};

class StandsAtItsTurn : public testing::TestWithParam<RuleCase> {};

// Show that a checked result stands only where nothing since its check
// began may have changed what the game's open at its turn would find, and
// where the check had what it needed.
TEST_P(StandsAtItsTurn, OnlyWhereNothingSinceMayHaveChangedIt) {
    const RuleCase& c = GetParam();
    mgx::Examined checked;
    checked.standing = c.standing;
    checked.through_link = c.through_link;
    EXPECT_EQ(mgx::stands_at_its_turn(checked, c.since), c.stands);
    EXPECT_EQ(mgx::left_to_its_turn(checked), c.through_link);
}

INSTANTIATE_TEST_SUITE_P(
    CheckRule, StandsAtItsTurn,
    testing::Values(RuleCase{"ReadAndNothingSince", mgx::Standing::read, false, {}, true},
                    RuleCase{"UnopenedAndNothingSince", mgx::Standing::unopened, false, {}, true},
                    RuleCase{"ShortOfResources", mgx::Standing::short_of_resources, false, {}, false},
                    RuleCase{"ALink", mgx::Standing::read, true, {}, false},
                    RuleCase{"ChangeReported", mgx::Standing::read, false, {true, false, false}, false},
                    RuleCase{"NameCreated", mgx::Standing::unopened, false, {false, true, false}, false},
                    RuleCase{"SameFileReadBefore", mgx::Standing::read, false, {false, false, true}, false}),
    test_support::CaseName{});

}  // namespace
