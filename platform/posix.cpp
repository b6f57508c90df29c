// The POSIX host: "/" separates directories, there are no drives, the
// listing matches ".mgx" without regard to ASCII letter case.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE 1  // renameat2 and RENAME_NOREPLACE in glibc's <stdio.h>
#endif

#include "platform/platform.h"
#include "platform/record_names.h"
#include "platform/posix_testing.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/syscall.h>
#endif

namespace platform {

const char DIRECTORY_SEPARATOR = '/';

namespace {

constexpr std::size_t DIRECTORY_BUFFER_SIZE = 256;

bool native_unsupported_forced = false;
void (*before_rename_hook)(const char* to) = nullptr;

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
bool rename_by_link(const char* from, const char* to) {
    if (link(from, to) != 0) {
        return false;
    }
    if (unlink(from) != 0) {
        unlink(to);
        return false;
    }
    return true;
}

}  // namespace

void console_init() {
    // A closed reader of standard output must not end the run in the middle
    // of a directory: writes then fail quietly and the renames go on.
    std::signal(SIGPIPE, SIG_IGN);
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

std::optional<OpenedFile> open_record(const char* path) {
    // O_NONBLOCK keeps a FIFO or a device from holding the run at open time;
    // only regular files are read at all.
    int fd = open(path, O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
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
    return opened;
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

}  // namespace testing

}  // namespace platform
