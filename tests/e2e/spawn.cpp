#include "spawn.h"

#include "harness.h"
#include "temp_dir.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace e2e {

namespace {

// Makes `fd` the controlling terminal's other end for a new session, in raw
// mode, so that what the tool writes arrives unchanged.
bool become_terminal_child(int terminal) {
    if (setsid() < 0) {
        return false;
    }
    termios mode{};
    if (tcgetattr(terminal, &mode) != 0) {
        return false;
    }
    cfmakeraw(&mode);
    return tcsetattr(terminal, TCSANOW, &mode) == 0;
}

[[noreturn]] void exec_child(const SpawnOptions& options, const std::string& input_file, int out_read, int out_write) {
    int in = open(input_file.c_str(), O_RDONLY);
    if (in < 0 || chdir(options.cwd.c_str()) != 0) {
        _exit(127);
    }
    dup2(in, STDIN_FILENO);
    close(in);
    if (options.memory_limit != 0) {
        rlimit limit{options.memory_limit, options.memory_limit};
        setrlimit(RLIMIT_AS, &limit);
    }
    if (options.run_as_user != 0 &&
        (setgroups(0, nullptr) != 0 || setgid(options.run_as_user) != 0 || setuid(options.run_as_user) != 0)) {
        _exit(126);
    }
    if (options.output == OutputMode::terminal && !become_terminal_child(out_write)) {
        _exit(125);
    }
    if (options.output == OutputMode::closed) {
        close(STDOUT_FILENO);
    } else {
        dup2(out_write, STDOUT_FILENO);
    }
    // A process that outlives the tool (wine's server) must not hold the
    // write end of the pipe.
    close(out_read);
    close(out_write);
    for (int fd : options.closed) {
        close(fd);
    }
    std::vector<std::string> command = options.program.empty() ? tool_command() : std::vector{options.program};
    command.insert(command.end(), options.args.begin(), options.args.end());
    std::vector<char*> argv;
    argv.reserve(command.size() + 1);
    for (std::string& arg : command) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
}

// Reads the child's output until its end, the read limit or the deadline.
void read_output(int fd, const SpawnOptions& options, std::chrono::steady_clock::time_point deadline,
                 SpawnResult& result) {
    char buffer[4096];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timed_out = true;
            return;
        }
        pollfd waiting{fd, POLLIN, 0};
        if (poll(&waiting, 1, static_cast<int>(left.count())) <= 0) {
            continue;
        }
        std::size_t want = sizeof buffer;
        if (options.output == OutputMode::reader_gone) {
            want = std::min(want, options.read_limit - result.output.size());
            if (want == 0) {
                return;
            }
        }
        ssize_t got = read(fd, buffer, want);
        if (got <= 0) {  // a terminal's end is an error (EIO) once the tool has gone
            return;
        }
        result.output.append(buffer, static_cast<std::size_t>(got));
    }
}

// A pseudo-terminal: ends[0] the side the test reads, ends[1] the one the
// tool writes to.
void open_terminal(int ends[2]) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        throw std::runtime_error("no pseudo-terminal");
    }
    const char* name = ptsname(master);
    int terminal = name != nullptr ? open(name, O_RDWR | O_NOCTTY) : -1;
    if (terminal < 0) {
        throw std::runtime_error("no pseudo-terminal");
    }
    ends[0] = master;
    ends[1] = terminal;
}

}  // namespace

SpawnResult spawn_tool(const SpawnOptions& options) {
    fixture::TempDir scratch;
    std::string input_file = (scratch.path / "stdin").string();
    std::ofstream(input_file, std::ios::binary) << options.input;
    int out[2];
    if (options.output == OutputMode::terminal) {
        open_terminal(out);
    } else if (pipe(out) != 0) {
        throw std::runtime_error("pipe failed");
    }
    auto start = std::chrono::steady_clock::now();
    pid_t child = fork();
    if (child < 0) {
        throw std::runtime_error("fork failed");
    }
    if (child == 0) {
        exec_child(options, input_file, out[0], out[1]);
    }
    close(out[1]);
    SpawnResult result;
    auto deadline = start + std::chrono::seconds(options.time_limit_seconds);
    if (options.output == OutputMode::reader_gone && options.read_limit == 0) {
        close(out[0]);
        out[0] = -1;
    } else {
        read_output(out[0], options, deadline, result);
    }
    if (out[0] >= 0 && options.output == OutputMode::reader_gone) {
        close(out[0]);
        out[0] = -1;
    }
    int status = 0;
    rusage usage{};
    while (!result.timed_out && wait4(child, &status, WNOHANG, &usage) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            result.timed_out = true;
            break;
        }
        usleep(1000);
    }
    if (result.timed_out) {
        kill(child, SIGKILL);
        wait4(child, &status, 0, &usage);
    }
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (out[0] >= 0) {
        close(out[0]);
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    result.peak_rss_kib = usage.ru_maxrss;
    return result;
}

}  // namespace e2e
