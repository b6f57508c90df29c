// What a directory run has learnt about the names of its directory, so that
// the free-name search of each game skips the names it already knows to be
// taken. Owned by the run and handed to each search and rename in turn; one
// thread uses it at a time.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace mgx {

// Numbers known taken for one stem, 0 standing for the stem's own name
// (stem + ".mgx") and n for stem + "(n).mgx": disjoint, non-adjacent ranges,
// each from its first number to one past its last.
using TakenRanges = std::map<std::int32_t, std::int32_t>;

// Keyed by the host's key (platform::name_key) of each stem: a candidate
// path less its ".mgx" and its bracketed number. A stem is held only once a
// test of its own search has found one of its names taken, and dropped when
// nothing is known of it any more. A name whose stem itself ends in "(n)" is
// a candidate of two stems, and is kept under each that is held. Each name known taken was found so by a test, or
// created by the run's own rename, and no rename of the run has freed it since.
struct NameMemory {
    std::map<std::string, TakenRanges> stems;
};

// The lowest number from `from` on that is not known taken for the stem.
std::int32_t first_not_known_taken(const NameMemory& memory, const std::string& stem_key, std::int32_t from);

// A test of the search for the stem keyed `stem_key` found an entry under
// `path`, one of that stem's candidates: the stem is held from now on, and
// the name is kept under each of its stems that is held.
void remember_tested_taken(NameMemory& memory, const std::string& stem_key, const std::string& path);

// The run's own rename gave an entry the name `path`. Kept only for stems
// already held, so that a folder of distinct names leaves nothing behind.
void remember_created(NameMemory& memory, const std::string& path);

// The run's own rename took the name `path` away from its entry.
void forget_freed(NameMemory& memory, const std::string& path);

}  // namespace mgx
