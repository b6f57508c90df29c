// The Windows host: "\" (or "/") separates directories, a path may begin with
// a drive, the console is in text mode, and names are narrow strings in the
// system code page.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN 1
#endif
#ifndef NOMINMAX
#define NOMINMAX 1
#endif

#include "platform/console_host.h"
#include "platform/platform.h"
#include "platform/record_names.h"
#include "platform/windows_testing.h"
#include "platform/probe_testing.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <cstdio>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

// The argument reaches main as typed: mingw-w64's start-up expands no
// wildcard in it (this definition takes the place of the runtime's default).
extern "C" {
int _dowildcard = 0;
}

namespace platform {

const char DIRECTORY_SEPARATOR = '\\';

namespace {

constexpr DWORD DIRECTORY_BUFFER_SIZE = 256;
constexpr std::size_t DRIVE_SIZE = 2;  // a letter and ":"

bool is_separator(char c) { return c == '\\' || c == '/'; }

struct HandleCloser {
    void operator()(HANDLE handle) const noexcept { CloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

struct FindCloser {
    void operator()(HANDLE search) const noexcept { FindClose(search); }
};
using Search = std::unique_ptr<void, FindCloser>;

// A handle that names a file on disk, not a directory, a console, a pipe or
// another device. Volumes are disk handles too, but give no file information.
std::optional<std::uint64_t> regular_file_size(HANDLE handle) {
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        return std::nullopt;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return std::nullopt;
    }
    return (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
}

// Hands the handle over to a C stream opened "r+b"; on failure the handle
// has been closed.
std::FILE* stream_from_handle(Handle handle) {
    int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle.get()), _O_RDWR | _O_BINARY);
    if (fd < 0) {
        return nullptr;
    }
    handle.release();  // the descriptor owns it now
    std::FILE* stream = _fdopen(fd, "r+b");
    if (stream == nullptr) {
        _close(fd);
    }
    return stream;
}

}  // namespace

namespace host {

bool standard_output_is_terminal() { return _isatty(_fileno(stdout)) != 0; }

}  // namespace host

bool console_init() {
    // Standard output stays in the text mode the runtime starts it in: each
    // line feed reaches the console as CR LF, as a console program's should.
    // A closed reader of standard output raises no signal here.
    return true;
}

std::optional<OpenedFile> open_record(const char* path) {
    // Opening for reading and writing refuses read-only files as "r+b" does;
    // without FILE_FLAG_BACKUP_SEMANTICS a directory cannot be opened at all.
    Handle handle(CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (handle.get() == INVALID_HANDLE_VALUE) {
        handle.release();
        return std::nullopt;
    }
    std::optional<std::uint64_t> size = regular_file_size(handle.get());
    if (!size) {
        return std::nullopt;
    }
    std::FILE* stream = stream_from_handle(std::move(handle));
    if (stream == nullptr) {
        return std::nullopt;
    }
    OpenedFile opened;
    opened.file.reset(stream);
    opened.size = *size;
    return opened;
}

namespace {

std::int64_t ticks_of(const FILETIME& time) {
    return static_cast<std::int64_t>((std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime);
}

std::optional<FileStamp> stamp_of_handle(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info{};
    FILE_BASIC_INFO basic{};
    if (!GetFileInformationByHandle(handle, &info) ||
        !GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) {
        return std::nullopt;
    }
    FileStamp stamp;
    stamp.volume = info.dwVolumeSerialNumber;
    stamp.file = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    stamp.size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    stamp.modified = ticks_of(info.ftLastWriteTime);
    stamp.changed = basic.ChangeTime.QuadPart;
    return stamp;
}

}  // namespace

std::optional<FileStamp> stamp_of_open(const OpenedFile& opened) {
    auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(opened.file.get())));
    if (handle == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    return stamp_of_handle(handle);
}

std::optional<FileStamp> stamp_of_path(const char* path) {
    // Attributes alone need no access to the content, and every sharing mode
    // lets the file stay open elsewhere; FILE_FLAG_BACKUP_SEMANTICS lets a
    // directory answer too, so that one put in a file's place is told apart.
    Handle handle(CreateFileA(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (handle.get() == INVALID_HANDLE_VALUE) {
        handle.release();
        return std::nullopt;
    }
    return stamp_of_handle(handle.get());
}

std::optional<std::vector<std::string>> list_records(const std::string& search_pattern) {
    if (!search_directory(search_pattern)) {
        return std::nullopt;
    }
    WIN32_FIND_DATAA entry{};
    Search search(FindFirstFileA(search_pattern.c_str(), &entry));
    if (search.get() == INVALID_HANDLE_VALUE) {
        search.release();
        // A directory without any match is an empty listing; any other
        // failure means the listing cannot start.
        if (GetLastError() == ERROR_FILE_NOT_FOUND) {
            return std::vector<std::string>{};
        }
        return std::nullopt;
    }
    std::vector<std::string> names;
    // The search also matches generated 8.3 short names, so x.mgxz comes back
    // under its long name: only long names ending in ".mgx" are kept. A
    // failing FindNextFileA ends the listing as its end would.
    do {
        std::string_view name = entry.cFileName;
        if (ends_with_record_suffix(name)) {
            names.emplace_back(name);
        }
    } while (FindNextFileA(search.get(), &entry));
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<std::string> current_directory() {
    char buffer[DIRECTORY_BUFFER_SIZE];
    // The answer is the length without the zero byte when it fits, else the
    // size the buffer would need; 0 on failure.
    DWORD length = GetCurrentDirectoryA(DIRECTORY_BUFFER_SIZE, buffer);
    if (length == 0 || length >= DIRECTORY_BUFFER_SIZE) {
        return std::nullopt;
    }
    return std::string(buffer, length);
}

PathParts split_path(std::string_view path) { return testing::split_path_in_code_page(path, CP_ACP); }

// ---- Name comparison, and the count of existence tests for the tests.

namespace {

std::atomic<std::uint64_t> probe_calls{0};

void count_probe() { probe_calls.fetch_add(1, std::memory_order_relaxed); }

constexpr char NARROW_KEY = 'b';  // a key of the bytes as they stand
constexpr char WIDE_KEY = 'w';    // a key of uppercased UTF-16 units

}  // namespace

std::string name_key(std::string_view path) {
    // The file systems of this host (NTFS, FAT, exFAT) compare long names
    // through the system's uppercase table, one UTF-16 unit at a time; the
    // narrow name is read in the ANSI code page, as every "A" call reads it.
    // LCMapStringEx with LCMAP_UPPERCASE and without LCMAP_LINGUISTIC_CASING
    // uppercases by the file system's rules, so ASCII letters and the code
    // page's letters (e and its acute form in 1252, the full-width letters
    // of 932) each have one key for all their spellings.
    std::string narrow_key = NARROW_KEY + std::string(path);
    if (path.empty() || path.size() > static_cast<std::size_t>(INT_MAX / 2)) {
        return narrow_key;
    }
    const int size = static_cast<int>(path.size());
    const int wide_size = MultiByteToWideChar(CP_ACP, 0, path.data(), size, nullptr, 0);
    if (wide_size <= 0) {
        return narrow_key;
    }
    std::wstring wide(static_cast<std::size_t>(wide_size), L'\0');
    MultiByteToWideChar(CP_ACP, 0, path.data(), size, wide.data(), wide_size);
    std::wstring upper(wide.size(), L'\0');
    // Simple casing maps one unit to one unit, so the size stays the same.
    if (LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.data(), wide_size, upper.data(), wide_size,
                      nullptr, nullptr, 0) != wide_size) {
        return narrow_key;
    }
    std::string key(1 + upper.size() * sizeof(wchar_t), WIDE_KEY);
    std::memcpy(key.data() + 1, upper.data(), upper.size() * sizeof(wchar_t));
    return key;
}

// ---- End of name comparison.

Entry probe_entry(const char* path) {
    count_probe();
    // GetFileAttributesA takes the name as it stands: "?" and "*" are no
    // wildcards there, so no other entry can answer for this one. It reports
    // a link itself and does not follow it.
    if (GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES) {
        return Entry::present;
    }
    switch (GetLastError()) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return Entry::absent;
        case ERROR_FILENAME_EXCED_RANGE:
        case ERROR_BUFFER_OVERFLOW:
            return Entry::too_long;
        default:
            return Entry::unknown;
    }
}

void run_with_interrupts_held(const std::function<void()>& start) {
    // A rename here is one call (MoveFileExA), never half done: nothing
    // needs holding back.
    start();
}

bool rename_no_replace(const char* from, const char* to) {
    // Without MOVEFILE_REPLACE_EXISTING the move fails when `to` exists, and
    // without MOVEFILE_COPY_ALLOWED it never turns into a copy.
    return MoveFileExA(from, to, 0) != 0;
}

namespace testing {

std::uint64_t probe_entry_calls() { return probe_calls.load(std::memory_order_relaxed); }

PathParts split_path_in_code_page(std::string_view path, unsigned code_page) {
    PathParts parts;
    std::size_t start = 0;
    if (path.size() >= DRIVE_SIZE && path[1] == ':') {
        parts.drive.assign(path.substr(0, DRIVE_SIZE));
        start = DRIVE_SIZE;
    }
    // The byte after a lead byte of a double-byte character is its second
    // half, never a separator, whatever its value.
    std::size_t end = start;
    for (std::size_t i = start; i < path.size(); ++i) {
        if (IsDBCSLeadByteEx(code_page, static_cast<BYTE>(path[i]))) {
            ++i;
        } else if (is_separator(path[i])) {
            end = i + 1;
        }
    }
    parts.directory.assign(path.substr(start, end - start));
    return parts;
}

}  // namespace testing

}  // namespace platform
