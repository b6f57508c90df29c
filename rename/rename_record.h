// Finding a free name and renaming: the only stage that changes anything on
// disk. It prints nothing and reads nothing; the driver writes the line.
#pragma once

#include "platform/platform.h"
#include "rename/name_memory.h"

#include <optional>
#include <string>
#include <utility>

namespace mgx {

// How the free-name search ended.
enum class SearchEnd {
    found,       // `chosen` is free: no entry bore it when it was tested
    too_long,    // the next candidate passes a limit, or the host finds it too long
    untestable,  // a candidate could not be tested
};

struct FreeName {
    SearchEnd end = SearchEnd::untestable;
    std::string chosen;  // set when found

    friend bool operator==(const FreeName&, const FreeName&) = default;
};

// A search that found `chosen` free.
inline FreeName found_name(std::string chosen) { return FreeName{SearchEnd::found, std::move(chosen)}; }

// The target path when no entry bears it, else the target with the first
// free number in brackets before its ".mgx": (1), (2), ... Every candidate
// that `memory` knows to be taken is skipped, every other one is tested with
// `host`, and what the tests find taken is remembered; the choice is the one
// of the search that tests every candidate (see name_memory.h). Only a test
// that answers "no such entry" makes a name free. The search ends too_long
// at a candidate whose path passes TARGET_PATH_LIMIT bytes, whose own name
// passes NAME_LIMIT bytes, or that the host finds too long, and untestable
// at a candidate whose test fails otherwise.
FreeName find_free_name(const std::string& target_path, NameMemory& memory,
                        const platform::Operations& host = platform::host_operations());

// Gives the recorded game at `source_path` the name `chosen`, never
// replacing an entry, and tells `memory` what the rename did: where it
// happened, the name created and the name freed, with `entry`, the identity
// of the source's entry (none: a link, or not known); where it did not,
// nothing.
platform::RenameEnd rename_record(const std::string& source_path, const std::string& chosen,
                                  const std::optional<platform::FileIdentity>& entry, NameMemory& memory,
                                  const platform::Operations& host = platform::host_operations());

// How a search that renames as it tests ended.
struct RenamedTo {
    FreeName name;                                             // found: the name tested free and renamed to
    platform::RenameEnd rename = platform::RenameEnd::failed;  // for a name found
};

// The free-name search of find_free_name and the rename in one, as directory
// mode makes them: each candidate that `memory` does not know to be taken is
// tested by the no-replace rename to it, which renames where the name is
// free and fails where an entry bears it. A candidate that the rename finds
// taken is then tested as find_free_name tests it, to learn its entry, and
// the search goes on, as it does where that test finds no entry there (an
// entry holds the name under a spelling the test does not see, as a FAT
// long name may hold its short name); where the rename fails otherwise,
// that test tells what find_free_name would have found: a free name whose
// rename failed, a taken one, or an end. `memory` learns what each rename
// and test did.
RenamedTo rename_to_free_name(const std::string& source_path, const std::string& target_path,
                              const std::optional<platform::FileIdentity>& entry, NameMemory& memory,
                              const platform::Operations& host = platform::host_operations());

}  // namespace mgx
