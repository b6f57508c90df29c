// Test seams of the POSIX host, for the tests of the no-replace rename.
// Nothing in the program itself calls them.
#pragma once

#include <cstdint>

namespace platform::testing {

// Makes the native no-replace rename answer "unsupported", as file systems
// that lack it do, so that the hard-link path runs instead.
void force_native_rename_unsupported(bool forced);

// Calls `hook` with the chosen name right before each rename, so that a test
// can make the name appear between the existence test and the rename.
// nullptr removes it.
void set_before_rename_hook(void (*hook)(const char* to));

// Calls `hook` with the path right before each recorded game is opened, on
// whichever thread opens it, so that a test can make a file slow to read.
// Set it only while no walk runs. nullptr removes it.
void set_before_open_hook(void (*hook)(const char* path));

// Makes every stamp keep its times in whole ticks of `tick` nanoseconds
// (0: as the file system gives them), as a file system of that timestamp
// tick keeps them, so that a test can change a file within one tick.
void set_stamp_tick(std::int64_t tick);

// Sets the clock that stamps are read against `ahead` nanoseconds ahead of
// the real one (0: the real one), so that a test can have files look as if
// they were changed long before their reading.
void set_stamp_clock_ahead(std::int64_t ahead);

// Calls `hook` in the hard-link path after the link and before the unlink,
// while the file has both names. nullptr removes it.
void set_between_link_and_unlink_hook(void (*hook)());

}  // namespace platform::testing
