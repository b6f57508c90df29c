// What only a tool built for Windows does with the names of its system
// code page: the second byte of a double-byte character, names that do not
// convert exactly between that code page and the file system's wide names,
// names shown on a console as they are spelt, device names and the double
// quote (windows_host.h).
#include "windows_host.h"

#include "games.h"
#include "harness.h"
#include "spawn.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using e2e::BANNER;
using e2e::japanese_locale_available;
using e2e::ScopedEnvironment;
using e2e::WindowsHost;
using e2e::write_game;
using e2e::write_pair;
using test_support::PROMPT;
using test_support::renamed_line;

TEST_F(WindowsHost, SecondByteOfADoubleByteCharacterIsNoSeparator) {
    // Under a Japanese locale wine's system code page is Shift-JIS, where the
    // file name "\u8868.mgx" is the bytes 95 5C 2E 6D 67 78: the 5C is the
    // second half of a character, not a back-slash before the name.
    // Wine reads the name from this machine in the locale's character set,
    // so the locale must exist here (localedef -i ja_JP -f UTF-8 ja_JP.UTF-8).
    if (!japanese_locale_available()) {
        GTEST_SKIP() << "no ja_JP.UTF-8 locale on this machine";
    }
    ScopedEnvironment japanese("LC_ALL", "ja_JP.UTF-8");
    write_game(dir.path / "\u8868.mgx");

    e2e::RunResult run = e2e::run_tool({"\u8868.mgx"}, dir.path, "1\n");

    EXPECT_EQ(run.output, e2e::console(BANNER + "\x95\x5C.mgx->Ann_vs_Bob.mgx\nRename?"));
    EXPECT_EQ(e2e::entry_names(dir.path), (std::set<std::string>{"Ann_vs_Bob.mgx"}));
}

// Under a UTF-8 locale of this machine wine reads its names as UTF-8 and
// takes code page 1252 for the system's; under ja_JP.UTF-8 it takes 932.

// Names of this machine, in UTF-8: fullwidth "a", fullwidth back-slash,
// Cyrillic "Ivan". Code page 1252 has none of them, and best fit would make
// "a", "\\" and "????" of them.
const std::string FULLWIDTH_A = "\uFF41";
const std::string FULLWIDTH_BACK_SLASH = "\uFF3C";
const std::string IVAN = "\u0418\u0432\u0430\u043D";

// The folder d beside a game victim.mgx, holding games named ".." and the
// fullwidth back-slash before "victim.mgx", and the fullwidth "a" before
// ".mgx": by best fit, a name outside d and another game's name. Answers d.
fs::path write_look_alikes(const fs::path& dir) {
    const fs::path d = dir / "d";
    fs::create_directory(d);
    write_pair(dir / "victim.mgx", "Vic", "Tim", 1);
    write_pair(d / (".." + FULLWIDTH_BACK_SLASH + "victim.mgx"), "Vic", "Tim", 2);
    write_pair(d / (FULLWIDTH_A + ".mgx"), "Cid", "Dee", 3);
    return d;
}

TEST_F(WindowsHost, ListedNamesWithoutAnExactFormAreLeftAlone) {
    ScopedEnvironment western("LC_ALL", "C.UTF-8");
    const fs::path d = write_look_alikes(dir.path);
    write_pair(d / "a.mgx", "Ann", "Bob", 4);
    write_pair(d / (IVAN + ".mgx"), "Eve", "Fay", 5);

    e2e::RunResult run = e2e::run_tool({"d\\*"}, dir.path);

    // a.mgx is processed once, and nothing else is.
    EXPECT_EQ(run.output, e2e::console(BANNER + "d\\a.mgx->d\\Ann_vs_Bob.mgx\n"));
    EXPECT_EQ(e2e::entry_names(dir.path), (std::set<std::string>{"d", "victim.mgx"}));
    EXPECT_EQ(e2e::entry_names(d), (std::set<std::string>{".." + FULLWIDTH_BACK_SLASH + "victim.mgx",
                                                          FULLWIDTH_A + ".mgx", "Ann_vs_Bob.mgx", IVAN + ".mgx"}));
    const fixture::Bytes victim = test_support::recorded_game({{"Vic", 1}, {"Tim", 1}}, 1);
    EXPECT_EQ(e2e::file_content(dir.path / "victim.mgx"), std::string(victim.begin(), victim.end()));
}

// The text of a terminal that wine draws a console on: its control
// sequences dropped, except that a move right by n stands for n spaces, and
// each line ended by a line feed alone.
std::string screen_text(const std::string& drawn) {
    std::string text;
    for (std::size_t i = 0; i < drawn.size(); ++i) {
        if (drawn[i] == '\r') {
            continue;
        }
        if (drawn[i] != '\x1B' || i + 1 >= drawn.size() || drawn[i + 1] != '[') {
            text += drawn[i];
            continue;
        }
        std::size_t end = i + 2;
        while (end < drawn.size() && (drawn[end] < 0x40 || drawn[end] > 0x7E)) {
            ++end;
        }
        if (end < drawn.size() && drawn[end] == 'C') {
            const std::string count = drawn.substr(i + 2, end - i - 2);
            text.append(count.empty() ? 1 : static_cast<std::size_t>(std::stoul(count)), ' ');
        }
        i = end;
    }
    return text;
}

struct ShownName {
    const char* label;
    std::string player;   // in code page 1252
    std::string shown;    // in UTF-8, as the terminal shows it
    std::string on_disk;  // in UTF-8, as this machine names the file
};

TEST_F(WindowsHost, AConsoleShowsANameAsItIsSpeltAndAPipeGetsItsBytes) {
    // Under a UTF-8 locale of this machine wine's system code page is 1252,
    // and a console drawn on a terminal shows its characters in UTF-8. E9 is
    // "e" with an acute accent there; 8A is "S" with a caron, which Latin-1,
    // and so a runtime that hands the console one byte at a time as its
    // Latin-1 character, makes a control character of.
    ScopedEnvironment western("LC_ALL", "C.UTF-8");
    // 9D, 90 and 8D, which 1252 leaves undefined, are the C1 controls OSC,
    // DCS and RI, which the terminal is not sent.
    const std::vector<ShownName> cases = {
        {"Western letter", "Ren\xE9", "Ren\u00E9", "Ren\u00E9"},
        {"letter of 1252 that Latin-1 has not", "\x8A\xE1rka", "\u0160\u00E1rka", "\u0160\u00E1rka"},
        {"C1 controls", "A\x9D\x90\x8DZ", "A???Z", "A\u009D\u0090\u008DZ"},
    };
    for (const ShownName& c : cases) {
        fs::remove_all(dir.path / "r.mgx");
        write_pair(dir.path / "r.mgx", c.player, "Bob");
        e2e::SpawnOptions on_console;
        on_console.args = {"r.mgx"};
        on_console.cwd = dir.path;
        on_console.input = "2\n";
        on_console.output = e2e::OutputMode::terminal;
        on_console.time_limit_seconds = 120;

        e2e::SpawnResult shown = e2e::spawn_tool(on_console);
        e2e::RunResult piped = e2e::run_tool({"r.mgx"}, dir.path, "1\n");

        EXPECT_EQ(screen_text(shown.output), BANNER + renamed_line("r.mgx", c.shown + "_vs_Bob.mgx") + PROMPT)
            << c.label;
        EXPECT_EQ(piped.output, e2e::console(BANNER + renamed_line("r.mgx", c.player + "_vs_Bob.mgx") + PROMPT))
            << c.label;
        EXPECT_EQ(e2e::entry_names(dir.path), (std::set<std::string>{c.on_disk + "_vs_Bob.mgx"})) << c.label;
        fs::remove(dir.path / (c.on_disk + "_vs_Bob.mgx"));
    }
}

struct RefusedCase {
    const char* label;
    std::string cwd;  // below the test's folder
    std::string argument;
    std::string output;  // after the banner
};

TEST_F(WindowsHost, CurrentDirectoryOrArgumentWithoutAnExactFormNamesNothing) {
    // A sibling folder "a", which best fit would make of the fullwidth one.
    ScopedEnvironment western("LC_ALL", "C.UTF-8");
    const std::vector<RefusedCase> cases = {
        {"current directory, directory mode", FULLWIDTH_A, "*", ""},
        {"argument, directory mode", "", FULLWIDTH_A + "\\*", ""},
        {"argument, one file", "", FULLWIDTH_A + "\\rec.mgx", "?\\rec.mgx->name too long\n"},
        {"argument with a Cyrillic name, one file", "", IVAN + ".mgx", "????.mgx->name too long\n"},
    };
    for (const RefusedCase& c : cases) {
        fs::remove_all(dir.path / "a");
        fs::remove_all(dir.path / FULLWIDTH_A);
        fs::create_directory(dir.path / "a");
        fs::create_directory(dir.path / FULLWIDTH_A);
        write_game(dir.path / "a" / "rec.mgx");
        write_game(dir.path / FULLWIDTH_A / "rec.mgx");
        write_game(dir.path / (IVAN + ".mgx"));

        e2e::RunResult run = e2e::run_tool({c.argument}, dir.path / c.cwd, "1\n");

        EXPECT_EQ(run.output, e2e::console(BANNER + c.output)) << c.label;
        EXPECT_EQ(e2e::entry_names(dir.path / "a"), (std::set<std::string>{"rec.mgx"})) << c.label;
        EXPECT_EQ(e2e::entry_names(dir.path / FULLWIDTH_A), (std::set<std::string>{"rec.mgx"})) << c.label;
        EXPECT_TRUE(fs::exists(dir.path / (IVAN + ".mgx"))) << c.label;
        EXPECT_EQ(run.status, 0) << c.label;
    }
}

TEST_F(WindowsHost, NamesThatTheJapaneseCodePageHoldsAreRenamedInTheirOwnDirectory) {
    // In code page 932 the fullwidth "a" is 82 81 and the fullwidth
    // back-slash 81 5F: both convert exactly, so both are listed and renamed,
    // each within d.
    if (!japanese_locale_available()) {
        GTEST_SKIP() << "no ja_JP.UTF-8 locale on this machine";
    }
    ScopedEnvironment japanese("LC_ALL", "ja_JP.UTF-8");
    const fs::path d = write_look_alikes(dir.path);

    e2e::RunResult run = e2e::run_tool({"d\\*"}, dir.path);

    EXPECT_EQ(run.output, e2e::console(BANNER + "d\\..\x81\x5Fvictim.mgx->d\\Vic_vs_Tim.mgx\n" +
                                       "d\\\x82\x81.mgx->d\\Cid_vs_Dee.mgx\n"));
    EXPECT_EQ(e2e::entry_names(d), (std::set<std::string>{"Vic_vs_Tim.mgx", "Cid_vs_Dee.mgx"}));
    EXPECT_EQ(e2e::entry_names(dir.path), (std::set<std::string>{"d", "victim.mgx"}));
}

struct NamedGame {
    std::string listed;  // the entry's name before the run
    std::string first;
    std::string second;
    std::string renamed;  // the entry's name after it, as this machine spells it
    std::string shown;    // the chosen name as the tool prints it, or "" when the rename cannot be
};

// Runs the tool over the games in `dir` and checks each line and each name.
void expect_renamed(const fs::path& dir, const std::vector<NamedGame>& games) {
    std::vector<std::string> listed;
    for (std::size_t i = 0; i < games.size(); ++i) {
        write_pair(dir / games[i].listed, games[i].first, games[i].second, static_cast<unsigned>(i));
        listed.push_back(games[i].listed);
    }
    e2e::RunResult run = e2e::run_tool({"*"}, dir);

    const std::string prefix = e2e::cwd_prefix(dir);
    std::string expected = BANNER;
    std::set<std::string> names;
    for (const std::string& name : e2e::listing_order(listed)) {
        for (const NamedGame& game : games) {
            if (game.listed == name) {
                expected += game.shown.empty() ? prefix + name + test_support::ARROW + test_support::RENAME_FAILED
                                               : renamed_line(prefix + name, prefix + game.shown);
                names.insert(game.renamed);
            }
        }
    }
    EXPECT_EQ(run.output, e2e::console(expected));
    EXPECT_EQ(e2e::entry_names(dir), names);
}

TEST_F(WindowsHost, DeviceNamesAndQuotesGetANumberSignAndTheSearchEnds) {
    // Without the "#" the first seven names are devices under wine, and so
    // is every numbered candidate of theirs: the search would never end.
    // COM and a superscript digit is a device on Windows; a quote makes the
    // rename fail there.
    ScopedEnvironment western("LC_ALL", "C.UTF-8");
    expect_renamed(dir.path, {
                                 {"r1.mgx", "nul.x", "Bob", "#ul.x_vs_Bob.mgx", "#ul.x_vs_Bob.mgx"},
                                 {"r2.mgx", "COM1.", "Bob", "#OM1._vs_Bob.mgx", "#OM1._vs_Bob.mgx"},
                                 {"r3.mgx", "aux.y", "Bob", "#ux.y_vs_Bob.mgx", "#ux.y_vs_Bob.mgx"},
                                 {"r4.mgx", "CON .z", "Bob", "#ON .z_vs_Bob.mgx", "#ON .z_vs_Bob.mgx"},
                                 {"r5.mgx", "Lpt9.q", "Bob", "#pt9.q_vs_Bob.mgx", "#pt9.q_vs_Bob.mgx"},
                                 {"r6.mgx", "conout$.w", "Bob", "#onout$.w_vs_Bob.mgx", "#onout$.w_vs_Bob.mgx"},
                                 {"r7.mgx", "Prn  .v", "Bob", "#rn  .v_vs_Bob.mgx", "#rn  .v_vs_Bob.mgx"},
                                 {"r8.mgx", "COM\xB9.u", "Bob", "#OM\u00B9.u_vs_Bob.mgx", "#OM\xB9.u_vs_Bob.mgx"},
                                 {"r9.mgx", "A\"b", "Bob", "A#b_vs_Bob.mgx", "A#b_vs_Bob.mgx"},
                             });
}

TEST_F(WindowsHost, DoubleByteNamesKeepTheirCharactersAndTheirExtension) {
    // Shift-JIS: 95 5C is one character whose second byte has the value of
    // a back-slash; 83 5C 83 6A 81 5B three; 81 a lead byte with no second
    // byte in its name; A0 a byte that wine's code page 932 holds no
    // character for, so the name cannot be tested and the game keeps its
    // name.
    if (!japanese_locale_available()) {
        GTEST_SKIP() << "no ja_JP.UTF-8 locale on this machine";
    }
    ScopedEnvironment japanese("LC_ALL", "ja_JP.UTF-8");
    expect_renamed(dir.path, {
                                 {"r1.mgx", "\x95\x5C", "Bob", "\u8868_vs_Bob.mgx", "\x95\x5C_vs_Bob.mgx"},
                                 {"r2.mgx", "\x83\x5C\x83\x6A\x81\x5B", "Bob", "\u30BD\u30CB\u30FC_vs_Bob.mgx",
                                  "\x83\x5C\x83\x6A\x81\x5B_vs_Bob.mgx"},
                                 {"r3.mgx", "Ann", "Bob\x81", "Ann_vs_Bob#.mgx", "Ann_vs_Bob#.mgx"},
                                 {"r4.mgx", "A\"b", "nul.x", "A#b_vs_nul.x.mgx", "A#b_vs_nul.x.mgx"},
                                 {"r5.mgx", "A\xA0", "Bob", "r5.mgx", ""},
                             });
}

}  // namespace
