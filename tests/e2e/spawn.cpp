#include "spawn.h"

#include "harness.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string_view>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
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

// Gives this process, a child about to run the tool, a mount namespace of
// its own whose /proc is an empty tmpfs; the mounts of the test's own
// namespace stay as they are.
bool hide_proc() {
    return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount("tmpfs", "/proc", "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) == 0;
}

// Leaves the signals as the options say for the tool, which exec keeps:
// the ones ignored, and the ones held back added to the mask.
void set_signals(const SpawnOptions& options) {
    for (int signal : options.ignored_signals) {
        std::signal(signal, SIG_IGN);
    }
    sigset_t held;
    sigemptyset(&held);
    for (int signal : options.blocked_signals) {
        sigaddset(&held, signal);
    }
    sigprocmask(SIG_BLOCK, &held, nullptr);
}

// Standard input of the child: the input file, or the reading end of the
// pipe that the answer will come through (`in_pipe`, its writing end
// `in_pipe_write` closed here).
// Standard error, when it is captured: the writing end `errors[1]` of a
// pipe, else the caller's.
[[noreturn]] void exec_child(const SpawnOptions& options, const std::string& input_file, int in_pipe, int in_pipe_write,
                             int out_read, int out_write, const int errors[2]) {
    int in = in_pipe >= 0 ? in_pipe : open(input_file.c_str(), O_RDONLY);
    if (in < 0 || chdir(options.cwd.c_str()) != 0) {
        _exit(127);
    }
    dup2(in, STDIN_FILENO);
    close(in);
    if (in_pipe_write >= 0) {
        close(in_pipe_write);
    }
    if (options.memory_limit != 0) {
        rlimit limit{options.memory_limit, options.memory_limit};
        setrlimit(RLIMIT_AS, &limit);
    }
    if (options.descriptor_limit != 0) {
        rlimit limit{options.descriptor_limit, options.descriptor_limit};
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    if (options.stack_limit != 0) {
        rlimit limit{options.stack_limit, options.stack_limit};
        setrlimit(RLIMIT_STACK, &limit);
    }
    if (options.without_proc && !hide_proc()) {
        _exit(NO_MOUNT_NAMESPACE_STATUS);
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
    if (errors[1] >= 0) {
        dup2(errors[1], STDERR_FILENO);
        close(errors[0]);
        close(errors[1]);
    }
    for (int fd : options.closed) {
        close(fd);
    }
    set_signals(options);
    std::vector<std::string> command = options.program.empty() ? tool_command() : std::vector{options.program};
    command.insert(command.end(), options.args.begin(), options.args.end());
    exec_command(std::move(command));
}

// Writes `text` whole to the child's input `fd`; false where the child has
// gone first.
bool send_reply(int fd, const std::string& text) {
    // A tool gone before its answer must not end the test by SIGPIPE: the
    // signal, sent to this thread, is held back and taken away unhandled.
    sigset_t broken_pipe;
    sigemptyset(&broken_pipe);
    sigaddset(&broken_pipe, SIGPIPE);
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &broken_pipe, &previous);
    std::size_t sent = 0;
    while (sent < text.size()) {
        ssize_t put = ::write(fd, text.data() + sent, text.size() - sent);
        if (put <= 0) {
            const timespec no_wait{};
            sigtimedwait(&broken_pipe, nullptr, &no_wait);
            break;
        }
        sent += static_cast<std::size_t>(put);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return sent == text.size();
}

// Writes each reply to the child's input once its output shows what the
// reply waits for, and closes the input after the last one, or once the
// child has gone; `answer_fd` is -1 from then on.
void answer_when_asked(const SpawnOptions& options, int& answer_fd, SpawnResult& result) {
    while (answer_fd >= 0) {
        const std::size_t next = result.output_before_reply.size();
        const std::size_t shown_before = next == 0 ? 0 : result.output_before_reply.back();
        if (result.output.find(options.replies[next].after, shown_before) == std::string::npos) {
            return;
        }
        result.output_before_reply.push_back(result.output.size());
        if (!send_reply(answer_fd, options.replies[next].text) || next + 1 == options.replies.size()) {
            close(answer_fd);
            answer_fd = -1;
        }
    }
}

// Takes what the child has written to standard error so far, without
// waiting; at its end the descriptor is closed and becomes -1.
void take_errors(int& errors_fd, SpawnResult& result) {
    char buffer[4096];
    while (errors_fd >= 0) {
        ssize_t got = read(errors_fd, buffer, sizeof buffer);
        if (got > 0) {
            result.errors.append(buffer, static_cast<std::size_t>(got));
        } else if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
            return;
        } else {
            close(errors_fd);
            errors_fd = -1;
        }
    }
}

// Reads the child's output until its end, the read limit or the deadline,
// answering it on `answer_fd` when it asks (-1: nothing to answer), and
// takes its standard error as it comes (`errors_fd`, -1 when not captured).
void read_output(int fd, const SpawnOptions& options, std::chrono::steady_clock::time_point deadline, int& answer_fd,
                 int& errors_fd, SpawnResult& result) {
    char buffer[4096];
    for (;;) {
        answer_when_asked(options, answer_fd, result);
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timed_out = true;
            return;
        }
        pollfd waiting[2] = {{fd, POLLIN, 0}, {errors_fd, POLLIN, 0}};
        if (poll(waiting, errors_fd >= 0 ? 2 : 1, static_cast<int>(left.count())) <= 0) {
            continue;
        }
        if (errors_fd >= 0 && waiting[1].revents != 0) {
            take_errors(errors_fd, result);
        }
        if (waiting[0].revents == 0) {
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

// Whether the run goes through the runner: the tool under it, or the
// runner named as the program.
bool through_runner(const SpawnOptions& options) {
    const char* runner = std::getenv("MGXRENAME_TEST_RUNNER");
    return runner != nullptr && *runner != '\0' && (options.program.empty() || options.program == runner);
}

// A pipe for the child's standard error whose reading end never blocks.
void open_errors_pipe(int errors[2]) {
    if (pipe(errors) != 0 || fcntl(errors[0], F_SETFL, fcntl(errors[0], F_GETFL) | O_NONBLOCK) != 0) {
        throw std::runtime_error("pipe failed");
    }
}

// One start of the child, and everything up to its end.
SpawnResult spawn_once(const SpawnOptions& options, bool capture_errors) {
    fixture::TempDir scratch;
    std::string input_file = (scratch.path / "stdin").string();
    std::ofstream(input_file, std::ios::binary) << options.input;
    int in[2] = {-1, -1};
    if (!options.replies.empty() && pipe(in) != 0) {
        throw std::runtime_error("pipe failed");
    }
    int out[2];
    if (options.output == OutputMode::terminal) {
        open_terminal(out);
    } else if (pipe(out) != 0) {
        throw std::runtime_error("pipe failed");
    }
    int errors[2] = {-1, -1};
    if (capture_errors) {
        open_errors_pipe(errors);
    }
    auto start = std::chrono::steady_clock::now();
    pid_t child = fork();
    if (child < 0) {
        throw std::runtime_error("fork failed");
    }
    if (child == 0) {
        exec_child(options, input_file, in[0], in[1], out[0], out[1], errors);
    }
    close(out[1]);
    if (errors[1] >= 0) {
        close(errors[1]);
    }
    if (in[0] >= 0) {
        close(in[0]);
    }
    SpawnResult result;
    auto deadline = start + std::chrono::seconds(options.time_limit_seconds);
    if (options.output == OutputMode::reader_gone && options.read_limit == 0) {
        close(out[0]);
        out[0] = -1;
    } else {
        read_output(out[0], options, deadline, in[1], errors[0], result);
    }
    if (in[1] >= 0) {
        close(in[1]);  // never asked: the end of input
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
        take_errors(errors[0], result);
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
    // What the child wrote is all in the pipe now. Processes that outlive
    // it (wine's) may hold the pipe open, so its end is not waited for.
    take_errors(errors[0], result);
    if (errors[0] >= 0) {
        close(errors[0]);
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    result.peak_rss_kib = usage.ru_maxrss;
    return result;
}

// The most starts of one run through the runner.
constexpr int RUNNER_STARTS = 3;

// The test that is running, as GoogleTest names it.
std::string current_test_name() {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    return test != nullptr ? std::string(test->test_suite_name()) + "." + test->name() : "(outside a test)";
}

// Says that the runner did not start the program and that it is started
// again: on standard error, and in the file MGXRENAME_TEST_RESTARTS names.
void report_restart(const SpawnOptions& options, const SpawnResult& failed) {
    std::string program = options.program.empty() ? tool_path()
                          : options.args.empty()  ? options.program
                                                  : options.args.front();
    std::string line = current_test_name() + ": wine did not start " + program + " (start " +
                       std::to_string(failed.starts) + " of at most " + std::to_string(RUNNER_STARTS) +
                       ", exit status " + std::to_string(failed.status) + "); starting it again";
    std::fprintf(stderr, "[ RESTART  ] %s\n[ RESTART  ] wine's standard error:\n%s", line.c_str(),
                 failed.errors.c_str());
    std::fflush(stderr);
    if (const char* log = std::getenv("MGXRENAME_TEST_RESTARTS"); log != nullptr && *log != '\0') {
        std::ofstream(log, std::ios::app) << line << "\n";
    }
}

}  // namespace

void exec_command(std::vector<std::string> command) {
    std::vector<char*> argv;
    argv.reserve(command.size() + 1);
    for (std::string& arg : command) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
}

bool runner_did_not_start(const SpawnResult& result) {
    if (result.timed_out || !result.output.empty() || result.status <= 0) {
        return false;
    }
    bool wine_speaks = false;
    std::string_view rest = result.errors;
    while (!rest.empty()) {
        std::string_view line = rest.substr(0, rest.find('\n'));
        rest.remove_prefix(std::min(rest.size(), line.size() + 1));
        if (line.find("Unhandled") != std::string_view::npos) {
            return false;  // an exception in the program: it ran
        }
        wine_speaks = wine_speaks || line.starts_with("wine: ") || line.starts_with("err:");
    }
    return wine_speaks;
}

SpawnResult spawn_tool(const SpawnOptions& options) {
    if (!through_runner(options)) {
        return spawn_once(options, false);
    }
    SpawnResult result = spawn_once(options, true);
    while (result.starts < RUNNER_STARTS && runner_did_not_start(result)) {
        report_restart(options, result);
        const int starts = result.starts + 1;
        result = spawn_once(options, true);
        result.starts = starts;
    }
    // Where it went before it was captured: the test's own standard error.
    std::fputs(result.errors.c_str(), stderr);
    return result;
}

}  // namespace e2e
