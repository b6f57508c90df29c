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
// recording opened later can take its place and receive console text, and
// the run then writes to nothing and goes on. A standard output whose
// reader goes away (a pipe closed at its other end) ends the process at the
// write or flush that finds it gone, as such a pipe ends a plain program:
// POSIX by SIGPIPE itself, which console_init lets through with its default
// action; Windows, which raises no signal, with exit status 141. Answers
// false when a missing stream cannot be replaced, and the run must then
// touch nothing.
bool console_init();

// The bytes that a terminal takes for commands rather than text: 0x01 to
// 0x1F and 0x7F. No file name that the tool gives holds one, and no path is
// shown to a terminal with one.
inline bool is_control_byte(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte >= 0x01 && byte <= 0x1F) || byte == 0x7F;
}

// Writes a path to standard output as console_write does, except that on a
// terminal its control characters (those of is_control_byte, and U+0080 to
// U+009F as the names' character set spells them) and each byte that
// begins no character of that set are shown as "?", so that a name cannot
// send control sequences to the terminal. Output to a file or a pipe keeps
// every byte.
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
// does not convert exactly goes to it as bytes. A failed write is dropped
// (the console is the only report, and it has no report of its own), one
// that cannot have the memory it asks for too, except one that finds the
// reader gone, which ends the run (console_init).
void console_write(std::string_view text);

// Flushes standard output; called at the end of every game's line and
// before every read of standard input. A flush that finds the reader gone
// ends the run (console_init).
void console_flush();

// The standard input stream that answers are read from.
std::FILE* console_input();

struct FileCloser {
    void operator()(std::FILE* file) const noexcept;
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// What tells one file of a volume from another: the volume and the file's
// number there. Two names with the same identity name one file.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t file = 0;
    friend auto operator<=>(const FileIdentity&, const FileIdentity&) = default;
};

// How a recorded game is opened: by the reading ahead of its turn, which only
// reads and leaves every other program's hold on the file alone, or by the
// reading at its turn, for reading and writing as one game at a time opens
// a recording ("r+b"), which a read-only file refuses and which waits, as
// a plain open does, for another program's lease to be given back.
enum class Access { read_ahead, read_write };

// How an opened recorded game is read: from its start, in order, as the
// host's own do it through the file's stream (host_file_reads); a test hands
// out files with reads of its own, to fail or cut them.
struct FileReads {
    // Back to the file's first byte; false when the host cannot.
    std::function<bool(std::FILE* file)> rewind;
    // Up to `size` bytes from where the file stands into `into`: fewer at its
    // end, or where the read failed.
    std::function<std::size_t(std::FILE* file, std::uint8_t* into, std::size_t size)> read;
    // Tells the host that the `size` bytes from `offset` on are about to be
    // read, so that it may ask the file system for all of them at once
    // rather than a read at a time (a share over a network answers each
    // request after a trip); a hint, which changes nothing that is read.
    std::function<void(std::FILE* file, std::uint64_t offset, std::uint64_t size)> will_read;
};

const FileReads& host_file_reads();

// An opened recorded game, and what one look at the open file gave, before
// anything was read.
struct OpenedFile {
    File file;
    const FileReads* reads = &host_file_reads();
    std::uint64_t size = 0;                // bytes in the file when it was opened
    std::optional<FileIdentity> identity;  // of the file opened; none when the host gives none
    bool through_link = false;             // the path's own entry is a link to the file opened
};

// The reads of `opened` (FileReads).
inline bool rewind_record(const OpenedFile& opened) { return opened.reads->rewind(opened.file.get()); }
inline std::size_t read_record(const OpenedFile& opened, std::uint8_t* into, std::size_t size) {
    return opened.reads->read(opened.file.get(), into, size);
}
inline void advise_record_read(const OpenedFile& opened, std::uint64_t offset, std::uint64_t size) {
    if (opened.reads->will_read) {
        opened.reads->will_read(opened.file.get(), offset, size);
    }
}

// Why an open of a recorded game failed: the file refused it (missing, not a
// regular file, not to be opened so, held by another program), or the host
// lacked a resource that the open needs (descriptors, handles, memory),
// which another moment may have.
enum class OpenFailure { refused, short_of_resources };

struct PathParts {
    std::string drive;      // a letter and ":" where the host has drives, else empty
    std::string directory;  // up to and including the last separator, else empty
};

// Whether the byte opens a two-byte character of the host's names (the
// system code page on Windows). Always false on POSIX, whose names are in
// the locale's character set (UTF-8, as a rule), where the bytes of a
// character never look like ASCII.
bool is_lead_byte(char byte);

// The players' names are bytes in the code page of the machine that
// recorded the game. The host reads them in the code page that Windows
// takes for this machine: the system code page on Windows; on POSIX the
// one that Windows would take for the locale of the process, as set at the
// start from LC_ALL, LC_CTYPE and LANG (936 for zh_CN, 932 for ja_JP, 949
// for ko_KR, 1251 for ru_RU, 1252 for the C locale and most others). The
// name rule of that code page follows.

// Whether the byte opens a two-byte character of that code page.
bool is_code_page_lead_byte(char byte);

// Whether the two bytes together form one valid character of that code
// page; false whenever `lead` is no lead byte.
bool is_double_byte_character(char lead, char trail);

// Bytes that names in that code page may not hold beyond those refused
// everywhere ("*/<>?|\:" and the control bytes): the double quote, which
// Windows refuses in a name, on every host alike.
std::string_view refused_name_bytes();

// The superscript digits 1, 2 and 3 as that code page spells them, each as
// it stands in a name; those the code page lacks are left out. Windows
// reads "COM" or "LPT" followed by one of them as a device.
std::vector<std::string> superscript_digits();

// A name composed of bytes of that code page as the host's names spell
// it: on Windows the same bytes (the file system's wide names are made of
// them at each call); on POSIX the same characters in the locale's
// character set, each byte read as Windows reads it. No result when a byte
// is no character of the code page, or the character set has no form for
// a character (the C locale's has none beyond ASCII): Windows cannot name
// a file so either.
std::optional<std::string> host_name_of(std::string_view name);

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

struct Probe {
    Entry entry = Entry::unknown;
    std::optional<FileIdentity> identity;  // of the entry found present (a link's own); none if unknown
    bool link = false;                     // the entry found present is a link (a reparse point on Windows)
};

// Runs `start` with the interrupts that end a run (POSIX: SIGINT, SIGTERM,
// SIGHUP and SIGQUIT) held back in the calling thread, then restores its
// mask. Threads that `start` creates keep them held back for good, so that
// such a signal always reaches the thread that renames, which holds it back
// while a rename is half done.
void run_with_interrupts_held(const std::function<void()>& start);

// A thread of the program's, joined when its value goes; see start_thread.
struct RunningThread;
struct ThreadJoiner {
    void operator()(RunningThread* thread) const noexcept;
};
using Thread = std::unique_ptr<RunningThread, ThreadJoiner>;

// Starts a thread that runs `run(context)`, with a stack of the size that
// the host gives its threads by default (POSIX: the limit on the stack's
// size), which goes back to the system when the thread is joined: Linux's C
// library (glibc) keeps the stacks of threads that have ended, up to 40 MB
// of them, for threads to come, and a run short of memory that stops its
// threads starts no more; there the stack is the program's own, mapped here
// and unmapped at the join. Other hosts give a thread's stack back when it
// ends. Empty where the host cannot start a thread (no memory for it, no
// more threads); nothing here throws. The thread starts with the signal
// mask of the thread that starts it.
Thread start_thread(void (*run)(void* context), void* context);

// How a rename that never replaces an entry ended.
enum class RenameEnd {
    renamed,        // the entry has its new name, and the old one is free
    target_exists,  // an entry bears the new name (perhaps the same one under
                    // another spelling): nothing changed
    failed,         // any other failure: nothing is known about either name
};

// A watch on one directory for what happens to its entries, by the run or
// by any other program of this machine: entries that leave it (removed, or
// renamed away), and entries that come (created, renamed to), are written
// or have their attributes changed. Hosts and file systems that give no
// such watch give none.
struct DirectoryWatch;
struct WatchCloser {
    void operator()(DirectoryWatch* watch) const noexcept;
};
using Watch = std::unique_ptr<DirectoryWatch, WatchCloser>;

// What happened since the last call (or since the watch began), each entry
// as a path of the directory prefix followed by its name, in order.
// `complete` is false when the host lost some of it (its queue overflowed,
// a name did not convert): then any entry may have left or changed. `lost`
// says that the watch is over, the directory itself having been removed,
// moved or unmounted: it reports nothing more.
struct DirectoryChanges {
    std::vector<std::string> departed;  // entries that left
    std::vector<std::string> changed;   // entries that came, were written, or had their attributes changed
    bool complete = true;
    bool lost = false;
};

// The operations of the host that the renamer's pipeline calls, as one
// record, and the only way to them: the run gets the host's own
// (host_operations), and a test passes a record of its own that wraps them,
// to slow, count or fail calls, so that the program carries no switch of a
// test's. Each may be called from any thread; open_record from several at
// once.
struct Operations {
    // Opens an existing regular file as `access` says, without text
    // translation. Anything that is not a regular file (directory, FIFO,
    // device, socket) is refused like a missing file, and is never opened: the
    // kind of the entry is checked first, and the opened file is checked to be
    // that same entry. A link is followed, and said to be one. An open for
    // reading and writing of a file under another program's lease (Linux) waits
    // as a plain open waits, whether /proc is mounted or not: until the holder
    // gives the lease back, or the kernel takes it away (ten minutes at the
    // most); another entry put in the file's place meanwhile is refused, never
    // opened. An open for reading ahead never waits. Where it fails, `failure`
    // (when given) is told why.
    std::function<std::optional<OpenedFile>(const char* path, Access access, OpenFailure* failure)> open_record;

    // Tests whether an entry of exactly this name exists; a link is not
    // followed, and the name is never a pattern. Only an answer of "no such
    // entry" (none of that name, or a directory on the way missing) is absent.
    std::function<Probe(const char* path)> probe_entry;

    // Gives the entry at `from` the name `to` in the same directory, never
    // replacing an entry that exists under `to`, even one created a moment
    // before, and never giving it a name that it bears already in any spelling
    // (its own, another letter case, a short name): such a name is taken.
    std::function<RenameEnd(const char* from, const char* to)> rename_no_replace;

    // Starts a watch on the directory of `directory_prefix` (a directory part
    // as a source path begins with it: empty, or ending in a separator). None
    // when the host cannot watch it.
    std::function<Watch(const std::string& directory_prefix)> watch_directory;

    // What happened since the last call (or since the watch began): see
    // DirectoryChanges.
    std::function<DirectoryChanges(DirectoryWatch& watch)> take_changes;

    // The identity of the directory of `directory_prefix` (as for a watch), a
    // link to it followed; none when the host cannot tell it.
    std::function<std::optional<FileIdentity>(const std::string& directory_prefix)> directory_identity;

    // The names of every entry of the directory of `directory_prefix` (a
    // directory part as a source path begins with it: empty for the current
    // directory, or ending in a separator), "." and ".." left out, in the host's
    // order (POSIX: by their bytes). A name that the host cannot spell exactly
    // in the names' encoding is left out: no narrow stand-in names it. The
    // listing is taken whole, so entries renamed while it is walked never come
    // back. No result when it cannot start.
    std::function<std::optional<std::vector<std::string>>(const std::string& directory_prefix)> list_directory;

    // The process's current directory, whatever its length; no result when the
    // host cannot give it (or, on Windows, spell it exactly).
    std::function<std::optional<std::string>()> current_directory;
};

// The host's own operations.
const Operations& host_operations();

}  // namespace platform
