// The end-to-end cases of what only a tool built for Windows does
// (windows_host_e2e_test.cpp: arguments, the listing, letter case, short
// names, other programs' handles; windows_names_e2e_test.cpp: the system
// code page and names that do not convert exactly). They run when the
// tests drive the Windows executable (MGXRENAME_TEST_HOST=windows) and skip
// otherwise.
#pragma once

#include "games.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace e2e {

class WindowsHost : public ::testing::Test {
protected:
    void SetUp() override {
        if (tool_host() != Host::windows) {
            GTEST_SKIP() << "the tool under test is not built for Windows (MGXRENAME_TEST_HOST=windows)";
        }
    }
    TempDir dir;
};

// A recorded game of the two players, each without a team.
inline void write_pair(const std::filesystem::path& path, const std::string& first, const std::string& second,
                       unsigned variant = 0) {
    write(path, test_support::recorded_game({{first, 1}, {second, 1}}, variant));
}

// A recorded game of Ann against Bob, each without a team: Ann_vs_Bob.mgx.
inline void write_game(const std::filesystem::path& path) { write_pair(path, "Ann", "Bob"); }

// Whether this machine has the Japanese locale, under which wine takes
// code page 932 for the system's and reads this machine's names in UTF-8
// (localedef -i ja_JP -f UTF-8 ja_JP.UTF-8 makes it).
inline bool japanese_locale_available() { return locale_available("ja_JP.UTF-8"); }

}  // namespace e2e
