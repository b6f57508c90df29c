// The tool's run: the banner, the choice of mode, the directory walk, and
// the per-file pipeline.
#pragma once

#include "header/records.h"
#include "rename/name_memory.h"

#include <string>

namespace mgx {

inline constexpr char BANNER[] = "Tarvessa Game Records Renamer written by Orlentz\n\n";
inline constexpr char ARROW[] = "->";
inline constexpr char SEARCH_SUFFIX[] = "*.mgx";

// Processes one recorded game from its per-file line to the end: reads and
// inflates its header, scans the player table, composes the new name and,
// when it differs from the present one, renames (asking first when `ask`
// is set). Every outcome is final here; nothing is returned.
void process_record(const std::string& source_path, bool ask);

// As above, with the header inflated into `header`, which the caller lends
// for this file's processing. Directory mode lends one to each of its files
// in turn, so that its 10 MB array is allocated, and its pages touched,
// once per run rather than once per file; only the filled bytes of the
// present file are ever read from it. `names`, when not null, is what the
// directory run has learnt about its directory's names; the free-name
// search and the rename use it and add to it.
void process_record(const std::string& source_path, bool ask, HeaderBuffer& header, NameMemory* names);

// The whole run for the given command line. Answers the exit status, 0.
int run_renamer(int argc, const char* const* argv);

}  // namespace mgx
