// Composing the new name from the player slots, and the target path in the
// source file's directory.
#include "rename/compose.h"

#include "cases.h"
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using test_support::PrintTo;

struct Seat {
    std::int32_t kind;
    std::string stored_name;
    std::uint8_t team;
};

// Slots 1 onwards from the seats; slot 0 holds a name that must never show.
mgx::PlayerSlots slots_of(const std::vector<Seat>& seats) {
    mgx::PlayerSlots slots;
    slots[0] = {5, 0, 4, "GAIA", 2};
    for (std::size_t i = 0; i < seats.size(); ++i) {
        slots[i + 1].kind = seats[i].kind;
        slots[i + 1].stored_name = seats[i].stored_name;
        slots[i + 1].name_length = static_cast<std::int32_t>(seats[i].stored_name.size());
        slots[i + 1].team = seats[i].team;
    }
    return slots;
}

// The name as the host spells the bytes of the players' code page: the
// same bytes on Windows, their characters in the locale's character set on
// POSIX (these cases hold only ASCII and 0x80, which every code page that
// the tests run in reads as one character).
std::string host_spelling(const std::string& code_page_bytes) {
    std::optional<std::string> spelt = platform::host_name_of(code_page_bytes);
    EXPECT_TRUE(spelt.has_value()) << code_page_bytes;
    return spelt.value_or(code_page_bytes);
}

struct ComposeCase {
    const char* name;
    std::vector<Seat> seats;
    std::string expected;
};

class ComposeName : public ::testing::TestWithParam<ComposeCase> {};

// Show the composed name for each way the players can be grouped.
TEST_P(ComposeName, GroupsPlayersByTeam) {
    EXPECT_EQ(mgx::compose_name(slots_of(GetParam().seats)),
              (mgx::ComposedName{mgx::NameEnd::composed, host_spelling(GetParam().expected)}));
}

INSTANTIATE_TEST_SUITE_P(
    Compose, ComposeName,
    ::testing::Values(
        ComposeCase{
            "two_against_two", {{1, "Ann", 2}, {1, "Bob", 2}, {1, "Cid", 3}, {1, "Dee", 3}}, "Ann_Bob_vs_Cid_Dee.mgx"},
        ComposeCase{"teams_interleaved",
                    {{1, "Ann", 3}, {1, "Bob", 2}, {1, "Cid", 3}, {1, "Dee", 2}},
                    "Bob_Dee_vs_Ann_Cid.mgx"},
        ComposeCase{"free_for_all", {{1, "Ann", 1}, {1, "Bob", 1}, {1, "Cid", 1}}, "Ann_vs_Bob_vs_Cid.mgx"},
        ComposeCase{"team_and_loner", {{1, "Ann", 2}, {1, "Bob", 2}, {1, "Cid", 1}}, "Ann_Bob_vs_Cid.mgx"},
        ComposeCase{"teams_before_loners", {{1, "Ann", 1}, {1, "Bob", 2}}, "Bob_vs_Ann.mgx"},
        ComposeCase{"teams_two_and_three", {{1, "Ann", 3}, {1, "Bob", 4}}, "Ann_vs_Bob.mgx"},
        ComposeCase{"three_teams", {{1, "Ann", 2}, {1, "Bob", 4}, {1, "Cid", 5}}, "Ann_vs_Bob_vs_Cid.mgx"},
        ComposeCase{"other_codes_left_out", {{1, "Ann", 0}, {1, "Bob", 6}, {1, "Cid", 2}}, "Cid.mgx"},
        ComposeCase{"nobody_named", {{1, "Ann", 0}}, ".mgx"},
        ComposeCase{"no_player_taking_part", {{0, "Ann", 2}, {1, "Bob", 2}}, ".mgx"},
        ComposeCase{"own_trailing_underscore_stays", {{1, "Ann_", 1}}, "Ann_.mgx"},
        ComposeCase{"empty_name", {{1, "Ann", 1}, {1, "", 1}}, "Ann_vs_.mgx"},
        ComposeCase{"empty_names_open_the_name", {{1, "", 2}, {1, "", 1}, {1, "Bob", 1}}, "_vs__vs_Bob.mgx"},
        ComposeCase{"forbidden_bytes", {{1, "a/b:c", 2}, {1, "d*e?", 3}}, "a#b#c_vs_d#e#.mgx"},
        ComposeCase{"all_eight_forbidden_bytes", {{1, "*/<>?|\\:", 1}}, "########.mgx"},
        ComposeCase{"printable_bytes_stay", {{1, "q'~. ", 1}}, "q'~. .mgx"},
        ComposeCase{"escape_sequence", {{1, "A\x1b[31mRED", 2}, {1, "Bob", 3}}, "A#[31mRED_vs_Bob.mgx"},
        ComposeCase{"tab_line_feed_delete", {{1, "a\tb\nc\rd\x7f", 1}}, "a#b#c#d#.mgx"},
        // The edges of the control bytes, inside a name and as a whole name;
        // the double quote is left to the tests of each host.
        ComposeCase{"first_control_byte_0x01", {{1, "x\x01y", 2}, {1, "\x01", 3}}, "x#y_vs_#.mgx"},
        ComposeCase{"last_low_control_byte_0x1f", {{1, "x\x1Fy", 2}, {1, "\x1F", 3}}, "x#y_vs_#.mgx"},
        ComposeCase{"space_0x20_stays", {{1, "x y", 2}, {1, " ", 3}}, "x y_vs_ .mgx"},
        ComposeCase{"tilde_0x7e_stays", {{1, "x~y", 2}, {1, "~", 3}}, "x~y_vs_~.mgx"},
        ComposeCase{"delete_0x7f", {{1, "x\x7Fy", 2}, {1, "\x7F", 3}}, "x#y_vs_#.mgx"},
        ComposeCase{"first_high_byte_0x80_stays", {{1, "x\x80y", 2}, {1, "\x80", 3}}, "x\x80y_vs_\x80.mgx"},
        ComposeCase{"name_ends_at_zero_byte", {{1, std::string("Ann\0xyz", 7), 2}, {1, "Bob", 3}}, "Ann_vs_Bob.mgx"},
        ComposeCase{"walk_stops_at_first_kind_below_one",
                    {{1, "Ann", 2}, {1, "Bob", 3}, {1, "Cid", 2}, {0, "Dee", 3}, {1, "Eve", 2}},
                    "Ann_Cid_vs_Bob.mgx"},
        ComposeCase{"negative_kind_stops_too", {{1, "Ann", 1}, {-1, "Bob", 1}, {1, "Cid", 1}}, "Ann.mgx"},
        ComposeCase{
            "eight_players_four_teams",
            {{1, "A", 5}, {1, "B", 4}, {1, "C", 3}, {1, "D", 2}, {1, "E", 2}, {1, "F", 3}, {1, "G", 4}, {1, "H", 5}},
            "D_E_vs_C_F_vs_B_G_vs_A_H.mgx"}),
    test_support::CaseName{});

// Show that a composed name that Windows would read as a device, whatever
// its letter case or the spaces before its first ".", gets "#" for its first
// byte, and that names which only look like one keep theirs. Alike on every
// host.
TEST(ComposeNameDevices, ReplacesTheFirstByteOfADeviceName) {
    struct DeviceCase {
        std::vector<Seat> seats;
        const char* expected;
    };
    const std::vector<DeviceCase> cases = {
        {{{1, "nul.x", 1}, {1, "Bob", 1}}, "#ul.x_vs_Bob.mgx"},
        {{{1, "COM1.", 1}, {1, "Bob", 1}}, "#OM1._vs_Bob.mgx"},
        {{{1, "aux.y", 1}, {1, "Bob", 1}}, "#ux.y_vs_Bob.mgx"},
        {{{1, "CON .z", 1}, {1, "Bob", 1}}, "#ON .z_vs_Bob.mgx"},
        {{{1, "nul", 1}}, "#ul.mgx"},
        {{{1, "Nul", 1}}, "#ul.mgx"},
        {{{1, "prn  ", 1}}, "#rn  .mgx"},
        {{{1, "cOn", 2}}, "#On.mgx"},
        {{{1, "com0", 1}}, "#om0.mgx"},
        {{{1, "COM9", 1}}, "#OM9.mgx"},
        {{{1, "Lpt5", 1}}, "#pt5.mgx"},
        {{{1, "LPT0.Ann", 1}}, "#PT0.Ann.mgx"},
        {{{1, "CONIN$", 1}}, "#ONIN$.mgx"},
        {{{1, "conout$ ", 1}}, "#onout$ .mgx"},
        {{{1, "Bob", 1}, {1, "nul.x", 2}}, "#ul.x_vs_Bob.mgx"},  // teams come first
        // Not devices: the part before the first "." must be the whole name.
        {{{1, "nul", 1}, {1, "Bob", 1}}, "nul_vs_Bob.mgx"},
        {{{1, "Ann", 1}, {1, "nul.x", 1}}, "Ann_vs_nul.x.mgx"},
        {{{1, "COM10", 1}}, "COM10.mgx"},
        {{{1, "COM", 1}}, "COM.mgx"},
        {{{1, "LPTx", 1}}, "LPTx.mgx"},
        {{{1, "NULL", 1}}, "NULL.mgx"},
        {{{1, " nul", 1}}, " nul.mgx"},
        {{{1, "nul\t", 1}}, "nul#.mgx"},
        {{{1, "CONIN", 1}}, "CONIN.mgx"},
        {{{1, "au x", 1}}, "au x.mgx"},
        {{{0, "nul", 1}}, ".mgx"},
    };
    for (const DeviceCase& c : cases) {
        EXPECT_EQ(mgx::compose_name(slots_of(c.seats)), (mgx::ComposedName{mgx::NameEnd::composed, c.expected}))
            << c.expected;
    }
}

// Show that a name up to 255 bytes is composed and a longer one refused.
TEST(ComposeNameLimit, RefusesNamesPastTheLimit) {
    // Two players without a team: name + "_vs_" + name + ".mgx".
    auto compose_pair = [](std::size_t first, std::size_t second) {
        return mgx::compose_name(slots_of({{1, std::string(first, 'a'), 1}, {1, std::string(second, 'b'), 1}}));
    };
    const mgx::ComposedName at_limit = compose_pair(120, 127);
    ASSERT_EQ(at_limit.end, mgx::NameEnd::composed);
    EXPECT_EQ(at_limit.name.size(), 255u);
    EXPECT_EQ(compose_pair(120, 128).end, mgx::NameEnd::too_long);
    EXPECT_EQ(compose_pair(100000, 3).end, mgx::NameEnd::too_long);
}

struct TargetCase {
    const char* source;
    const char* expected;
};

// Show that the target keeps the source's directory exactly as written.
TEST(BuildTargetPath, PlacesTheNameInTheSourceDirectory) {
    const TargetCase cases[] = {
        {"games/rec.mgx", "games/Ann_vs_Bob.mgx"},       {"rec.mgx", "Ann_vs_Bob.mgx"},
        {"/abs/dir/rec.mgx", "/abs/dir/Ann_vs_Bob.mgx"}, {"a//b/rec", "a//b/Ann_vs_Bob.mgx"},
        {"d?r/g*s/rec.mgx", "d?r/g*s/Ann_vs_Bob.mgx"},   {"dir/", "dir/Ann_vs_Bob.mgx"},
    };
    for (const TargetCase& c : cases) {
        EXPECT_EQ(mgx::build_target_path(c.source, "Ann_vs_Bob.mgx"), std::optional<std::string>(c.expected))
            << c.source;
    }
}

// Show that a directory or target past its limit gives no target at all:
// the target may hold as many bytes as a source path, 259, and no more, so
// that a game renamed is a game that the next run takes.
TEST(BuildTargetPath, RefusesPathsPastTheLimits) {
    struct LimitCase {
        const char* label;
        std::size_t directory;  // bytes of the directory part, its separator included
        std::size_t name;       // bytes of the composed name
        bool built;
    };
    const LimitCase cases[] = {
        {"directory of 255", 255, 4, true},
        {"directory of 256", 256, 4, false},
        {"target of 259", 200, 59, true},
        {"target of 260", 200, 60, false},
        {"target of 259, the longest name", 4, 255, true},
        {"target of 260, the longest name", 5, 255, false},
        {"longest directory and name", 255, 255, false},
    };
    for (const LimitCase& c : cases) {
        const std::string directory = std::string(c.directory - 1, 'd') + "/";
        const std::string name = std::string(c.name - 4, 'n') + ".mgx";
        const std::optional<std::string> target = mgx::build_target_path(directory + "r.mgx", name);
        EXPECT_EQ(target, c.built ? std::optional<std::string>(directory + name) : std::nullopt) << c.label;
    }
}

}  // namespace
