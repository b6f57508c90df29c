// Test seam of both hosts: how many existence tests the host has made.
// Nothing in the program itself calls it.
#pragma once

#include <cstdint>

namespace platform::testing {

// The number of calls of probe_entry since the process started.
std::uint64_t probe_entry_calls();

}  // namespace platform::testing
