// The player table scan: where the marker run is found, how the slot
// records and team bytes are read, and when there is no result.
#include "header/scan.h"

#include "cases.h"
#include "recording_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>

namespace {

using fixture::Bytes;
using fixture::HeaderLayout;
using fixture::Player;
using test_support::PrintTo;

const Bytes STAGE(std::begin(mgx::STAGE_MARKER), std::end(mgx::STAGE_MARKER));
const Bytes ANCHOR(std::begin(mgx::TEAM_ANCHOR), std::end(mgx::TEAM_ANCHOR));

HeaderLayout four_players() {
    HeaderLayout layout;
    layout.before_start = Bytes(33, 0x11);
    layout.after_start = Bytes(10, 0x22);
    layout.slot0 = Player{-1, "GAIA", 0, 7, std::nullopt};
    layout.players = {{1, "Ann", 2, 10, std::nullopt},
                      {1, "Bob", 2, 11, std::nullopt},
                      {1, "Cid", 3, 12, std::nullopt},
                      {1, "Dee", 3, 13, std::nullopt}};
    layout.before_anchor = Bytes(17, 0x33);
    layout.after_teams = Bytes(9, 0x44);
    return layout;
}

std::optional<mgx::PlayerSlots> scan(const Bytes& header) { return mgx::scan_player_table(header); }

std::vector<std::string> names_of(const mgx::PlayerSlots& slots) {
    std::vector<std::string> names;
    for (const mgx::PlayerSlot& slot : slots) {
        names.emplace_back(mgx::player_name(slot));
    }
    return names;
}

// Show that a plain header yields all nine slots, fields as stored.
TEST(ScanPlayerTable, ReadsEverySlotAsStored) {
    std::optional<mgx::PlayerSlots> slots = scan(fixture::build_header(four_players()));
    ASSERT_TRUE(slots.has_value());
    EXPECT_EQ(names_of(*slots), (std::vector<std::string>{"GAIA", "Ann", "Bob", "Cid", "Dee", "", "", "", ""}));
    EXPECT_EQ((*slots)[0].kind, -1);
    EXPECT_EQ((*slots)[0].second, 7);
    EXPECT_EQ((*slots)[3].second, 12);
    EXPECT_EQ((*slots)[4].name_length, 3);
    EXPECT_EQ((*slots)[5].kind, 0);
    std::vector<int> teams;
    for (const mgx::PlayerSlot& slot : *slots) {
        teams.push_back(slot.team);
    }
    EXPECT_EQ(teams, (std::vector<int>{0, 2, 2, 3, 3, 0, 0, 0, 0}));
}

struct LayoutCase {
    const char* name;
    std::function<void(HeaderLayout&)> change;
    bool found;
};

class MarkerRun : public ::testing::TestWithParam<LayoutCase> {};

// Show where the marker run counts a STAGE_MARKER and where it passes one
// over: a wrong step would shift the table and lose the names.
TEST_P(MarkerRun, FindsTheTableOnlyAtTheRightMarkers) {
    HeaderLayout layout = four_players();
    GetParam().change(layout);
    std::optional<mgx::PlayerSlots> slots = scan(fixture::build_header(layout));
    ASSERT_EQ(slots.has_value(), GetParam().found);
    if (slots) {
        EXPECT_EQ(names_of(*slots)[1], "Ann");
        EXPECT_EQ(names_of(*slots)[4], "Dee");
    }
}

Bytes with_stage(Bytes before, const Bytes& after = {}) {
    before.insert(before.end(), STAGE.begin(), STAGE.end());
    before.insert(before.end(), after.begin(), after.end());
    return before;
}

INSTANTIATE_TEST_SUITE_P(
    Scan, MarkerRun,
    ::testing::Values(
        LayoutCase{"plain", [](HeaderLayout&) {}, true},
        // The second marker 7 bytes after the first is taken, 6 is too close.
        LayoutCase{"second_marker_7_after_first", [](HeaderLayout& l) { l.gap12 = Bytes(3, 0); }, true},
        LayoutCase{"second_marker_6_after_first", [](HeaderLayout& l) { l.gap12 = Bytes(2, 0); }, false},
        LayoutCase{"second_marker_4_after_first", [](HeaderLayout& l) { l.gap12 = {}; }, false},
        // A marker right after the first is passed over and the next one taken.
        LayoutCase{"marker_passed_over_after_first", [](HeaderLayout& l) { l.gap12 = STAGE; }, true},
        // Later markers are taken 5 bytes on, passed over 4 bytes on.
        LayoutCase{"third_marker_5_after_second", [](HeaderLayout& l) { l.gap23 = Bytes(1, 0); }, true},
        LayoutCase{"third_marker_4_after_second", [](HeaderLayout& l) { l.gap23 = {}; }, false},
        LayoutCase{"fourth_marker_4_after_third", [](HeaderLayout& l) { l.gap34 = {}; }, false},
        LayoutCase{"marker_passed_over_after_third", [](HeaderLayout& l) { l.gap34 = STAGE; }, true},
        // Stage markers before the start marker count for nothing.
        LayoutCase{"markers_before_start_marker",
                   [](HeaderLayout& l) { l.before_start = with_stage(with_stage(Bytes(3, 1)), Bytes(9, 1)); }, true},
        // A stage marker standing in the first bytes after the start marker is the first one.
        LayoutCase{"extra_marker_after_start",
                   [](HeaderLayout& l) { l.after_start = with_stage(Bytes(2, 0), Bytes(8, 0)); }, false}),
    test_support::CaseName{});

// Show that a header holding fewer than the whole marker run yields nothing.
TEST(ScanPlayerTable, MissingPatternsYieldNoResult) {
    const Bytes start(std::begin(mgx::SCAN_START_MARKER), std::end(mgx::SCAN_START_MARKER));
    Bytes three_markers = start;
    for (int i = 0; i < 3; ++i) {
        three_markers = with_stage(three_markers, Bytes(8, 0));
    }
    three_markers.resize(three_markers.size() + 400, 0);
    Bytes only_stage_markers;
    for (int i = 0; i < 8; ++i) {
        only_stage_markers = with_stage(only_stage_markers, Bytes(8, 0));
    }
    only_stage_markers.resize(only_stage_markers.size() + 400, 0);
    HeaderLayout no_anchor = four_players();
    Bytes without_anchor = fixture::build_header(no_anchor);
    std::size_t anchor_at = fixture::team_bytes_offset(no_anchor) - 13;
    without_anchor[anchor_at] = 0x00;

    EXPECT_FALSE(scan({}));
    EXPECT_FALSE(scan(Bytes(start.begin(), start.end() - 1)));
    EXPECT_FALSE(scan(three_markers));
    EXPECT_FALSE(scan(only_stage_markers));
    EXPECT_FALSE(scan(without_anchor));
}

// Show that every cut of the header short of the last team byte yields no
// result, however the cut falls among the fields, and nothing is read past it.
TEST(ScanPlayerTable, EveryCutBeforeTheLastTeamByteYieldsNoResult) {
    HeaderLayout layout = four_players();
    layout.after_teams.clear();
    Bytes header = fixture::build_header(layout);
    for (std::size_t size = 0; size <= header.size(); ++size) {
        // An exact-size copy so that a read past the end is caught by the
        // sanitizer builds.
        Bytes cut(header.begin(), header.begin() + static_cast<std::ptrdiff_t>(size));
        EXPECT_EQ(scan(cut).has_value(), size == header.size()) << "cut at " << size;
    }
}

// Show how stored name lengths and name bytes are taken.
TEST(ScanPlayerTable, NameLengths) {
    HeaderLayout empty_name = four_players();
    empty_name.players[1].name = "";
    std::optional<mgx::PlayerSlots> slots = scan(fixture::build_header(empty_name));
    ASSERT_TRUE(slots);
    EXPECT_EQ(names_of(*slots)[2], "");
    EXPECT_EQ(names_of(*slots)[3], "Cid");

    HeaderLayout zero_inside = four_players();
    zero_inside.players[0].name = std::string("An\0nie\0", 7);
    slots = scan(fixture::build_header(zero_inside));
    ASSERT_TRUE(slots);
    EXPECT_EQ(names_of(*slots)[1], "An");
    EXPECT_EQ((*slots)[1].stored_name.size(), 7u);
    EXPECT_EQ(names_of(*slots)[2], "Bob");
}

// Show that a name stored with more bytes than STORED_NAME_KEPT keeps its
// stored length and its first STORED_NAME_KEPT bytes, the next slot read
// after all of them: names without a zero on either side of the bound, and
// "Ann" followed by megabytes that no reader takes.
TEST(ScanPlayerTable, LongStoredNamesKeepTheirFirstBytes) {
    const std::size_t kept = mgx::STORED_NAME_KEPT;
    std::string long_after_zero = "Ann";
    long_after_zero.resize(9'000'004, '\0');
    const std::string long_stored[] = {std::string(kept - 1, 'x'), std::string(kept, 'x'), std::string(kept + 1, 'x'),
                                       std::string("Ann\0", 4) + std::string(kept, 'y'), long_after_zero};
    for (const std::string& stored : long_stored) {
        HeaderLayout layout = four_players();
        layout.players[0].name = stored;
        std::optional<mgx::PlayerSlots> slots = scan(fixture::build_header(layout));
        ASSERT_TRUE(slots) << stored.size() << " bytes";
        EXPECT_EQ((*slots)[1].name_length, static_cast<std::int32_t>(stored.size()));
        EXPECT_EQ((*slots)[1].stored_name, stored.substr(0, kept)) << stored.size() << " bytes";
        EXPECT_EQ(names_of(*slots)[2], "Bob") << stored.size() << " bytes";
        EXPECT_EQ((*slots)[4].team, 3) << stored.size() << " bytes";
    }
}

struct LyingSlot {
    const char* name;
    std::size_t slot;
};

class LyingNameLength : public ::testing::TestWithParam<LyingSlot> {};

// Show that a negative, huge or past-the-end name length in any slot, one
// that takes part or one that does not, yields no result: the name would
// run past the header, or leave no room for the rest of the table.
TEST_P(LyingNameLength, YieldsNoResult) {
    const std::string mark = "MARKED-NAME";
    HeaderLayout layout = four_players();
    layout.players.resize(8, Player{0, "", 0, 0, std::nullopt});
    Player& marked = GetParam().slot == 0 ? layout.slot0 : layout.players[GetParam().slot - 1];
    marked.name = mark;
    const Bytes header = fixture::build_header(layout);
    const auto name_at =
        static_cast<std::size_t>(std::search(header.begin(), header.end(), mark.begin(), mark.end()) - header.begin());
    ASSERT_LT(name_at, header.size());
    const auto left = static_cast<std::int32_t>(header.size() - name_at);
    for (std::int32_t length : {-1, -12, INT_MIN, INT_MAX, 0x40000000, 100000, left + 1, left}) {
        marked.stored_length = length;
        EXPECT_FALSE(scan(fixture::build_header(layout))) << "name length " << length;
    }
}

INSTANTIATE_TEST_SUITE_P(Scan, LyingNameLength,
                         ::testing::Values(LyingSlot{"slot_0", 0}, LyingSlot{"slot_1", 1}, LyingSlot{"slot_2", 2},
                                           LyingSlot{"slot_3", 3}, LyingSlot{"slot_8", 8}),
                         test_support::CaseName{});

// Show that TEAM_ANCHOR is searched only from 40 bytes after the last name.
TEST(ScanPlayerTable, AnchorInsideTheSkippedBlockIsNotTaken) {
    for (std::size_t at : {0u, 20u, 32u, 36u}) {
        HeaderLayout layout = four_players();
        std::copy(ANCHOR.begin(), ANCHOR.begin() + 4, layout.after_slots.begin() + static_cast<std::ptrdiff_t>(at));
        if (at + ANCHOR.size() <= layout.after_slots.size()) {
            std::copy(ANCHOR.begin(), ANCHOR.end(), layout.after_slots.begin() + static_cast<std::ptrdiff_t>(at));
            // Team bytes as they would be read after this false anchor.
            std::fill(layout.after_slots.begin() + static_cast<std::ptrdiff_t>(at + 8), layout.after_slots.end(), 9);
        }
        std::optional<mgx::PlayerSlots> slots = scan(fixture::build_header(layout));
        ASSERT_TRUE(slots) << "anchor at " << at;
        EXPECT_EQ((*slots)[1].team, 2) << "anchor at " << at;
        EXPECT_EQ((*slots)[4].team, 3) << "anchor at " << at;
    }
}

// A false TEAM_ANCHOR whose first byte stands `at` bytes into the 40-byte
// block after the last name (running on past the block where it is longer
// than what is left of it), its team bytes all 9, followed by the true
// anchor with the players' own team bytes.
HeaderLayout false_anchor_at(std::size_t at) {
    HeaderLayout layout = four_players();
    Bytes region(at, 0);
    region.insert(region.end(), ANCHOR.begin(), ANCHOR.end());
    region.resize(region.size() + 1 + 4, 0);  // the anchor byte and value
    region.resize(region.size() + 8, 9);      // the false team bytes
    region.resize(std::max(region.size(), layout.after_slots.size()) + 8, 0);
    const auto block = static_cast<std::ptrdiff_t>(layout.after_slots.size());
    layout.after_slots.assign(region.begin(), region.begin() + block);
    layout.before_anchor.assign(region.begin() + block, region.end());
    return layout;
}

// Show that the search for TEAM_ANCHOR starts exactly 40 bytes after the
// last name: an anchor starting anywhere in the last bytes of the block is
// passed over, one starting right after the block is taken.
TEST(ScanPlayerTable, AnchorSearchStartsRightAfterTheSkippedBlock) {
    struct Case {
        std::size_t at;
        int team_of_ann;  // 9 when the false anchor is taken
    };
    for (const Case& c : {Case{32, 2}, Case{33, 2}, Case{34, 2}, Case{35, 2}, Case{36, 2}, Case{37, 2}, Case{38, 2},
                          Case{39, 2}, Case{40, 9}, Case{41, 9}}) {
        std::optional<mgx::PlayerSlots> slots = scan(fixture::build_header(false_anchor_at(c.at)));
        ASSERT_TRUE(slots) << "false anchor at " << c.at;
        EXPECT_EQ((*slots)[1].team, c.team_of_ann) << "false anchor at " << c.at;
        EXPECT_EQ((*slots)[4].team, c.team_of_ann == 9 ? 9 : 3) << "false anchor at " << c.at;
    }
}

struct TeamCase {
    const char* name;
    std::vector<std::int32_t> kinds;  // slots 0 to 8
    std::array<std::uint8_t, 8> team_bytes;
    std::vector<int> expected_teams;  // slots 0 to 8; 0 where none is given
};

class TeamAssignment : public ::testing::TestWithParam<TeamCase> {};

// Show that team bytes go to slots 1 to 8 in order, up to the first slot
// whose kind value is below 1.
TEST_P(TeamAssignment, StopsAtTheFirstSlotNotTakingPart) {
    const TeamCase& c = GetParam();
    HeaderLayout layout = four_players();
    layout.slot0.kind = c.kinds[0];
    layout.players.clear();
    for (std::size_t i = 1; i < c.kinds.size(); ++i) {
        layout.players.push_back({c.kinds[i], "P" + std::to_string(i), 0, 0, std::nullopt});
    }
    layout.team_bytes = c.team_bytes;
    std::optional<mgx::PlayerSlots> slots = scan(fixture::build_header(layout));
    ASSERT_TRUE(slots);
    std::vector<int> teams;
    for (const mgx::PlayerSlot& slot : *slots) {
        teams.push_back(slot.team);
    }
    EXPECT_EQ(teams, c.expected_teams);
}

INSTANTIATE_TEST_SUITE_P(
    Scan, TeamAssignment,
    ::testing::Values(
        TeamCase{
            "stops_at_kind_zero", {1, 1, 1, 0, 1, 1, 1, 1, 1}, {4, 5, 4, 5, 4, 5, 4, 5}, {0, 4, 5, 0, 0, 0, 0, 0, 0}},
        TeamCase{"slot_one_not_taking_part",
                 {1, -3, 1, 1, 1, 1, 1, 1, 1},
                 {2, 2, 2, 2, 2, 2, 2, 2},
                 {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        TeamCase{"slot_zero_changes_nothing",
                 {0, 1, 1, 0, 0, 0, 0, 0, 0},
                 {3, 4, 5, 5, 5, 5, 5, 5},
                 {0, 3, 4, 0, 0, 0, 0, 0, 0}},
        TeamCase{"five_players", {1, 1, 1, 1, 1, 1, 0, 0, 0}, {2, 2, 3, 3, 1, 0, 0, 0}, {0, 2, 2, 3, 3, 1, 0, 0, 0}},
        TeamCase{"all_eight", {1, 1, 1, 1, 1, 1, 1, 1, 1}, {1, 2, 3, 4, 5, 6, 7, 8}, {0, 1, 2, 3, 4, 5, 6, 7, 8}}),
    test_support::CaseName{});

// Show that bytes_equal compares exactly the first n bytes.
TEST(BytesEqual, ComparesTheFirstNBytes) {
    const std::uint8_t a[] = {1, 2, 3, 4};
    const std::uint8_t b[] = {1, 2, 3, 5};
    EXPECT_TRUE(mgx::bytes_equal(a, b, 3));
    EXPECT_FALSE(mgx::bytes_equal(a, b, 4));
    EXPECT_TRUE(mgx::bytes_equal(a, b, 0));
    EXPECT_TRUE(mgx::bytes_equal(a, b, -5));
    EXPECT_FALSE(mgx::bytes_equal(a + 1, b, 1));
}

}  // namespace
