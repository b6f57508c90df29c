// Finding a free name and renaming: the only stage that changes anything on
// disk. It prints nothing and reads nothing; the driver writes the line.
#pragma once

#include "platform/platform.h"
#include "rename/name_memory.h"

#include <functional>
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

// What trying one candidate of a search found: the name free (and, for a
// trial that renames, the game renamed to it), the name taken by an entry
// (its identity where the host gave one), or an end of the search.
struct Trial {
    enum class Kind { free, taken, end };
    Kind kind = Kind::end;
    std::optional<platform::FileIdentity> entry;  // for taken
    SearchEnd end = SearchEnd::untestable;        // for end
};

// How a search tries each candidate that it does not skip.
using TryCandidate = std::function<Trial(const std::string& candidate)>;

// The free-name search: the target path when it is free, else the target
// with the first free number in brackets before its ".mgx": (1), (2), ...
// Every candidate that `memory` knows to be taken is skipped, every other
// one is tried with `try_candidate`, and the entries that the trials find
// taken are remembered; the choice is the one of the search that tries
// every candidate (see name_memory.h). The search ends too_long at a
// candidate whose path passes TARGET_PATH_LIMIT bytes or whose own name
// passes NAME_LIMIT bytes, and where a trial ends it.
FreeName search_free_name(const std::string& target_path, NameMemory& memory, const TryCandidate& try_candidate);

// The search of single-file mode, each candidate tested with `host`'s
// existence test: only a test that answers "no such entry" makes a name
// free, one that finds the name too long ends the search too_long, and one
// that fails otherwise ends it untestable.
FreeName find_free_name(const std::string& target_path, NameMemory& memory, const platform::Operations& host);

// Gives the recorded game at `source_path` the name `chosen`, never
// replacing an entry, and tells `memory` what a rename that happened did
// (NameMemory::renamed), with `entry`, the identity of the source's entry
// (none: a link, or not known).
platform::RenameEnd rename_record(const std::string& source_path, const std::string& chosen,
                                  const std::optional<platform::FileIdentity>& entry, NameMemory& memory,
                                  const platform::Operations& host);

// How a search that renames as it tries ended.
struct RenamedTo {
    FreeName name;                                             // found: the name tried free and renamed to
    platform::RenameEnd rename = platform::RenameEnd::failed;  // for a name found
};

// The search of directory mode, each candidate tried by the no-replace
// rename to it, which renames where the name is free and fails where an
// entry bears it. A candidate that the rename finds taken is then tested
// as find_free_name tests it, to learn its entry; where the test finds no
// entry under the name, a spelling of the name that the test cannot see
// holds it (a short name on a FAT file system, say), and it is taken all
// the same. Where the rename fails otherwise, that test tells what
// find_free_name would have found: a free name whose rename failed, a taken
// one, or an end. `memory` learns what the renames and the tests did.
RenamedTo rename_to_free_name(const std::string& source_path, const std::string& target_path,
                              const std::optional<platform::FileIdentity>& entry, NameMemory& memory,
                              const platform::Operations& host);

}  // namespace mgx
