// What a directory run has learnt about the names of its directory, so that
// the free-name search of each game skips the names it already knows to be
// taken. Owned by the run and handed to each search and rename in turn; one
// thread uses it at a time. Single-file mode searches with a fresh one.
//
// The promise: a search that skips what the memory knows chooses the name
// that the plain search (testing every candidate from the plain name upward)
// would choose at that moment. It rests on two rules.
//
// 1. A name is known taken only as the bytes that a test found taken, or
//    that the run's own rename created. Those bytes named an entry then. A
//    test of that spelling would still find one, whatever the file system's
//    rules for letter case: a folding file system answers for more
//    spellings, never for fewer.
// 2. When the run's own rename takes a name from its entry, the name is
//    forgotten in every spelling that any file system might take for it.
//    File systems that ignore letter case or normalise Unicode (NTFS, FAT,
//    exFAT, APFS, HFS+, SMB shares) compare ASCII letters, ";" and "`"
//    (which Unicode normalisation can make of other characters) and every
//    character beyond ASCII loosely, but never the other ASCII bytes: the
//    digits, the brackets, ".", "_", "-", the separators. So every name that
//    a file system may take for the freed one has the same spelling key
//    (those other bytes alone, in order), and all of them are forgotten.
//    On a file system that tells letter case apart this forgets more than
//    was freed, which costs a test and changes no choice.
//
// So a number is skipped only when an entry was seen under that very
// spelling and no rename of this run can have freed it. Where another
// program removed it, the search chose as the plain one would have had the
// removal come just after the test that found it. Every candidate that is
// not skipped is tested as the plain search tests it; the limits of a
// candidate grow with its number, so a skipped one never hid an end of the
// search.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>

namespace mgx {

// Numbers known taken for one stem, 0 standing for the stem's own name
// (stem + ".mgx") and n for stem + "(n).mgx": disjoint, non-adjacent ranges,
// each from its first number to one past its last.
using TakenRanges = std::map<std::int32_t, std::int32_t>;

// A stem is a candidate path less its ".mgx" and its bracketed number, as
// its bytes stand. A stem is held only once a test of its own search has
// found one of its names taken, and dropped when nothing is known of it any
// more. A name whose stem itself ends in "(n)" is a candidate of two stems,
// and is kept under each that is held.
struct NameMemory {
    std::map<std::string, TakenRanges> stems;
    std::map<std::string, std::set<std::string>> stems_by_spelling;  // spelling key -> stems held
};

// The bytes of a name that no file system compares loosely (rule 2 above).
std::string spelling_key(std::string_view name);

// The lowest number from `from` on that is not known taken for the stem.
std::int32_t first_not_known_taken(const NameMemory& memory, const std::string& stem, std::int32_t from);

// A test of the search for `stem` found an entry under `path`, one of that
// stem's candidates: the stem is held from now on, and the name is known
// taken under each of its stems that is held.
void remember_found_taken(NameMemory& memory, const std::string& stem, const std::string& path);

// The run's own rename gave an entry the name `path`: known taken under each
// of its stems that is held, so that a folder of distinct names leaves
// nothing behind.
void remember_taken(NameMemory& memory, const std::string& path);

// The run's own rename took the name `path` away from its entry: forgotten
// in every spelling that a file system may take for it.
void forget_freed(NameMemory& memory, const std::string& path);

}  // namespace mgx
