// What the shared console code needs from each host. Used inside the
// platform layer only.
#pragma once

#include <string_view>

namespace platform::host {

// Whether standard output is a terminal (a console on Windows). The host
// settles it once per run, the first time standard output is asked about or
// written to, which is after console_init.
bool standard_output_is_terminal();

// Writes the text to standard output as this host shows text: POSIX as its
// bytes; Windows as characters to a console, as bytes to a file or a pipe.
// A failed write is dropped.
void write_standard_output(std::string_view text);

}  // namespace platform::host
