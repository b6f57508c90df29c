/*
 * Runs code in a forked child and drains its piped output before waiting, since a child blocked on
 * a full pipe would never exit.
 */
#include "child_process.h"

#include <cstdio>

#include <sys/wait.h>
#include <unistd.h>

namespace test_support {

RunResult collect_child(int read_fd, int child) {
    RunResult result;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = read(read_fd, buffer, sizeof buffer)) > 0) {
        result.output.append(buffer, static_cast<std::size_t>(got));
    }
    close(read_fd);
    int status = 0;
    waitpid(child, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

RunResult run_in_child(const std::function<int()>& body) {
    int out[2];
    if (pipe(out) != 0) {
        return {};
    }
    // Text left in the buffer here would be copied by fork and come out in the child's output too.
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        const int status = body();
        std::fflush(stdout);
        _exit(status);
    }
    // Until this copy of the write end is closed, the read loop never meets end of file.
    close(out[1]);
    return collect_child(out[0], child);
}

}  // namespace test_support
