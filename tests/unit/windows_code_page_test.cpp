// The Windows host's names in a double-byte code page: the exact conversions
// between the narrow names and the file system's wide ones in code page 932
// on any system; and, in the runs that ask for a system code page
// (tests/CMakeLists.txt), a check that the run has it, and the host's
// operations on names that convert one way and not back.
#include "platform/platform.h"
#include "platform/windows_names.h"
#include "temp_dir.h"
#include "windows_unit.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using windows_unit::SHIFT_JIS;

// The same character twice in code page 932: ED 40 (NEC's selection of the
// IBM extensions) and FA 5C (the IBM extensions) both read as U+7E8A, which
// is written back as FA 5C. Likewise 87 90 and 81 E0 for U+2252.
const std::string NEC_SELECTED = "\xED\x40";
const std::string IBM_EXTENSION = "\xFA\x5C";
const std::wstring BOTH_READ_AS = L"\u7E8A";

struct WideningCase {
    const char* label;
    std::string narrow;
    std::optional<std::wstring> wide;
};

// Show that a narrow name is given a wide one only when that wide name is
// written back as the very same bytes: else two narrow names would stand for
// one entry, and a name of ED 40 would open and rename the file listed as FA 5C.
TEST(ToWideInCodePage, HoldsOnlyWhenTheWideNameComesBackAsTheSameBytes) {
    const std::vector<WideningCase> cases = {
        {"written back as FA 5C", NEC_SELECTED + ".mgx", std::nullopt},
        {"the spelling written back", IBM_EXTENSION + ".mgx", BOTH_READ_AS + L".mgx"},
        {"written back as 81 E0", "a\x87\x90", std::nullopt},
        {"the spelling written back", "a\x81\xE0", L"a\u2252"},
        {"trail byte of a back-slash's value", "\x95\x5C", L"\u8868"},
        {"lead byte without its second", "ab\x81", std::nullopt},
        {"ASCII", "Ann_vs_Bob.mgx", L"Ann_vs_Bob.mgx"},
        {"empty", "", L""},
    };
    for (const WideningCase& c : cases) {
        EXPECT_EQ(platform::windows::to_wide_in(SHIFT_JIS, c.narrow), c.wide) << c.label;
    }
}

// Whether this host's code page 932 reads A0 back as U+F8F0, which it writes
// as A0. Windows does; wine reads A0 as no character at all.
bool reads_a0_back() {
    wchar_t wide = 0;
    return MultiByteToWideChar(SHIFT_JIS, MB_ERR_INVALID_CHARS, "\xA0", 1, &wide, 1) == 1 && wide == L'\uF8F0';
}

struct NarrowingCase {
    const char* label;
    std::wstring wide;
    std::optional<std::string> narrow;
};

// Show that a wide name is given a narrow one only when the narrow name
// reads back as the same wide one, and never by best fit.
TEST(ToNarrowInCodePage, HoldsOnlyWhenTheNarrowNameReadsBackAsTheSameName) {
    const std::vector<NarrowingCase> cases = {
        {"the spelling written back", BOTH_READ_AS + L".mgx", IBM_EXTENSION + ".mgx"},
        {"the spelling written back", L"a\u2252", "a\x81\xE0"},
        {"no exact form (best fit: A)", L"\u0100", std::nullopt},
        {"written as A0", L"\uF8F0.mgx", reads_a0_back() ? std::optional<std::string>("\xA0.mgx") : std::nullopt},
        {"ASCII", L"Ann_vs_Bob.mgx", "Ann_vs_Bob.mgx"},
    };
    for (const NarrowingCase& c : cases) {
        EXPECT_EQ(platform::windows::to_narrow_in(SHIFT_JIS, c.wide), c.narrow) << c.label;
    }
}

// Writes a file under its wide name.
bool write_wide(const fs::path& path, const std::string& text) {
    HANDLE file =
        CreateFileW(path.wstring().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD written = 0;
    const bool wrote =
        WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) != 0 && written == text.size();
    CloseHandle(file);
    return wrote;
}

// The code page that the run asks the system to have, from the environment
// that tests/CMakeLists.txt gives its code-page runs; none in other runs.
std::optional<unsigned> asked_code_page() {
    const char* asked = std::getenv("MGXRENAME_SYSTEM_CODE_PAGE");
    if (asked == nullptr) {
        return std::nullopt;
    }
    return static_cast<unsigned>(std::strtoul(asked, nullptr, 10));
}

// Show that a run asked to take a system code page has it, and that the host
// can keep a name in it beyond ASCII. Wine takes the code page from the
// name of the locale in LC_ALL even where this machine lacks that locale,
// and then cannot give the Linux file system any name beyond ASCII: the
// cases of the run would fail for that, or pass without the names they are
// about. So the run fails here, saying why.
TEST(SystemCodePage, IsTheOneTheRunAsksForAndHoldsItsNames) {
    std::optional<unsigned> asked = asked_code_page();
    if (!asked) {
        GTEST_SKIP() << "no system code page asked for (MGXRENAME_SYSTEM_CODE_PAGE); the code-page runs of ctest ask";
    }
    const char* locale = std::getenv("LC_ALL");
    const std::string wanted = locale != nullptr ? locale : "(no LC_ALL)";
    ASSERT_EQ(GetACP(), *asked) << "wine takes the system code page from the locale in LC_ALL, here " << wanted;

    // U+4E00 has an exact form in each double-byte code page the runs ask for.
    const std::wstring one = L"\u4E00";
    ASSERT_TRUE(platform::windows::to_narrow_in(*asked, one).has_value()) << "no U+4E00 in code page " << *asked;
    fixture::TempDir dir;
    const std::size_t dot = wanted.find('.');
    EXPECT_TRUE(write_wide(dir.path / (one + L".mgx"), "data"))
        << "no file named U+4E00 could be made under LC_ALL=" << wanted
        << ": this machine most likely lacks that locale; .ci/run makes it: localedef -i " << wanted.substr(0, dot)
        << " -f " << (dot == std::string::npos ? "UTF-8" : wanted.substr(dot + 1)) << " " << wanted;
}

// Whether the system code page is 932, as the code-page run under a
// Japanese locale makes it.
bool system_is_shift_jis() { return GetACP() == SHIFT_JIS; }

// Show that under a system code page of 932 a name of ED 40 names no entry,
// though the file listed as FA 5C bears the very character that ED 40 reads
// as: it is neither tested, nor opened, nor renamed.
TEST(SystemCodePage932, ANameThatComesBackOtherwiseNamesNoEntry) {
    if (!system_is_shift_jis()) {
        GTEST_SKIP() << "the system code page is " << GetACP() << ", not 932 (LC_ALL=ja_JP.UTF-8 under wine)";
    }
    fixture::TempDir dir;
    ASSERT_TRUE(write_wide(dir.path / (BOTH_READ_AS + L".mgx"), "game"));
    const std::string prefix = dir.path.string() + "\\";
    const std::string listed = prefix + IBM_EXTENSION + ".mgx";
    const std::string other = prefix + NEC_SELECTED + ".mgx";

    EXPECT_EQ(platform::host_operations().list_directory(prefix), std::vector<std::string>{IBM_EXTENSION + ".mgx"});
    EXPECT_EQ(platform::host_operations().probe_entry(listed.c_str()).entry, platform::Entry::present);
    EXPECT_EQ(platform::host_operations().probe_entry(other.c_str()).entry, platform::Entry::unknown);
    EXPECT_TRUE(
        platform::host_operations().open_record(listed.c_str(), platform::Access::read_write, nullptr).has_value());
    EXPECT_FALSE(
        platform::host_operations().open_record(other.c_str(), platform::Access::read_write, nullptr).has_value());
    EXPECT_NE(platform::host_operations().rename_no_replace(other.c_str(), (prefix + "moved.mgx").c_str()),
              platform::RenameEnd::renamed);
    EXPECT_EQ(platform::host_operations().list_directory(prefix), std::vector<std::string>{IBM_EXTENSION + ".mgx"});
}

// Show that under a system code page of 932 an entry is listed only under a
// narrow name that reads back as its own: wine writes U+F8F0 as A0, which it
// reads as no character, so that the name A0 would name no entry at all.
TEST(SystemCodePage932, AnEntryWhoseNarrowNameDoesNotReadBackIsNotListed) {
    if (!system_is_shift_jis()) {
        GTEST_SKIP() << "the system code page is " << GetACP() << ", not 932 (LC_ALL=ja_JP.UTF-8 under wine)";
    }
    fixture::TempDir dir;
    ASSERT_TRUE(write_wide(dir.path / L"\uF8F0.mgx", "game"));
    ASSERT_TRUE(write_wide(dir.path / L"a.mgx", "game"));

    std::vector<std::string> expected = {"a.mgx"};
    if (reads_a0_back()) {
        expected.push_back("\xA0.mgx");  // listed in the order of the bytes
    }
    EXPECT_EQ(platform::host_operations().list_directory(dir.path.string() + "\\"), expected);
}

}  // namespace
