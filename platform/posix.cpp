// The POSIX host: "/" separates directories, there are no drives, the
// listing matches ".mgx" without regard to ASCII letter case.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE 1  // renameat2 and RENAME_NOREPLACE in glibc's <stdio.h>
#endif

#include "platform/console_host.h"
#include "platform/platform.h"
#include "platform/posix_testing.h"
#include "platform/probe_testing.h"
#include "platform/record_names.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/syscall.h>
#endif

namespace platform {

const char DIRECTORY_SEPARATOR = '/';

namespace {

constexpr std::size_t DIRECTORY_BUFFER_SIZE = 256;

std::atomic<std::uint64_t> probe_calls{0};
bool native_unsupported_forced = false;
void (*before_rename_hook)(const char* to) = nullptr;
void (*between_link_and_unlink_hook)() = nullptr;
void (*before_open_hook)(const char* path) = nullptr;
std::int64_t stamp_tick = 0;
std::int64_t stamp_clock_ahead = 0;

struct DirCloser {
    void operator()(DIR* dir) const noexcept { closedir(dir); }
};

enum class NativeRename { done, refused, unsupported };

NativeRename rename_native_no_replace(const char* from, const char* to) {
    if (native_unsupported_forced) {
        return NativeRename::unsupported;
    }
#if defined(__linux__) && defined(SYS_renameat2)
    // The system call is used directly so that an older C library without
    // the wrapper still gets the no-replace rename.
    long rc = syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, 1u /* RENAME_NOREPLACE */);
    if (rc == 0) {
        return NativeRename::done;
    }
    int err = errno;
    if (err == EINVAL || err == ENOSYS || err == ENOTSUP || err == EOPNOTSUPP) {
        return NativeRename::unsupported;
    }
    return NativeRename::refused;
#elif defined(__APPLE__) && defined(RENAME_EXCL)
    if (renamex_np(from, to, RENAME_EXCL) == 0) {
        return NativeRename::done;
    }
    int err = errno;
    if (err == EINVAL || err == ENOTSUP) {
        return NativeRename::unsupported;
    }
    return NativeRename::refused;
#else
    (void)from;
    (void)to;
    return NativeRename::unsupported;
#endif
}

// A hard link never replaces an existing entry; removing the old name then
// completes the move. When the old name cannot be removed, the new link is
// taken back so that the file keeps exactly one name.
// Between the link and the unlink the file has two names; the interrupts a
// user or a system sends are held back over that stretch, so that the run
// cannot end with both in place.
bool rename_by_link(const char* from, const char* to) {
    bool moved = false;
    run_with_interrupts_held([&] {
        if (link(from, to) != 0) {
            return;
        }
        if (between_link_and_unlink_hook != nullptr) {
            between_link_and_unlink_hook();
        }
        moved = unlink(from) == 0;
        if (!moved) {
            unlink(to);
        }
    });
    return moved;
}

}  // namespace

namespace host {

bool standard_output_is_terminal() {
    static const bool terminal = isatty(STDOUT_FILENO) == 1;
    return terminal;
}

void write_standard_output(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

}  // namespace host

bool console_init() {
    // A descriptor of 0, 1 or 2 that is closed would be the next one that
    // open() hands out, and a recording opened then would receive the
    // console's text. Each closed one is filled, in order, with the null
    // device, before anything else is opened.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
            continue;
        }
        int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened != fd) {
            if (opened >= 0) {
                close(opened);
            }
            return false;
        }
    }
    // A closed reader of standard output must not end the run in the middle
    // of a directory: writes then fail quietly and the renames go on.
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}

std::vector<Argument> program_arguments(int argc, const char* const* argv) {
    std::vector<Argument> arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.push_back({argv[i], true});
    }
    return arguments;
}

// Names are bytes here: no byte opens a character of two, and no device is
// read from a name. The superscript digits are those of UTF-8.
bool is_lead_byte(char) { return false; }

bool is_double_byte_character(char, char) { return false; }

std::string_view refused_name_bytes() { return {}; }

std::vector<std::string> superscript_digits() { return {"\xC2\xB9", "\xC2\xB2", "\xC2\xB3"}; }

namespace {

std::int64_t nanoseconds_of(const timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

std::int64_t in_ticks(std::int64_t time) { return stamp_tick == 0 ? time : time - time % stamp_tick; }

FileStamp stamp_of_stat(const struct stat& info) {
    FileStamp stamp;
    stamp.volume = static_cast<std::uint64_t>(info.st_dev);
    stamp.file = static_cast<std::uint64_t>(info.st_ino);
    stamp.size = static_cast<std::uint64_t>(info.st_size);
    stamp.modified = in_ticks(nanoseconds_of(info.st_mtim));
    stamp.changed = in_ticks(nanoseconds_of(info.st_ctim));
    return stamp;
}

}  // namespace

std::optional<OpenedFile> open_record(const char* path) {
    if (before_open_hook != nullptr) {
        before_open_hook(path);
    }
    // The kind is checked before anything is opened: opening a FIFO, a
    // terminal or another device has effects of its own (a waiting writer
    // released, a line raised). The opened file must then be the very entry
    // that was checked, not one put in its place in between.
    struct stat checked {};
    if (stat(path, &checked) != 0 || !S_ISREG(checked.st_mode)) {
        return std::nullopt;
    }
    // O_NONBLOCK still guards the open should a FIFO take the file's place.
    int fd = open(path, O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_dev != checked.st_dev ||
        info.st_ino != checked.st_ino) {
        close(fd);
        return std::nullopt;
    }
    std::FILE* stream = fdopen(fd, "r+b");
    if (stream == nullptr) {
        close(fd);
        return std::nullopt;
    }
    OpenedFile opened;
    opened.file.reset(stream);
    opened.size = static_cast<std::uint64_t>(info.st_size);
    opened.stamp = stamp_of_stat(info);
    return opened;
}

namespace {

// The coarsest timestamp tick of the file systems kept here (two seconds),
// with room for the lag of the coarse clock that the kernel stamps with.
constexpr std::int64_t STAMP_TICK_WINDOW = 3'000'000'000;  // nanoseconds

}  // namespace

std::int64_t stamp_clock_now() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return nanoseconds_of(now) + stamp_clock_ahead;
}

bool stamp_may_hide_change(const FileStamp& stamp, std::int64_t moment) {
    return std::max(stamp.modified, stamp.changed) > moment - STAMP_TICK_WINDOW;
}

std::optional<std::vector<std::string>> list_records(const std::string& search_pattern) {
    std::optional<std::string_view> prefix = search_directory(search_pattern);
    if (!prefix) {
        return std::nullopt;
    }
    std::string directory(*prefix);
    std::unique_ptr<DIR, DirCloser> dir(opendir(directory.empty() ? "." : directory.c_str()));
    if (!dir) {
        return std::nullopt;
    }
    std::vector<std::string> names;
    // A read error ends the listing as its end would; what was read stays.
    while (const dirent* entry = readdir(dir.get())) {
        std::string_view name = entry->d_name;
        if (ends_with_record_suffix(name)) {
            names.emplace_back(name);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<std::string> current_directory() {
    char buffer[DIRECTORY_BUFFER_SIZE];
    if (getcwd(buffer, sizeof buffer) == nullptr) {
        return std::nullopt;
    }
    return std::string(buffer);
}

PathParts split_path(std::string_view path) {
    PathParts parts;
    std::size_t last = path.rfind('/');
    if (last != std::string_view::npos) {
        parts.directory.assign(path.substr(0, last + 1));
    }
    return parts;
}

Entry probe_entry(const char* path) {
    probe_calls.fetch_add(1, std::memory_order_relaxed);
    struct stat info {};
    if (lstat(path, &info) == 0) {
        return Entry::present;
    }
    switch (errno) {
        case ENOENT:
        case ENOTDIR:
            return Entry::absent;
        case ENAMETOOLONG:
            return Entry::too_long;
        default:
            return Entry::unknown;
    }
}

void run_with_interrupts_held(const std::function<void()>& start) {
    sigset_t held;
    sigemptyset(&held);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        sigaddset(&held, signal);
    }
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &held, &previous);
    start();
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

bool rename_no_replace(const char* from, const char* to) {
    if (before_rename_hook != nullptr) {
        before_rename_hook(to);
    }
    switch (rename_native_no_replace(from, to)) {
        case NativeRename::done:
            return true;
        case NativeRename::refused:
            return false;
        case NativeRename::unsupported:
            break;
    }
    return rename_by_link(from, to);
}

namespace testing {

void force_native_rename_unsupported(bool forced) { native_unsupported_forced = forced; }

void set_before_rename_hook(void (*hook)(const char* to)) { before_rename_hook = hook; }

void set_between_link_and_unlink_hook(void (*hook)()) { between_link_and_unlink_hook = hook; }

void set_before_open_hook(void (*hook)(const char* path)) { before_open_hook = hook; }

void set_stamp_tick(std::int64_t tick) { stamp_tick = tick; }

void set_stamp_clock_ahead(std::int64_t ahead) { stamp_clock_ahead = ahead; }

std::uint64_t probe_entry_calls() { return probe_calls.load(std::memory_order_relaxed); }

}  // namespace testing

}  // namespace platform
