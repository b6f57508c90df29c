/*
 * Runs the tool or another command through the spawner and works out what a test should expect
 * from the host it was built for. The run functions fill in spawn options and share one helper,
 * which sets the time limit and turns a timeout into an exception. The environment is read anew at
 * each call, so a variable set by the scoped type at the end affects the calls made during its
 * life.
 */
#include "harness.h"

#include "games.h"
#include "spawn.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include <locale.h>

namespace e2e {

namespace {

// Under wine the root of this machine's file system is drive Z:.
constexpr char WINE_ROOT_DRIVE[] = "Z:";

// A run of the tool ends well within this; one that does not is killed.
constexpr int RUN_TIME_LIMIT_SECONDS = 240;

// Runs what the options name, killed should it pass the time limit.
RunResult run_within_limit(SpawnOptions options) {
    options.time_limit_seconds = RUN_TIME_LIMIT_SECONDS;
    SpawnResult spawned = spawn_tool(options);
    // Throwing keeps a test from comparing the partial output of a killed run.
    if (spawned.timed_out) {
        throw std::runtime_error("the run did not end within its time limit");
    }
    return {spawned.output, spawned.status};
}

}  // namespace

std::string tool_path() {
    const char* override_path = std::getenv("MGXRENAME_TEST_EXE");
    return override_path != nullptr ? override_path : MGXRENAME_EXE;
}

std::vector<std::string> tool_command() {
    std::vector<std::string> command;
    const char* runner = std::getenv("MGXRENAME_TEST_RUNNER");
    // An empty value counts as no runner; otherwise the command would begin with an empty word.
    if (runner != nullptr && *runner != '\0') {
        command.emplace_back(runner);
    }
    command.push_back(tool_path());
    return command;
}

RunResult run_command(const std::vector<std::string>& argv, const std::filesystem::path& cwd,
                      const std::string& input) {
    SpawnOptions options;
    // An empty argv throws out_of_range here, before begin() + 1 could step past its end.
    options.program = argv.at(0);
    options.args.assign(argv.begin() + 1, argv.end());
    options.cwd = cwd;
    options.input = input;
    return run_within_limit(options);
}

RunResult run_tool(const std::vector<std::string>& args, const std::filesystem::path& cwd, const std::string& input) {
    SpawnOptions options;
    options.args = args;
    options.cwd = cwd;
    options.input = input;
    return run_within_limit(options);
}

RunResult run_tool_with_memory_limit(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                                     std::size_t bytes, const std::string& input) {
    SpawnOptions options;
    options.args = args;
    options.cwd = cwd;
    options.input = input;
    options.memory_limit = bytes;
    return run_within_limit(options);
}

Host tool_host() {
    const char* host = std::getenv("MGXRENAME_TEST_HOST");
    if (host == nullptr || std::string_view(host) == "posix") {
        return Host::posix;
    }
    if (std::string_view(host) == "windows") {
        return Host::windows;
    }
    // An unknown value stops the test, so a misspelt host is not taken for posix.
    throw std::runtime_error("MGXRENAME_TEST_HOST is neither posix nor windows");
}

// The Windows console is in text mode: every line feed goes out as CR LF.
std::string console(const std::string& text) {
    if (tool_host() == Host::posix) {
        return text;
    }
    std::string out;
    for (char c : text) {
        // A carriage return is added even where one already stands, so "a\r\n" becomes "a\r\r\n".
        if (c == '\n') {
            out += '\r';
        }
        out += c;
    }
    return out;
}

std::string host_path(const std::filesystem::path& path) {
    if (tool_host() == Host::posix) {
        return path.string();
    }
    // The path must be absolute: a relative "games" would become "Z:games", which does not start
    // at the root.
    std::string spelled = WINE_ROOT_DRIVE + path.string();
    std::replace(spelled.begin(), spelled.end(), '/', '\\');
    return spelled;
}

// The current directory, then one separator of the host.
std::string cwd_prefix(const std::filesystem::path& dir) {
    return host_path(dir) + (tool_host() == Host::posix ? "/" : "\\");
}

bool locale_available(const char* name) {
    // This builds a separate locale object and leaves the locale of the test process as it was; it
    // is freed below because only its existence matters.
    locale_t available = newlocale(LC_ALL_MASK, name, nullptr);
    if (available == nullptr) {
        return false;
    }
    freelocale(available);
    return true;
}

std::vector<std::string> windows_helper_command() {
    std::vector<std::string> command = tool_command();
    const char* helper = std::getenv("MGXRENAME_TEST_HELPER");
    // The tool is the last word of its command, so replacing that word keeps any runner in front.
    command.back() = helper != nullptr
                         ? std::string(helper)
                         : (std::filesystem::path(tool_path()).parent_path() / "tests" / "windows_helper.exe").string();
    return command;
}

std::string tool_host_path() { return host_path(std::filesystem::absolute(tool_path())); }

bool names_ignore_case() { return tool_host() == Host::windows; }

bool names_may_hold_wildcards() { return tool_host() == Host::posix; }

// Both hosts take the listing whole and hand it on in byte order.
std::vector<std::string> listing_order(std::vector<std::string> names) {
    // Strings compare by unsigned byte: "B.mgx" comes before "a.mgx", and bytes above 127 follow
    // ASCII.
    std::sort(names.begin(), names.end());
    return names;
}

std::string file_content(const std::filesystem::path& file) { return fixture::read_text(file); }

void write(const std::filesystem::path& path, const fixture::Bytes& bytes) {
    fixture::write_file(path.string(), bytes);
}

std::vector<NumberedGame> write_numbered_games(const std::filesystem::path& dir, int count) {
    std::vector<NumberedGame> games;
    for (int i = 0; i < count; ++i) {
        char listed[32];
        // Three digits keep byte order equal to number order up to r999; r1000.mgx would sort
        // before r101.mgx.
        std::snprintf(listed, sizeof listed, "r%03d.mgx", i);
        // The number keeps the new names apart, so no two games compete for one; for game 7 the
        // name is "Player7" and 60 x's, 67 characters.
        const std::string first = "Player" + std::to_string(i) + std::string(60, 'x');
        const fixture::Bytes bytes = test_support::recorded_game({{first, 2}, {"Opponent", 3}}, listed);
        write(dir / listed, bytes);
        games.push_back({listed, first + "_vs_Opponent.mgx", std::string(bytes.begin(), bytes.end())});
    }
    return games;
}

ScopedEnvironment::ScopedEnvironment(const char* variable, const std::string& value) : name(variable) {
    // The old value is copied before setenv, which may invalidate the pointer from getenv. The
    // variable's name is kept only as a pointer, so it must outlive this object.
    if (const char* old = std::getenv(variable)) {
        previous = old;
    }
    setenv(variable, value.c_str(), 1);
}

ScopedEnvironment::~ScopedEnvironment() {
    // A variable that was set but empty is restored as empty, and one that was unset is removed
    // again.
    if (previous) {
        setenv(name, previous->c_str(), 1);
    } else {
        unsetenv(name);
    }
}

}  // namespace e2e
