// The thin layer between the renamer and its host: console, file access,
// directory listing, current directory, path splitting and renaming.
// One implementation per host (posix.cpp, windows.cpp), chosen by the build.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The separator appended after the current directory when an argument
// begins with "*".
extern const char DIRECTORY_SEPARATOR;

// Prepares the console for a run (no signal on a closed pipe). Called once
// by the driver before the banner.
void console_init();

// Writes the bytes to standard output as they stand, except that a Windows
// console, in text mode, ends each line with CR LF. A failed write is
// dropped: the console is the only report, and it has no report of its own.
void console_write(std::string_view text);

// Flushes standard output; called before every read of standard input.
void console_flush();

// The standard input stream that answers are read from.
std::FILE* console_input();

struct FileCloser {
    void operator()(std::FILE* file) const noexcept;
};
using File = std::unique_ptr<std::FILE, FileCloser>;

struct OpenedFile {
    File file;
    std::uint64_t size = 0;  // bytes in the file when it was opened
};

// Opens an existing regular file for reading and writing without text
// translation ("r+b"), without blocking. Anything that is not a regular
// file (directory, FIFO, device, socket) is refused like a missing file.
std::optional<OpenedFile> open_record(const char* path);

// What tells one state of a file from another: the file itself (its volume
// and its number there), its size and the times of its last change of
// content and of status. Two equal stamps of one path, taken at two
// moments, mean that nothing was seen to change it in between.
struct FileStamp {
    std::uint64_t volume = 0;
    std::uint64_t file = 0;
    std::uint64_t size = 0;
    std::int64_t modified = 0;
    std::int64_t changed = 0;
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// The stamp of an opened recorded game; no result when the host gives none.
std::optional<FileStamp> stamp_of_open(const OpenedFile& opened);

// The stamp of the entry that `path` names, links followed as open_record
// follows them; no result when there is no such entry or it cannot be
// looked at.
std::optional<FileStamp> stamp_of_path(const char* path);

// Lists the entries of one directory whose names match the search pattern,
// which is always a directory prefix followed by "*.mgx". The listing is
// taken whole before the first entry is handed out, so entries renamed
// while it is walked never come back. No result when it cannot start.
std::optional<std::vector<std::string>> list_records(const std::string& search_pattern);

// The process's current directory when it fits the 256-byte directory
// buffer (at most 255 bytes); no result otherwise.
std::optional<std::string> current_directory();

struct PathParts {
    std::string drive;      // a letter and ":" where the host has drives, else empty
    std::string directory;  // up to and including the last separator, else empty
};

// Splits a path into its drive and directory, keeping the separators as
// written. The base name and extension are dropped.
PathParts split_path(std::string_view path);

// Answers whether an entry of exactly this name exists (a file, a
// directory, or a link, which is not followed). The name is never a pattern.
bool entry_exists(const char* path);

// Gives the entry at `from` the name `to` in the same directory, never
// replacing an entry that exists under `to`, even one created a moment
// before. Answers whether the rename happened.
bool rename_no_replace(const char* from, const char* to);

}  // namespace platform
