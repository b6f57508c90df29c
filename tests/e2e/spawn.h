// Runs the real executable with control over its standard output (captured,
// closed, or a pipe whose reader goes away) and a time limit, and measures
// its peak memory, for the hardening tests.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace e2e {

enum class OutputMode {
    captured,     // a pipe read to its end
    closed,       // file descriptor 1 closed before the tool starts
    reader_gone,  // a pipe whose reading end is closed after `read_limit` bytes
    terminal,     // a pseudo-terminal in raw mode (bytes pass unchanged), read to its end
};

// An answer typed once the question has been seen: `text` is sent once
// standard output shows `after`, past what it showed when the answer before
// it was sent.
struct Reply {
    std::string after;
    std::string text;
};

struct SpawnOptions {
    std::string program;  // what to run instead of the tool, when not empty
    std::vector<std::string> args;
    std::filesystem::path cwd;
    std::string input;
    // When not empty, standard input is a pipe held open instead of
    // `input`, each reply is written to it in turn once standard output
    // shows what the reply waits for, and it is closed after the last. A
    // run whose question never shows waits on its input until the time
    // limit.
    std::vector<Reply> replies;
    OutputMode output = OutputMode::captured;
    std::size_t read_limit = 0;  // reader_gone: bytes read before the reader goes
    int time_limit_seconds = 30;
    unsigned run_as_user = 0;          // when not 0, the user and group id the tool runs as
    std::vector<int> closed;           // standard descriptors (0, 1, 2) closed before the tool starts
    std::size_t memory_limit = 0;      // when not 0, the bytes of address space the tool may have
    std::size_t descriptor_limit = 0;  // when not 0, the most descriptors the tool may have open
    std::size_t stack_limit = 0;       // when not 0, the stack limit, which the C library also takes as the
                                       // address space that each new thread reserves for its stack
    std::vector<int> ignored_signals;  // signals the tool starts with ignored, as a parent's exec hands them on
    std::vector<int> blocked_signals;  // signals the tool starts with held back, in the mask that exec hands on
    bool without_proc = false;         // the tool runs in a mount namespace of its own whose /proc is an empty
                                       // tmpfs, as in a chroot or a container that mounts none
};

// The exit status of a run `without_proc` whose mount namespace could not
// be made (it takes root, or a user namespace, on Linux); nothing ran.
inline constexpr int NO_MOUNT_NAMESPACE_STATUS = 124;

struct SpawnResult {
    std::string output;  // what was read of standard output
    std::string errors;  // through the runner: what it wrote to standard error (the tool
                         // writes none), also passed on to the test's own; else empty
    int starts = 1;      // through the runner: how often the run was started (see spawn_tool)
    int status = -1;     // exit status; -1 when it did not exit normally
    int signal = 0;      // the signal that ended it, else 0
    bool timed_out = false;
    long peak_rss_kib = 0;  // the child's maximum resident set size
    double seconds = 0;     // wall-clock time from start to end
    // The bytes of standard output read before each reply was sent.
    std::vector<std::size_t> output_before_reply;
};

// Runs the tool (as the end-to-end harness finds it, through its runner if
// any), or the program that the options name, with the options. Only the
// standard streams stay open in it. A run that passes its time limit is
// killed and reported as timed out.
//
// A run through the runner (MGXRENAME_TEST_RUNNER, wine) whose start the
// runner reports as failed is started again, at most twice, and the
// restart is printed with the runner's exit status and standard error. The
// evidence that wine did not start the program, rather than the program
// running and printing nothing: no byte of standard output (the tool's
// first bytes are its banner), an exit status other than 0 (the tool's is
// 0 whatever happens) and, on standard error (where the tool writes
// nothing), a line of wine's own ("wine: ..." or of its "err:" channel) and
// no report of an exception in the program ("Unhandled ..."), which would
// mean that it ran. When MGXRENAME_TEST_RESTARTS names a file, a line is
// added to it for each restart, naming the test.
SpawnResult spawn_tool(const SpawnOptions& options);

// Replaces this process, a child of the test, by the command (its program
// looked up in PATH); ends it with status 127 where that cannot be done.
[[noreturn]] void exec_command(std::vector<std::string> command);

// Whether a run's result is the runner's report that it did not start the
// program, by the evidence above.
bool runner_did_not_start(const SpawnResult& result);

}  // namespace e2e
