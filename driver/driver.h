// The tool's run: the banner, the choice of mode, and each mode's way
// through the stages for every recorded game it takes.
#pragma once

#include "driver/examine.h"
#include "platform/platform.h"
#include "rename/name_memory.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mgx {

// One recorded game's line and rename from its examination on, in either
// mode: the source path and "->", then what the examination ends with where
// the game is not to be renamed; else, with `ask` set (single-file mode),
// the free name found by testing each candidate, "Rename?" and the answer,
// and after a yes the rename; with it clear (directory mode), the search
// that renames as it tries, and the chosen name. The rename and the rest of
// its line are made with the interrupts held back, and `names` learns what
// the searches and the rename did. Answers the path that the rename gave
// the game; none where nothing was renamed. No allocation failure leaves it
// as an exception: a search that cannot have its memory is "rename failed",
// which can only be before its rename.
std::optional<std::string> process_record(const std::string& source_path, const Examined& examined, NameMemory& names,
                                          bool ask, const Services& services);

// Single-file mode: the recorded game at `source_path` examined and
// processed, asking before the rename, with a name memory of its own. A
// game whose examination cannot have its memory is corrupt.
void process_one_file(const std::string& source_path, const Services& services = {});

// The fewest and the most worker threads a directory run starts (where the
// listing has that many games); see bench/README.md for the measurements
// behind them.
inline constexpr unsigned WORKER_FLOOR = 8;
inline constexpr unsigned WORKER_CAP = 16;

// The workers for a listing of `listed` entries on a host of
// `hardware_threads` (0 when unknown): one per hardware thread, at least
// WORKER_FLOOR, so that reads waiting on a network overlap however few the
// threads, at most WORKER_CAP, never more than the entries, at least 1.
unsigned choose_worker_count(std::size_t listed, unsigned hardware_threads);

// Directory mode for the argument: lists the recorded games of its
// directory and processes each in listing order, with `workers` threads
// examining games ahead of the one whose line is written (nullopt:
// choose_worker_count for this host; 0: none, each game examined at its
// turn). What reaches the console and the disk is what processing one game
// at a time gives, for every worker count (see read_ahead.h). No allocation
// failure leaves it as an exception: a game that cannot have its memory is
// short of it (examine.h), or "rename failed" before its rename where its
// search cannot; one before the first game's turn (the listing, the walk's
// tables) leaves the run nothing to do, as a folder that cannot be listed.
void process_directory(std::string_view argument, std::optional<unsigned> workers = std::nullopt,
                       const Services& services = {});

// The whole run for the arguments that follow the program's name. Answers
// the exit status, 0. A run whose output's reader goes away does not come
// back: the host ends the process at the write that finds it gone, after
// the rename of the game whose line it was (platform::console_init).
int run_renamer(const std::vector<platform::Argument>& arguments, const Services& services = {});

// The same for a command line given as argv, each argument taken as it
// stands (the library's callers; the program itself asks the host for its
// arguments, see main.cpp).
int run_renamer(int argc, const char* const* argv, const Services& services = {});

}  // namespace mgx
