// A part of a test run in a child process of its own (POSIX hosts), for what
// must not touch the test's own process: another user, closed descriptors,
// limits, a run of the driver with its output captured.
#pragma once

#include <functional>
#include <string>

namespace test_support {

// What a process wrote to its standard output, and how it ended.
struct RunResult {
    std::string output;
    int status = -1;  // its exit status; -1 when it did not exit normally (or could not start)
};

// Reads what a child writes to `read_fd` up to its end, closes it, and
// waits for the child: its output and exit status.
RunResult collect_child(int read_fd, int child);

// Runs `body` in a forked child whose standard output is a pipe that this
// process reads to its end; the child ends with the status that `body`
// answers, its standard output flushed first.
RunResult run_in_child(const std::function<int()>& body);

}  // namespace test_support
