// The tool's run: the banner, the choice of mode, the directory walk, and
// the per-file pipeline.
#pragma once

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
inline constexpr char SEARCH_SUFFIX[] = "*.mgx";

// How the examination of one recorded game ended, and so what its line
// shows after "->".
enum class Outcome {
    corrupt,          // "corrupt file("
    no_player_table,  // nothing
    too_long,         // TOO_LONG_MESSAGE
    already_named,    // nothing: the target path is the source path
    rename,           // the free-name search and the rename follow
};

// What examining one recorded game hands on: a plain record, whole, with
// no reference into the buffers it was made from.
struct Examined {
    Outcome outcome = Outcome::corrupt;
    std::string target;                        // set for Outcome::rename
    std::optional<platform::FileStamp> stamp;  // the file as it was read; none when it was not
                                               // opened, or memory for it could not be had
};

// Everything of one recorded game that depends on nothing but its file:
// opens it, reads and inflates its header into `header` (lent by the
// caller; its array is allocated on first use and reused), scans the player
// table, composes the new name and builds the target path. Prints nothing
// and changes nothing on disk; safe on several threads at once, each with a
// HeaderBuffer of its own.
Examined examine_record(const std::string& source_path, HeaderBuffer& header);

// The part of a recorded game's processing that follows its examination,
// from the per-file line on: prints the source path and "->", then what the
// outcome prints, or searches the free name and renames (asking first when
// `ask` is set). `names`, when not null, is what the directory run has
// learnt about its directory's names; the free-name search and the rename
// use it and add to it. Runs on the one thread that writes the console.
void finish_record(const std::string& source_path, const Examined& examined, bool ask, NameMemory* names);

// Processes one recorded game from its per-file line to the end. Every
// outcome is final here; nothing is returned.
void process_record(const std::string& source_path, bool ask);

// As above, with the header inflated into `header`, which the caller lends
// for this file's processing; only the filled bytes of the present file are
// ever read from it. `names` as for finish_record.
void process_record(const std::string& source_path, bool ask, HeaderBuffer& header, NameMemory* names);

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
// the one whose line is printed (nullopt: choose_worker_count for this host).
// What reaches the console and the disk is the same for every worker count.
void process_directory(std::string_view argument, std::optional<unsigned> workers = std::nullopt);

// The whole run for the arguments that follow the program's name. Answers
// the exit status, 0.
int run_renamer(const std::vector<platform::Argument>& arguments);

// The same for a command line given as argv, each argument taken as it
// stands (the library's callers; the program itself asks the host for its
// arguments, see main.cpp).
int run_renamer(int argc, const char* const* argv);

}  // namespace mgx
