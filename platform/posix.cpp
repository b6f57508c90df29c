// The POSIX host: "/" separates directories, there are no drives, names are
// bytes of the locale's character set (how players' names become such
// names: posix_names.cpp). Linux watches a directory through inotify.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE 1  // renameat2 and RENAME_NOREPLACE in glibc's <stdio.h>
#endif

#include "platform/console_host.h"
#include "platform/platform.h"
#include "platform/posix_rename.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/inotify.h>
#include <sys/syscall.h>
#endif

namespace platform {

const char DIRECTORY_SEPARATOR = '/';

namespace {

// The room asked for the current directory's path, first and at the most.
constexpr std::size_t CURRENT_DIRECTORY_START = 256;
constexpr std::size_t CURRENT_DIRECTORY_MOST = 1 << 16;

struct DirCloser {
    void operator()(DIR* dir) const noexcept { closedir(dir); }
};

}  // namespace

namespace host {

bool standard_output_is_terminal() {
    static const bool terminal = isatty(STDOUT_FILENO) == 1;
    return terminal;
}

void write_standard_output(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

// A write that finds the reader of a pipe gone raises SIGPIPE, whose default
// action, set by console_init, ends the process.
void flush_standard_output() { std::fflush(stdout); }

void advise_will_read(std::FILE* file, std::uint64_t offset, std::uint64_t size) {
#if defined(POSIX_FADV_WILLNEED)
    // The hint's answer changes nothing: where it is refused, the reads ask
    // for the bytes as they come.
    (void)posix_fadvise(fileno(file), static_cast<off_t>(offset), static_cast<off_t>(size), POSIX_FADV_WILLNEED);
#else
    (void)file;
    (void)offset;
    (void)size;
#endif
}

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
    // A reader of standard output that has gone ends the run as it ends a
    // plain program: by SIGPIPE, at the write that finds it gone, which is
    // the flush at the end of a game's line, after that game's rename. A
    // run started with SIGPIPE ignored or held back would go on renaming
    // with no one to tell, so the signal is given its default action here
    // and let through. Only this thread writes to standard output.
    std::signal(SIGPIPE, SIG_DFL);
    sigset_t broken_pipe;
    sigemptyset(&broken_pipe);
    sigaddset(&broken_pipe, SIGPIPE);
    pthread_sigmask(SIG_UNBLOCK, &broken_pipe, nullptr);
    return true;
}

std::vector<Argument> program_arguments(int argc, const char* const* argv) {
    std::vector<Argument> arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.push_back({argv[i], true});
    }
    return arguments;
}

// Names are in the locale's character set, whose characters of several
// bytes hold no byte of ASCII (the players' code page: posix_names.cpp).
bool is_lead_byte(char) { return false; }

namespace {

FileIdentity identity_of(const struct stat& info) {
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

// The entry at `path` when it is a regular file, or a link to one, and
// whether it was a link.
struct CheckedEntry {
    struct stat file {};
    bool link = false;
};

std::optional<CheckedEntry> regular_file_at(const char* path) {
    CheckedEntry checked;
    if (lstat(path, &checked.file) != 0) {
        return std::nullopt;
    }
    if (S_ISLNK(checked.file.st_mode)) {
        checked.link = true;
        if (stat(path, &checked.file) != 0) {
            return std::nullopt;
        }
    }
    if (!S_ISREG(checked.file.st_mode)) {
        errno = 0;  // refused for its kind, not for a failed call
        return std::nullopt;
    }
    return checked;
}

bool is_checked_file(const struct stat& info, const CheckedEntry& checked) {
    return S_ISREG(info.st_mode) && info.st_dev == checked.file.st_dev && info.st_ino == checked.file.st_ino;
}

#if defined(__linux__)

// The wait for another program's lease, try after try: the first pause
// between two tries, which doubles up to the longest, and the longest wait
// of all. A holder that gives its lease back at once (a file server's
// answer to the kernel's signal) is through within a millisecond or two,
// and the first tries find it so; one that takes longer, or never gives it
// back until the kernel takes it away after lease-break-time (45 seconds
// unless set), is found gone at most 10 ms late, at about a hundred tries a
// second, each a few system calls. The longest wait lies far past any
// lease-break-time a host sets; it keeps a refusal that is no lease, from a
// file system that answers EWOULDBLOCK for ever, from holding the run.
constexpr std::chrono::milliseconds LEASE_PAUSE_FIRST{1};
constexpr std::chrono::milliseconds LEASE_PAUSE_MOST{10};
constexpr std::chrono::minutes LEASE_WAIT_MOST{10};

// Whether the entry at `path` is still the file that `checked` found there,
// reached the same way (through a link or not).
bool still_checked_entry(const char* path, const CheckedEntry& checked) {
    const std::optional<CheckedEntry> now = regular_file_at(path);
    if (!now) {
        return false;
    }
    if (now->link != checked.link || !is_checked_file(now->file, checked)) {
        errno = 0;  // refused for another file in its place, not for a failed call
        return false;
    }
    return true;
}

// The open of a regular file whose open without waiting, with `flags`,
// answered EWOULDBLOCK: another program holds a lease on it, whose break
// that open began. A plain open would wait until the holder gives the lease
// back, or until the kernel takes it away; but an open that waits must open
// nothing but that file (a FIFO put in its place waits for a writer for
// ever, a device may wait for its line), and the one path to the very file
// checked, through /proc/self/fd, is missing where no /proc is mounted (a
// chroot, a container). The kernel refuses each later open without waiting
// until the lease is gone, then lets it through; so the same open is tried
// again after a pause, each try guarded as the first: the entry found to be
// the file checked, then opened without waiting and without taking a
// terminal, and found the same after (open_record). Another entry in its
// place ends the wait.
int open_after_lease_break(const char* path, const CheckedEntry& checked, int flags) {
    const auto give_up = std::chrono::steady_clock::now() + LEASE_WAIT_MOST;
    std::chrono::milliseconds pause = LEASE_PAUSE_FIRST;
    for (;;) {
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, LEASE_PAUSE_MOST);
        if (!still_checked_entry(path, checked)) {
            return -1;
        }
        const int fd = open(path, flags);
        if (fd >= 0 || errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= give_up) {
            return fd;
        }
    }
}

#endif

// Opens the checked entry as `access` says.
int open_checked(const char* path, const CheckedEntry& checked, Access access) {
    // The kind was checked before anything is opened: opening a FIFO, a
    // terminal or another device has effects of its own (a waiting writer
    // released, a line raised). O_NONBLOCK still guards the open should one
    // take the file's place: a FIFO is then opened without waiting, and
    // refused after. An entry that was no link is opened as none.
    const int follow = checked.link ? 0 : O_NOFOLLOW;
    const int mode = access == Access::read_write ? O_RDWR : O_RDONLY;
    const int flags = mode | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | follow;
    const int fd = open(path, flags);
#if defined(__linux__)
    // Without waiting, an open for writing of a file under another
    // program's lease fails at once as the lease's break begins, where a
    // plain open waits for the lease. The reading ahead opens for reading
    // alone, which breaks no read lease, and does not wait.
    if (fd < 0 && errno == EWOULDBLOCK && access == Access::read_write) {
        return open_after_lease_break(path, checked, flags);
    }
#endif
    return fd;
}

// Whether a failed call lacked a resource of the host rather than being
// refused by the file.
bool short_of_resources(int error) { return error == EMFILE || error == ENFILE || error == ENOMEM; }

// Tells `failure`, when given, why an open failed, from the error `error`.
std::nullopt_t open_failed(OpenFailure* failure, int error) {
    if (failure != nullptr) {
        *failure = short_of_resources(error) ? OpenFailure::short_of_resources : OpenFailure::refused;
    }
    return std::nullopt;
}

std::optional<OpenedFile> open_record(const char* path, Access access, OpenFailure* failure) {
    // The opened file must be the very entry that was checked, not one put
    // in its place in between.
    std::optional<CheckedEntry> checked = regular_file_at(path);
    if (!checked) {
        return open_failed(failure, errno);
    }
    int fd = open_checked(path, *checked, access);
    if (fd < 0) {
        return open_failed(failure, errno);
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !is_checked_file(info, *checked)) {
        close(fd);
        return open_failed(failure, 0);
    }
    std::FILE* stream = fdopen(fd, access == Access::read_write ? "r+b" : "rb");
    if (stream == nullptr) {
        const int error = errno;
        close(fd);
        return open_failed(failure, error);
    }
    OpenedFile opened;
    opened.file.reset(stream);
    opened.size = static_cast<std::uint64_t>(info.st_size);
    opened.identity = identity_of(info);
    opened.through_link = checked->link;
    return opened;
}

std::optional<std::vector<std::string>> list_directory(const std::string& directory_prefix) {
    std::unique_ptr<DIR, DirCloser> dir(opendir(directory_prefix.empty() ? "." : directory_prefix.c_str()));
    if (!dir) {
        return std::nullopt;
    }
    std::vector<std::string> names;
    // A read error ends the listing as its end would; what was read stays.
    while (const dirent* entry = readdir(dir.get())) {
        std::string_view name = entry->d_name;
        if (name != "." && name != "..") {
            names.emplace_back(name);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<std::string> current_directory() {
    // getcwd answers ERANGE for a buffer too small: the buffer grows.
    for (std::size_t size = CURRENT_DIRECTORY_START; size <= CURRENT_DIRECTORY_MOST; size *= 2) {
        std::string buffer(size, '\0');
        if (getcwd(buffer.data(), buffer.size()) != nullptr) {
            buffer.resize(std::strlen(buffer.c_str()));
            return buffer;
        }
        if (errno != ERANGE) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

}  // namespace

PathParts split_path(std::string_view path) {
    PathParts parts;
    std::size_t last = path.rfind('/');
    if (last != std::string_view::npos) {
        parts.directory.assign(path.substr(0, last + 1));
    }
    return parts;
}

namespace {

Probe probe_entry(const char* path) {
    struct stat info {};
    if (lstat(path, &info) == 0) {
        return {Entry::present, identity_of(info), S_ISLNK(info.st_mode)};
    }
    switch (errno) {
        case ENOENT:
        case ENOTDIR:
            return {Entry::absent, std::nullopt, false};
        case ENAMETOOLONG:
            return {Entry::too_long, std::nullopt, false};
        default:
            return {Entry::unknown, std::nullopt, false};
    }
}

}  // namespace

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

// ---- Threads.

struct RunningThread {
    pthread_t id{};
    void (*run)(void* context) = nullptr;
    void* context = nullptr;
    void* mapping = nullptr;  // the stack and the guard below it, where the program maps them
    std::size_t mapping_size = 0;
};

namespace {

void* run_thread(void* thread) {
    const auto* running = static_cast<const RunningThread*>(thread);
    running->run(running->context);
    return nullptr;
}

#if defined(__GLIBC__)
// Maps a stack of the default size for `thread`, a guard of the default
// size below it, and makes it the stack of `attributes`; false where the
// memory cannot be had.
bool map_own_stack(RunningThread& thread, pthread_attr_t& attributes) {
    pthread_attr_t defaults;
    if (pthread_getattr_default_np(&defaults) != 0) {
        return false;
    }
    std::size_t size = 0;
    std::size_t guard = 0;
    const bool sized =
        pthread_attr_getstacksize(&defaults, &size) == 0 && pthread_attr_getguardsize(&defaults, &guard) == 0;
    pthread_attr_destroy(&defaults);
    if (!sized) {
        return false;
    }
    void* mapping = mmap(nullptr, size + guard, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (mapping == MAP_FAILED) {
        return false;
    }
    thread.mapping = mapping;
    thread.mapping_size = size + guard;
    return (guard == 0 || mprotect(mapping, guard, PROT_NONE) == 0) &&
           pthread_attr_setstack(&attributes, static_cast<char*>(mapping) + guard, size) == 0;
}
#endif

}  // namespace

Thread start_thread(void (*run)(void* context), void* context) {
    std::unique_ptr<RunningThread> thread(new (std::nothrow) RunningThread);
    if (!thread) {
        return {};
    }
    thread->run = run;
    thread->context = context;
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        return {};
    }
    bool ready = true;
#if defined(__GLIBC__)
    ready = map_own_stack(*thread, attributes);
#endif
    const bool started = ready && pthread_create(&thread->id, &attributes, run_thread, thread.get()) == 0;
    pthread_attr_destroy(&attributes);
    if (!started) {
        if (thread->mapping != nullptr) {
            munmap(thread->mapping, thread->mapping_size);
        }
        return {};
    }
    return Thread(thread.release());
}

void ThreadJoiner::operator()(RunningThread* thread) const noexcept {
    pthread_join(thread->id, nullptr);
    if (thread->mapping != nullptr) {
        munmap(thread->mapping, thread->mapping_size);
    }
    delete thread;
}

namespace posix {

NativeRename rename_natively(const char* from, const char* to) {
#if defined(__linux__) && defined(SYS_renameat2) && defined(RENAME_NOREPLACE)
    // The system call is used directly so that an older C library without
    // the wrapper still gets the no-replace rename.
    if (syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) {
        return NativeRename::renamed;
    }
    const int err = errno;
    if (err == EINVAL || err == ENOSYS || err == ENOTSUP || err == EOPNOTSUPP) {
        return NativeRename::unsupported;
    }
    return err == EEXIST ? NativeRename::target_exists : NativeRename::failed;
#elif defined(__APPLE__) && defined(RENAME_EXCL)
    if (renamex_np(from, to, RENAME_EXCL) == 0) {
        return NativeRename::renamed;
    }
    const int err = errno;
    if (err == EINVAL || err == ENOTSUP) {
        return NativeRename::unsupported;
    }
    return err == EEXIST ? NativeRename::target_exists : NativeRename::failed;
#else
    (void)from;
    (void)to;
    return NativeRename::unsupported;
#endif
}

RenameEnd rename_by_link(const char* from, const char* to, const LinkSteps& steps) {
    // A hard link never replaces an existing entry; removing the old name
    // then completes the move. When the old name cannot be removed, the new
    // link is taken back so that the file keeps exactly one name. Between
    // the link and the unlink the file has two names; the interrupts a user
    // or a system sends are held back over that stretch, so that the run
    // cannot end with both in place.
    RenameEnd end = RenameEnd::failed;
    run_with_interrupts_held([&] {
        if (steps.link(from, to) != 0) {
            end = errno == EEXIST ? RenameEnd::target_exists : RenameEnd::failed;
            return;
        }
        if (steps.unlink(from) == 0) {
            end = RenameEnd::renamed;
            return;
        }
        steps.unlink(to);
    });
    return end;
}

}  // namespace posix

namespace {

RenameEnd rename_no_replace(const char* from, const char* to) {
    switch (posix::rename_natively(from, to)) {
        case posix::NativeRename::renamed:
            return RenameEnd::renamed;
        case posix::NativeRename::target_exists:
            return RenameEnd::target_exists;
        case posix::NativeRename::failed:
            return RenameEnd::failed;
        case posix::NativeRename::unsupported:
            break;
    }
    return posix::rename_by_link(from, to, posix::SYSTEM_LINK_STEPS);
}

}  // namespace

// ---- The watch on a directory.

namespace {

std::optional<FileIdentity> directory_identity(const std::string& directory_prefix) {
    const char* directory = directory_prefix.empty() ? "." : directory_prefix.c_str();
#if defined(__linux__) && defined(AT_STATX_DONT_SYNC)
    // The identity alone, from what the client already knows: after each of
    // the run's renames a network file system's cached attributes of the
    // folder are stale, and asking for fresh ones would be a trip to the
    // server at every look. The path is still looked up, so a folder put in
    // its place here is still told.
    struct statx known {};
    if (statx(AT_FDCWD, directory, AT_STATX_DONT_SYNC, STATX_INO, &known) == 0) {
        return FileIdentity{static_cast<std::uint64_t>(makedev(known.stx_dev_major, known.stx_dev_minor)),
                            static_cast<std::uint64_t>(known.stx_ino)};
    }
    if (errno != ENOSYS) {
        return std::nullopt;
    }
#endif
    struct stat info {};
    if (stat(directory, &info) != 0) {
        return std::nullopt;
    }
    return identity_of(info);
}

}  // namespace

#if defined(__linux__)

struct DirectoryWatch {
    int fd = -1;
    std::string prefix;
};

void WatchCloser::operator()(DirectoryWatch* watch) const noexcept {
    close(watch->fd);
    delete watch;
}

namespace {

// What the watch asks to hear of: entries that leave, that come, that are
// written or have their attributes changed, and the directory itself going.
// A file closed after being opened for writing is not asked for: the run's
// own open of each game for reading and writing would report every game.
constexpr std::uint32_t DEPARTED = IN_DELETE | IN_MOVED_FROM;
constexpr std::uint32_t CHANGED = IN_CREATE | IN_MOVED_TO | IN_MODIFY | IN_ATTRIB;
constexpr std::uint32_t LOST = IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED;

// Adds the events of one read, `size` bytes, to `changes`.
void add_events(const DirectoryWatch& watch, const char* buffer, ssize_t size, DirectoryChanges& changes) {
    for (ssize_t at = 0; at < size;) {
        inotify_event event{};
        std::memcpy(&event, buffer + at, sizeof event);
        const char* name = buffer + at + sizeof event;
        at += static_cast<ssize_t>(sizeof event + event.len);
        if ((event.mask & IN_Q_OVERFLOW) != 0) {
            changes.complete = false;
        }
        if ((event.mask & LOST) != 0) {
            changes.lost = true;
        }
        if (event.len == 0) {
            continue;
        }
        std::string path = watch.prefix + std::string(name, strnlen(name, event.len));
        if ((event.mask & DEPARTED) != 0) {
            changes.departed.push_back(std::move(path));
        } else if ((event.mask & CHANGED) != 0) {
            changes.changed.push_back(std::move(path));
        }
    }
}

Watch watch_directory(const std::string& directory_prefix) {
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    Watch watch(new DirectoryWatch{fd, directory_prefix});
    const std::string directory = directory_prefix.empty() ? "." : directory_prefix;
    if (inotify_add_watch(fd, directory.c_str(), DEPARTED | CHANGED | LOST | IN_ONLYDIR) < 0) {
        return nullptr;
    }
    return watch;
}

DirectoryChanges take_changes(DirectoryWatch& watch) {
    DirectoryChanges changes;
    // Events are whole in each read; the buffer holds many of the largest.
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = read(watch.fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            // EAGAIN: nothing more has happened. Any other failure: what
            // happened cannot be known.
            if (got < 0 && errno != EAGAIN) {
                changes.complete = false;
            }
            return changes;
        }
        add_events(watch, buffer, got, changes);
    }
}

}  // namespace

#else

struct DirectoryWatch {};

void WatchCloser::operator()(DirectoryWatch* watch) const noexcept { delete watch; }

namespace {
Watch watch_directory(const std::string&) { return nullptr; }
DirectoryChanges take_changes(DirectoryWatch&) { return {}; }
}  // namespace

#endif

const Operations& host_operations() {
    static const Operations operations{open_record,  probe_entry,        rename_no_replace, watch_directory,
                                       take_changes, directory_identity, list_directory,    current_directory};
    return operations;
}

}  // namespace platform
