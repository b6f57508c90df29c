// The thin layer between the renamer and its host: console, file access,
// directory listing, current directory, path splitting and renaming.
// One implementation per host (posix.cpp, windows.cpp), chosen by the build.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The separator appended after the current directory when an argument
// begins with "*".
extern const char DIRECTORY_SEPARATOR;

// Prepares the console for a run, before anything is written or opened:
// each standard stream that the process was started without (POSIX: a
// closed descriptor 0, 1 or 2) is opened on the null device, so that no
// recording opened later can take its place and receive console text; a
// closed reader of standard output raises no signal. Answers false when a
// missing stream cannot be replaced, and the run must then touch nothing.
bool console_init();

// Writes a path to standard output as console_write does, except that on a
// terminal its control bytes (0x01 to 0x1F and 0x7F) are shown as "?", so
// that a name cannot send control sequences to the terminal. Output to a
// file or a pipe keeps every byte.
void console_write_path(std::string_view path);

// One argument of the command line as a narrow string in the names' own
// encoding. `exact` is false when the host holds the argument in another
// encoding and it does not convert byte for byte: `text` then only shows
// it, with "?" for what has no equivalent, and must never name a file.
struct Argument {
    std::string text;
    bool exact = true;
};

// The arguments after the program's name. POSIX takes them from argv as
// they stand; Windows takes them from the process's wide command line,
// split as the C runtime splits it, and ignores argv.
std::vector<Argument> program_arguments(int argc, const char* const* argv);

// Writes the text to standard output. A file or a pipe gets its bytes as
// they stand, except that on Windows each line feed goes out as CR LF (the
// runtime's text mode). A Windows console gets the characters that the
// bytes spell in the system code page, line feeds as CR LF, so that it
// shows each name as it is spelt whatever its own code page; a text that
// does not convert exactly goes to it as bytes. A failed write is dropped:
// the console is the only report, and it has no report of its own.
void console_write(std::string_view text);

// Flushes standard output; called before every read of standard input.
void console_flush();

// The standard input stream that answers are read from.
std::FILE* console_input();

struct FileCloser {
    void operator()(std::FILE* file) const noexcept;
};
using File = std::unique_ptr<std::FILE, FileCloser>;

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

// An opened recorded game, its size and its stamp as one look at the open
// file gave them, before anything was read: a change made after the look
// shows in a later stamp, and the size always belongs to the stamp.
struct OpenedFile {
    File file;
    std::uint64_t size = 0;          // bytes in the file when it was opened
    std::optional<FileStamp> stamp;  // none when the host gives none
};

// Opens an existing regular file for reading and writing without text
// translation ("r+b"). Anything that is not a regular file (directory,
// FIFO, device, socket) is refused like a missing file, and is never
// opened: the kind of the entry is checked first, and the opened file is
// checked to be that same entry.
std::optional<OpenedFile> open_record(const char* path);

// The present moment of the clock that stamps' times are read against, in
// their units.
std::int64_t stamp_clock_now();

// Whether a change made to a file after `moment` (stamp_clock_now) could
// leave its stamp as `stamp`: true while a time of the stamp lies less than
// three seconds before `moment`, or after it. File systems keep their times
// in ticks of their own, up to two seconds (FAT; one second on HFS+ and on
// ext4 with small inodes), and a change within the tick of the last one
// keeps the time it had.
bool stamp_may_hide_change(const FileStamp& stamp, std::int64_t moment);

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

// Whether the byte opens a two-byte character of the host's code page for
// names (the system code page on Windows). Always false on POSIX.
bool is_lead_byte(char byte);

// Whether the two bytes together form one valid character of that code
// page; false whenever `lead` is no lead byte.
bool is_double_byte_character(char lead, char trail);

// Bytes that the host's file names refuse beyond those refused everywhere
// ("*/<>?|\:" and the control bytes): the double quote on Windows, none
// on POSIX.
std::string_view refused_name_bytes();

// The superscript digits 1, 2 and 3 as the host's code page for names spells
// them, each as it stands in a name; those the code page lacks are left out.
// Windows reads "COM" or "LPT" followed by one of them as a device.
std::vector<std::string> superscript_digits();

// Splits a path into its drive and directory, keeping the separators as
// written. The base name and extension are dropped.
PathParts split_path(std::string_view path);

// What a test of one name found.
enum class Entry {
    absent,    // the host answered that no entry bears the name
    present,   // an entry bears it: a file, a directory, or a link
    too_long,  // the host answered that the name is too long to test
    unknown,   // the test failed for any other reason
};

// Tests whether an entry of exactly this name exists; a link is not
// followed, and the name is never a pattern. Only an answer of "no such
// entry" (none of that name, or a directory on the way missing) is absent.
Entry probe_entry(const char* path);

// Runs `start` with the interrupts that end a run (POSIX: SIGINT, SIGTERM,
// SIGHUP and SIGQUIT) held back in the calling thread, then restores its
// mask. Threads that `start` creates keep them held back for good, so that
// such a signal always reaches the thread that renames, which holds it back
// while a rename is half done.
void run_with_interrupts_held(const std::function<void()>& start);

// Gives the entry at `from` the name `to` in the same directory, never
// replacing an entry that exists under `to`, even one created a moment
// before. Answers whether the rename happened.
bool rename_no_replace(const char* from, const char* to);

}  // namespace platform
