// The names that players' bytes give a recorded game on disk, which are the
// same whether the tool is built for this POSIX host or for Windows (run
// under wine, which names this machine's files in the locale's characters):
// the bytes are read in the code page that Windows takes for the locale,
// and the file is named in their characters. The same table runs against
// either build, so each run holds that build to what the other gives.
#include "cases.h"
#include "games.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using e2e::BANNER;
using e2e::ScopedEnvironment;
using test_support::ARROW;
using test_support::PrintTo;
using test_support::RENAME_FAILED;
using test_support::renamed_line;

struct PlayerName {
    const char* label;
    std::string player;    // bytes of the locale's code page; the second player is Bob
    std::string composed;  // the new name in the code page's bytes, as the Windows build shows it on a pipe
    std::string on_disk;   // the new name as this machine holds it (UTF-8); empty when the game is not renamed
};

struct LocaleNames {
    const char* locale;
    std::vector<PlayerName> games;
};

std::string listed_name(std::size_t i) { return "r" + std::to_string(i + 1) + ".mgx"; }

// What the console shows of a game's new name: the code page's bytes from
// the Windows build (a pipe gets them as they stand), the file system's
// from this host's.
std::string shown_name(const PlayerName& game) {
    return e2e::tool_host() == e2e::Host::windows ? game.composed : game.on_disk;
}

// Writes one game of each player against Bob, runs the tool over the folder
// twice, and checks the lines and the names on disk after each run: a game
// renamed by the first run is found already named by the second, which
// takes the games in the order of the names that the tool lists.
void expect_names(const fs::path& dir, const LocaleNames& locale) {
    ScopedEnvironment set("LC_ALL", locale.locale);
    const std::string prefix = e2e::cwd_prefix(dir);
    std::set<std::string> names;
    std::string first = BANNER;
    std::map<std::string, std::string> second_lines;  // by the name that the tool lists
    for (std::size_t i = 0; i < locale.games.size(); ++i) {
        const PlayerName& game = locale.games[i];
        e2e::write(dir / listed_name(i),
                   test_support::recorded_game({{game.player, 1}, {"Bob", 1}}, static_cast<unsigned>(i)));
        const std::string source = prefix + listed_name(i);
        if (game.on_disk.empty()) {
            names.insert(listed_name(i));
            first += source + ARROW + RENAME_FAILED;
            second_lines[listed_name(i)] = source + ARROW + RENAME_FAILED;
        } else {
            names.insert(game.on_disk);
            first += renamed_line(source, prefix + shown_name(game));
            second_lines[shown_name(game)] = prefix + shown_name(game) + ARROW;
        }
    }
    std::string second = BANNER;
    for (const auto& [listed, line] : second_lines) {
        second += line;
    }

    const e2e::RunResult renaming = e2e::run_tool({"*"}, dir);
    EXPECT_EQ(renaming.status, 0) << locale.locale;
    EXPECT_EQ(renaming.output, e2e::console(first)) << locale.locale;
    EXPECT_EQ(e2e::entry_names(dir), names) << locale.locale;
    const e2e::RunResult again = e2e::run_tool({"*"}, dir);
    EXPECT_EQ(again.status, 0) << locale.locale;
    EXPECT_EQ(again.output, e2e::console(second)) << locale.locale;
    EXPECT_EQ(e2e::entry_names(dir), names) << locale.locale;
}

class PlayerNames : public ::testing::TestWithParam<LocaleNames> {
protected:
    void SetUp() override {
        if (!e2e::locale_available(GetParam().locale)) {
            GTEST_SKIP() << "no " << GetParam().locale << " locale on this machine (.ci/run makes it)";
        }
    }
    e2e::TempDir dir;
};

// Show that the name on disk holds the players' characters as the locale's
// code page spells them, with "#" for a lead byte left without its second
// byte and for the double quote, and that a name with a byte that is no
// character of the code page is not renamed.
TEST_P(PlayerNames, AreTheCharactersOfTheLocalesCodePage) { expect_names(dir.path, GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Locales, PlayerNames,
    ::testing::Values(
        LocaleNames{"zh_CN.UTF-8",
                    {
                        {"Chinese", "\xD5\xC5\xC8\xFD", "\xD5\xC5\xC8\xFD_vs_Bob.mgx", "\u5F20\u4E09_vs_Bob.mgx"},
                        {"quote", "A\"b", "A#b_vs_Bob.mgx", "A#b_vs_Bob.mgx"},
                        {"lead byte before the joiner", "\xD5", "#_vs_Bob.mgx", "#_vs_Bob.mgx"},
                        {"user-defined character", "\xAA\xA1", "\xAA\xA1_vs_Bob.mgx", "\uE000_vs_Bob.mgx"},
                        {"byte without a character", "A\xFF", "", ""},
                    }},
        LocaleNames{"ja_JP.UTF-8",
                    {
                        {"second byte a back-slash", "\x95\x5C", "\x95\x5C_vs_Bob.mgx", "\u8868_vs_Bob.mgx"},
                        {"three characters", "\x83\x5C\x83\x6A\x81\x5B", "\x83\x5C\x83\x6A\x81\x5B_vs_Bob.mgx",
                         "\u30BD\u30CB\u30FC_vs_Bob.mgx"},
                        {"lead byte before the joiner", "Ann\x81", "Ann#_vs_Bob.mgx", "Ann#_vs_Bob.mgx"},
                        {"quote and a device", "nul.\"", "#ul.#_vs_Bob.mgx", "#ul.#_vs_Bob.mgx"},
                        {"byte without a character", "A\xA0", "", ""},
                    }},
        LocaleNames{"ko_KR.UTF-8",
                    {
                        {"Korean", "\xC8\xAB\xB1\xE6\xB5\xBF", "\xC8\xAB\xB1\xE6\xB5\xBF_vs_Bob.mgx",
                         "\uD64D\uAE38\uB3D9_vs_Bob.mgx"},
                        {"superscript device", "COM\xA9\xF6.x", "#OM\xA9\xF6.x_vs_Bob.mgx", "#OM\u00B9.x_vs_Bob.mgx"},
                    }},
        LocaleNames{
            "ru_RU.UTF-8",
            {
                {"Cyrillic", "\xC8\xE2\xE0\xED", "\xC8\xE2\xE0\xED_vs_Bob.mgx", "\u0418\u0432\u0430\u043D_vs_Bob.mgx"},
                {"byte that 1251 leaves undefined", "\x98", "\x98_vs_Bob.mgx", "\u0098_vs_Bob.mgx"},
            }},
        LocaleNames{
            "C.UTF-8",
            {
                {"accented letter", "Ren\xE9", "Ren\xE9_vs_Bob.mgx", "Ren\u00E9_vs_Bob.mgx"},
                {"letter that Latin-1 has not", "\x8A\xE1rka", "\x8A\xE1rka_vs_Bob.mgx", "\u0160\u00E1rka_vs_Bob.mgx"},
                {"Cyrillic bytes read as 1252", "\xC8\xE2\xE0\xED", "\xC8\xE2\xE0\xED_vs_Bob.mgx",
                 "\u00C8\u00E2\u00E0\u00ED_vs_Bob.mgx"},
                {"superscript device", "COM\xB9.u", "#OM\xB9.u_vs_Bob.mgx", "#OM\u00B9.u_vs_Bob.mgx"},
                {"quote", "A\"b", "A#b_vs_Bob.mgx", "A#b_vs_Bob.mgx"},
            }}));

struct NoLocaleCase {
    const char* name;
    const char* lc_all;
    const char* lang;
    const char* missing;  // the locale named, which the case needs this machine to lack; else empty
    std::string player;   // the second player is Bob
    std::string on_disk;
};

class NoLocaleInForce : public ::testing::TestWithParam<NoLocaleCase> {
protected:
    void SetUp() override {
        if (e2e::tool_host() == e2e::Host::windows) {
            GTEST_SKIP()
                << "wine names this machine's files in the C locale's ASCII, so its build renames no such game";
        }
        if (GetParam().missing[0] != '\0' && e2e::locale_available(GetParam().missing)) {
            GTEST_SKIP() << "this machine has " << GetParam().missing << ", which the case needs missing";
        }
    }
    e2e::TempDir dir;
};

// Show that where no locale is in force, or the one named is missing, a
// game is named in UTF-8, its players read in the code page that the
// locale's name gives.
TEST_P(NoLocaleInForce, NamesTheGameInUtf8) {
    const NoLocaleCase& c = GetParam();
    ScopedEnvironment lc_all("LC_ALL", c.lc_all);
    ScopedEnvironment lc_ctype("LC_CTYPE", "");
    ScopedEnvironment lang("LANG", c.lang);
    e2e::write(dir.path / "r.mgx", test_support::recorded_game({{c.player, 1}, {"Bob", 1}}));
    const e2e::RunResult run = e2e::run_tool({"*"}, dir.path);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output,
              BANNER + renamed_line(e2e::cwd_prefix(dir.path) + "r.mgx", e2e::cwd_prefix(dir.path) + c.on_disk));
    EXPECT_EQ(e2e::entry_names(dir.path), std::set<std::string>{c.on_disk});
}

INSTANTIATE_TEST_SUITE_P(Environments, NoLocaleInForce,
                         ::testing::Values(NoLocaleCase{"NoVariable", "", "", "", "Ren\xE9", "Ren\u00E9_vs_Bob.mgx"},
                                           NoLocaleCase{"C", "C", "", "", "Ren\xE9", "Ren\u00E9_vs_Bob.mgx"},
                                           NoLocaleCase{"Posix", "POSIX", "", "", "Ren\xE9", "Ren\u00E9_vs_Bob.mgx"},
                                           NoLocaleCase{"LangMissing", "", "de_DE.UTF-8", "de_DE.UTF-8", "Ren\xE9",
                                                        "Ren\u00E9_vs_Bob.mgx"},
                                           NoLocaleCase{"LcAllMissingWithItsCodePage", "ru_UA.UTF-8", "", "ru_UA.UTF-8",
                                                        "\xC8\xE2\xE0\xED", "\u0418\u0432\u0430\u043D_vs_Bob.mgx"},
                                           NoLocaleCase{"LangMissingWithItsCodePage", "", "zh_SG.UTF-8", "zh_SG.UTF-8",
                                                        "\xD5\xC5\xC8\xFD", "\u5F20\u4E09_vs_Bob.mgx"}),
                         test_support::CaseName{});

}  // namespace
