// What the name rule does on a POSIX host, where names are bytes: no byte
// opens a character of two, the double quote is an ordinary byte, and the
// superscript digits are spelt in UTF-8.
#include "player_slots.h"
#include "rename/compose.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct PosixNameCase {
    const char* label;
    std::vector<std::string> names;
    std::string expected;
};

TEST(ComposeNamePosix, KeepsEveryByteFromTheQuoteUpAndReadsNoDoubleByteCharacters) {
    const std::vector<PosixNameCase> cases = {
        {"quote", {"A\"b", "Bob"}, "A\"b_vs_Bob.mgx"},
        {"high bytes", {"\x80\xA0\xFF", "Bob"}, "\x80\xA0\xFF_vs_Bob.mgx"},
        {"Shift-JIS bytes of a back-slash character", {"\x95\x5C", "Bob"}, "\x95#_vs_Bob.mgx"},
        {"Shift-JIS lead byte last", {"Ann", "Bob\x81"}, "Ann_vs_Bob\x81.mgx"},
        {"UTF-8 name", {"\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD", "Bob"}, "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD_vs_Bob.mgx"},
        {"UTF-8 superscript one", {"COM\xC2\xB9"}, "#OM\xC2\xB9.mgx"},
        {"UTF-8 superscript three", {"lpt\xC2\xB3.x"}, "#pt\xC2\xB3.x.mgx"},
        {"single byte 0xB9 is no superscript here", {"COM\xB9"}, "COM\xB9.mgx"},
        {"UTF-8 superscript four is no device", {"COM\xE2\x81\xB4"}, "COM\xE2\x81\xB4.mgx"},
    };
    for (const PosixNameCase& c : cases) {
        EXPECT_EQ(mgx::compose_name(unit::players_without_team(c.names)), std::optional<std::string>(c.expected))
            << c.label;
    }
}

}  // namespace
