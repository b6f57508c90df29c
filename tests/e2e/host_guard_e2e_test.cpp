// What the host hands the process, run through the real executable on a
// POSIX host: standard descriptors that are closed, links to FIFOs and
// devices, names at the length limit, and control characters in names, to a
// pipe and to a terminal.
#include "cases.h"
#include "games.h"
#include "harness.h"
#include "spawn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

using e2e::BANNER;
using test_support::corrupt_line;
using test_support::entries_of;
using test_support::PrintTo;
using test_support::recorded_game;
using test_support::renamed_line;

struct ClosedCase {
    const char* name;
    std::vector<int> closed;
};

class ClosedDescriptors : public ::testing::TestWithParam<ClosedCase> {};

constexpr int CUT_SHORT_FILES = 3000;
constexpr int INTACT_FILES = 3;

// A folder of many files cut short inside their prefix (3 bytes each, names
// of varied length, so that the console text fills its buffer at varied
// points) and a few intact games among them. Answers the files written.
std::map<std::string, std::string> write_cut_short_folder(const fs::path& dir) {
    std::map<std::string, std::string> written;
    for (int i = 0; i < CUT_SHORT_FILES; ++i) {
        std::string name = "c" + std::string(static_cast<std::size_t>(i % 37), 'x') + std::to_string(i) + ".mgx";
        written[name] = "abc";
        fixture::write_text(dir / name, "abc");
    }
    const std::pair<const char*, const char*> intact[INTACT_FILES] = {{"Ann", "Bob"}, {"Cid", "Dee"}, {"Eve", "Fay"}};
    for (int i = 0; i < INTACT_FILES; ++i) {
        std::string name = "i" + std::to_string(i) + ".mgx";
        fixture::Bytes bytes = recorded_game({{intact[i].first, 2}, {intact[i].second, 3}}, static_cast<unsigned>(i));
        e2e::write(dir / name, bytes);
        written[name] = std::string(bytes.begin(), bytes.end());
    }
    return written;
}

// Show that with any standard descriptor closed no recording receives the
// console's text: every cut-short file is byte for byte as it was, the
// intact games are renamed, and what can be seen of the console is whole.
TEST_P(ClosedDescriptors, NoRecordingIsWrittenInto) {
    e2e::TempDir dir;
    std::map<std::string, std::string> written = write_cut_short_folder(dir.path);
    e2e::SpawnOptions options;
    options.args = {dir.path.string() + "/*"};
    options.cwd = dir.path;
    options.closed = GetParam().closed;
    e2e::SpawnResult result = e2e::spawn_tool(options);
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.status, 0);

    std::map<std::string, std::string> expected = written;
    const std::map<std::string, std::string> renamed = {
        {"i0.mgx", "Ann_vs_Bob.mgx"}, {"i1.mgx", "Cid_vs_Dee.mgx"}, {"i2.mgx", "Eve_vs_Fay.mgx"}};
    for (const auto& [name, new_name] : renamed) {
        expected[new_name] = expected[name];
        expected.erase(name);
    }
    std::map<std::string, std::string> after = entries_of(dir.path);
    int written_into = 0;
    for (const auto& [name, content] : expected) {
        if (after[name] != content) {
            ++written_into;
        }
    }
    EXPECT_EQ(written_into, 0) << "files whose content changed";
    EXPECT_EQ(after, expected);

    bool output_open = std::find(options.closed.begin(), options.closed.end(), 1) == options.closed.end();
    if (output_open) {
        const std::string prefix = dir.path.string() + "/";
        std::string console = BANNER;
        for (const auto& [name, content] : written) {
            console += renamed.count(name) != 0 ? renamed_line(prefix + name, prefix + renamed.at(name))
                                                : corrupt_line(prefix + name);
        }
        EXPECT_EQ(result.output, console);
    } else {
        EXPECT_EQ(result.output, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Host, ClosedDescriptors,
                         ::testing::Values(ClosedCase{"input", {0}}, ClosedCase{"output", {1}},
                                           ClosedCase{"errors", {2}}, ClosedCase{"all_three", {0, 1, 2}}),
                         test_support::CaseName{});

// Show that a single game asked about with standard input closed is read
// as the end of input: the answer is no and the game keeps its name.
TEST(ClosedDescriptorsSingleFile, InputClosedAnswersNo) {
    e2e::TempDir dir;
    fixture::Bytes bytes = recorded_game({{"Ann", 2}, {"Bob", 3}});
    e2e::write(dir.path / "rec.mgx", bytes);
    e2e::SpawnOptions options;
    options.args = {"rec.mgx"};
    options.cwd = dir.path;
    options.closed = {0};
    e2e::SpawnResult result = e2e::spawn_tool(options);
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, BANNER + renamed_line("rec.mgx", "Ann_vs_Bob.mgx") + test_support::PROMPT);
    EXPECT_EQ(entries_of(dir.path),
              (std::map<std::string, std::string>{{"rec.mgx", std::string(bytes.begin(), bytes.end())}}));
}

// A process blocked opening a FIFO for reading, as a reader waiting for a
// writer is; killed at the end.
struct WaitingReader {
    explicit WaitingReader(const fs::path& fifo) {
        pid = fork();
        if (pid == 0) {
            int fd = open(fifo.c_str(), O_RDONLY);
            _exit(fd >= 0 ? 0 : 1);
        }
    }
    ~WaitingReader() {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    WaitingReader(const WaitingReader&) = delete;
    WaitingReader& operator=(const WaitingReader&) = delete;

    bool still_waiting() const { return waitpid(pid, nullptr, WNOHANG) == 0; }

    pid_t pid = -1;
};

// Show that a link to a FIFO on which another process waits is refused
// without being opened (the reader still waits), and that a link to a
// device is refused the same way; the game after them is renamed.
TEST(LinksToSpecialFiles, FifoAndDeviceAreNeverOpened) {
    e2e::TempDir side;
    fs::path fifo = side.path / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    WaitingReader reader(fifo);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the reader reaches its open
    ASSERT_TRUE(reader.still_waiting());

    e2e::TempDir dir;
    fs::create_symlink(fifo, dir.path / "f.mgx");
    fs::create_symlink("/dev/zero", dir.path / "g.mgx");
    e2e::write(dir.path / "h.mgx", recorded_game({{"Ann", 2}, {"Bob", 3}}));
    e2e::RunResult result = e2e::run_tool({dir.path.string() + "/*"}, dir.path);
    const std::string prefix = dir.path.string() + "/";
    EXPECT_EQ(result.output, BANNER + corrupt_line(prefix + "f.mgx") + corrupt_line(prefix + "g.mgx") +
                                 renamed_line(prefix + "h.mgx", prefix + "Ann_vs_Bob.mgx"));
    EXPECT_TRUE(reader.still_waiting()) << "the FIFO was opened, which released its reader";
    EXPECT_EQ(fs::read_symlink(dir.path / "f.mgx"), fifo);
    EXPECT_EQ(fs::read_symlink(dir.path / "g.mgx"), "/dev/zero");
}

// Show that of two games whose name is the longest a file name may be (255
// bytes), the first takes it and the second, whose numbered name would be
// longer, says the name is too long and keeps its own; no line shows a
// name that was not given. The folder is "./", so that the target path is
// within the 259 bytes of a source path.
TEST(LongestName, NumberedFormPastTheLimitIsTooLong) {
    e2e::TempDir dir;
    const std::string first(120, 'A');
    const std::string second(127, 'B');
    const std::string composed = first + "_vs_" + second + ".mgx";
    ASSERT_EQ(composed.size(), 255u);
    fixture::Bytes one = recorded_game({{first, 2}, {second, 3}}, 1);
    fixture::Bytes two = recorded_game({{first, 2}, {second, 3}}, 2);
    e2e::write(dir.path / "a.mgx", one);
    e2e::write(dir.path / "b.mgx", two);
    e2e::RunResult result = e2e::run_tool({"./*"}, dir.path);
    EXPECT_EQ(result.output,
              BANNER + renamed_line("./a.mgx", "./" + composed) + test_support::too_long_line("./b.mgx"));
    EXPECT_EQ(entries_of(dir.path),
              (std::map<std::string, std::string>{{composed, std::string(one.begin(), one.end())},
                                                  {"b.mgx", std::string(two.begin(), two.end())}}));
}

// A directory inside `base` whose path is exactly `length` bytes, made of
// folders of at most 200 bytes each.
fs::path directory_of_length(const fs::path& base, std::size_t length) {
    fs::path made = base;
    std::size_t left = length - base.string().size();
    while (left > 0) {
        std::size_t name = std::min<std::size_t>(left - 1, 200);
        if (left - 1 - name == 1) {
            --name;  // a lone separator cannot be left over
        }
        made /= std::string(name, 'c');
        left -= name + 1;
    }
    fs::create_directories(made);
    return made;
}

// Show where the limit of the current directory falls for `mgxrename '*'`:
// at 255 bytes each game gets its line (too long here, as the separator and
// the name pass the source path limit); at 256 bytes the directory does not
// fit its buffer, nothing is listed and the banner stands alone.
TEST(LongestName, CurrentDirectoryOf255BytesIsListedAnd256IsNot) {
    struct Case {
        std::size_t length;
        bool listed;
    };
    for (const Case& c : {Case{255, true}, Case{256, false}}) {
        SCOPED_TRACE("current directory of " + std::to_string(c.length) + " bytes");
        e2e::TempDir dir;
        const fs::path cwd = directory_of_length(dir.path, c.length);
        ASSERT_EQ(cwd.string().size(), c.length);
        fixture::Bytes bytes = recorded_game({{"Ann", 2}, {"Bob", 3}});
        e2e::write(cwd / "r.mgx", bytes);
        e2e::RunResult run = e2e::run_tool({"*"}, cwd);
        EXPECT_EQ(run.output,
                  BANNER + (c.listed ? test_support::too_long_line(cwd.string() + "/r.mgx") : std::string()));
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(entries_of(cwd),
                  (std::map<std::string, std::string>{{"r.mgx", std::string(bytes.begin(), bytes.end())}}));
    }
}

struct ControlCase {
    const char* name;
    e2e::OutputMode output;
    bool shown_as_question_mark;  // how a control byte of a listed name reaches the output
};

class ControlBytes : public ::testing::TestWithParam<ControlCase> {};

// Show that control bytes of a player's name never reach a file name, and
// that those of a listed name reach a terminal as "?" while a pipe gets
// them as they are.
TEST_P(ControlBytes, NeverReachATerminal) {
    e2e::TempDir parent;
    const fs::path dir = parent.path / "g\x07s";
    fs::create_directory(dir);
    const std::string entry = "e\x1b[2J.mgx";
    e2e::write(dir / entry, recorded_game({{"A\x1b[31mRED", 2}, {std::string("B\x01\x7f") + "b", 3}}));
    e2e::SpawnOptions options;
    options.args = {dir.string() + "/*"};
    options.cwd = parent.path;
    options.output = GetParam().output;
    e2e::SpawnResult result = e2e::spawn_tool(options);
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.status, 0);
    auto shown = [](char control) { return GetParam().shown_as_question_mark ? '?' : control; };
    const std::string shown_dir = parent.path.string() + "/g" + shown('\x07') + "s/";
    EXPECT_EQ(result.output,
              BANNER + renamed_line(shown_dir + "e" + shown('\x1b') + "[2J.mgx", shown_dir + "A#[31mRED_vs_B##b.mgx"));
    EXPECT_EQ(e2e::entry_names(dir), std::set<std::string>{"A#[31mRED_vs_B##b.mgx"});
}

INSTANTIATE_TEST_SUITE_P(Console, ControlBytes,
                         ::testing::Values(ControlCase{"pipe", e2e::OutputMode::captured, false},
                                           ControlCase{"terminal", e2e::OutputMode::terminal, true}),
                         test_support::CaseName{});

struct TerminalCase {
    const char* name;
    const char* locale;
    std::string listed;        // in the locale's character set
    std::string listed_shown;  // as the terminal is shown it
    std::string player;        // in the locale's code page; the second player is Bob
    std::string named;         // the game's new name, in the locale's character set
    std::string named_shown;
};

class TerminalOfTheLocale : public ::testing::TestWithParam<TerminalCase> {
protected:
    void SetUp() override {
        if (!e2e::locale_available(GetParam().locale)) {
            GTEST_SKIP() << "no " << GetParam().locale << " locale on this machine (.ci/run makes it)";
        }
    }
    e2e::TempDir dir;
};

// Show that a terminal is shown the C1 control characters of a name, as the
// locale's character set spells them, as "?", a byte that begins no
// character of it as "?", and the characters of a multi-byte set whole,
// though one of their bytes has the value of a C1 control.
TEST_P(TerminalOfTheLocale, IsShownNoC1Control) {
    const TerminalCase& c = GetParam();
    e2e::ScopedEnvironment locale("LC_ALL", c.locale);
    e2e::write(dir.path / c.listed, recorded_game({{c.player, 1}, {"Bob", 1}}));
    e2e::SpawnOptions options;
    options.args = {"*"};
    options.cwd = dir.path;
    options.output = e2e::OutputMode::terminal;
    const e2e::SpawnResult result = e2e::spawn_tool(options);
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.status, 0);
    const std::string prefix = e2e::cwd_prefix(dir.path);
    EXPECT_EQ(result.output, BANNER + renamed_line(prefix + c.listed_shown, prefix + c.named_shown));
    EXPECT_EQ(e2e::entry_names(dir.path), std::set<std::string>{c.named});
}

// 9D, 90 and 8D are bytes that code page 1252 leaves undefined, which
// Windows reads as the C1 controls OSC, DCS and RI; 0x80 of code page 932
// is U+0080. 8E B1 is a half-width katakana of EUC-JP, whose first byte
// (SS2) is a C1 control alone; B0 9B a character of GBK.
INSTANTIATE_TEST_SUITE_P(
    Locales, TerminalOfTheLocale,
    ::testing::Values(TerminalCase{"Utf8", "C.UTF-8",
                                   "e\xC2\x9B"
                                   "2J.mgx",
                                   "e?2J.mgx", "A\x9D\x90\x8DZ", "A\u009D\u0090\u008DZ_vs_Bob.mgx", "A???Z_vs_Bob.mgx"},
                      TerminalCase{"Latin1", "en_US.ISO-8859-1",
                                   "e\x9B"
                                   "2J\xE9.mgx",
                                   "e?2J\xE9.mgx", "A\x9D\x90\x8DZ", "A\x9D\x90\x8DZ_vs_Bob.mgx", "A???Z_vs_Bob.mgx"},
                      TerminalCase{"EucJp", "ja_JP.EUC-JP",
                                   "\x8E\xB1\x8E"
                                   "x.mgx",
                                   "\x8E\xB1?x.mgx", "\x80\xB1", "\x80\x8E\xB1_vs_Bob.mgx", "?\x8E\xB1_vs_Bob.mgx"},
                      TerminalCase{"Gbk", "zh_CN.GBK", "\xB0\x9B\xB0.mgx", "\xB0\x9B?.mgx", "\xB0\x9B",
                                   "\xB0\x9B_vs_Bob.mgx", "\xB0\x9B_vs_Bob.mgx"}),
    test_support::CaseName{});

}  // namespace
