// The tool's run: the banner, the choice of mode, the directory walk, and
// the per-file pipeline.
#pragma once

#include "header/read_header.h"
#include "header/records.h"
#include "platform/platform.h"
#include "rename/name_memory.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mgx {

inline constexpr char BANNER[] = "Tarvessa Game Records Renamer written by Orlentz\n\n";
inline constexpr char ARROW[] = "->";

// How the examination of one recorded game ended, and so what its line
// shows after "->".
enum class Outcome {
    corrupt,          // "corrupt file("
    no_player_table,  // nothing
    too_long,         // TOO_LONG_MESSAGE
    already_named,    // nothing: the target path is the source path
    rename,           // the free-name search and the rename follow
};

// How far a result examined ahead of its turn stands at that turn: one game
// at a time would read the file only then.
enum class Standing {
    by_path,        // decided by the source path alone: stands
    file_read,      // stands while the file reads as it did (`evidence`)
    unopened,       // the file could not be opened: examined again
    out_of_memory,  // memory for reading it could not be had: examined again
};

// What examining one recorded game hands on: a plain record, whole, with
// no reference into the buffers it was made from.
struct Examined {
    Outcome outcome = Outcome::corrupt;
    std::string target;  // set for Outcome::rename
    Standing standing = Standing::unopened;
    std::optional<ReadEvidence> evidence;  // set for Standing::file_read
};

// Everything of one recorded game that depends on nothing but its file:
// opens it, reads and inflates its header into `header` (lent by the
// caller; its array is allocated on first use and reused), scans the player
// table, composes the new name and builds the target path. Prints nothing
// and changes nothing on disk; safe on several threads at once, each with a
// HeaderBuffer of its own.
Examined examine_record(const std::string& source_path, HeaderBuffer& header);

// Writes a recorded game's line: the source path and "->", then concludes
// the game as its examination says (conclude_record). Runs on the one
// thread that writes the console; single-file mode and the directory walk
// both write each line through it.
void write_record_line(const std::string& source_path, const Examined& examined, bool ask, NameMemory& names);

// What follows "->": the message of an outcome that ends the processing
// ("corrupt file(", TOO_LONG_MESSAGE, or nothing), or for a game to be
// renamed the free-name search, the chosen name, the question when `ask`
// is set, and the rename (rename_record). `names` is what the run has
// learnt about the directory's names.
void conclude_record(const std::string& source_path, const Examined& examined, bool ask, NameMemory& names);

// Processes one recorded game from its examination to the end of its line,
// searching the free name with a memory of its own. Every outcome is final
// here; nothing is returned.
void process_record(const std::string& source_path, bool ask);

// Worker threads that examine recorded games ahead of the console. Over 300
// real-size recordings on 15 hardware threads, 12 workers ran the whole walk
// as fast as 8 or faster, and 15 no faster than 12, while each worker adds
// its own header pages to the resident memory.
inline constexpr unsigned WORKER_CAP = 12;

// The workers for a listing of `listed` entries on a host of
// `hardware_threads` (0 when unknown): the hardware threads up to
// WORKER_CAP, never more than the entries, at least 1.
unsigned choose_worker_count(std::size_t listed, unsigned hardware_threads);

// Directory mode for the argument: lists its "*.mgx" entries and processes
// each in listing order, with `workers` threads examining entries ahead of
// the one whose line is printed (nullopt: choose_worker_count for this host;
// 0: none, each entry examined at its turn). What reaches the console and
// the disk is what processing one game at a time gives, for every worker
// count: a result read ahead stands only if the file would read the same at
// its turn, and where memory runs short the walk goes on one at a time.
void process_directory(std::string_view argument, std::optional<unsigned> workers = std::nullopt);

// The whole run for the arguments that follow the program's name. Answers
// the exit status, 0.
int run_renamer(const std::vector<platform::Argument>& arguments);

// The same for a command line given as argv, each argument taken as it
// stands (the library's callers; the program itself asks the host for its
// arguments, see main.cpp).
int run_renamer(int argc, const char* const* argv);

}  // namespace mgx
