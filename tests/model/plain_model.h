// The plain model of a directory run: one recorded game at a time, through
// the tool's own stages, with the free-name search that tests every
// candidate from the plain name upward, each by the no-replace rename to it,
// and remembers nothing. It is kept
// small enough to be checked by reading; the tool, whatever its workers and
// its name memory, must print and rename exactly as it does.
#pragma once

#include "platform/platform.h"

#include <string>

namespace model {

// What a directory run over `argument` (a directory part followed by "*",
// as `mgxrename 'dir/*'` takes it) prints after the banner, the renames done
// as it goes, through `host`. The console text is built here and never
// printed. One run at a time.
std::string run_directory(const std::string& argument, const platform::Operations& host = platform::host_operations());

// The text of one recorded game in a directory run, from its source path
// and "->" to what the stage that ends its processing prints, its rename
// done.
std::string run_record(const std::string& source_path);

}  // namespace model
