// What the shared console code needs from each host: whether standard
// output is a terminal. Used inside the platform layer only.
#pragma once

namespace platform::host {

// Whether standard output is a terminal (a console on Windows). Asked once,
// when the console is prepared.
bool standard_output_is_terminal();

}  // namespace platform::host
