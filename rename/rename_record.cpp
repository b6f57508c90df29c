#include "rename/rename_record.h"

#include "rename/limits.h"
#include "rename/record_name.h"

namespace mgx {

namespace {

// The length of the last component of a path: what follows its drive and
// directory.
std::size_t own_name_length(const std::string& path) {
    platform::PathParts parts = platform::split_path(path);
    return path.size() - parts.drive.size() - parts.directory.size();
}

// The search's verdict on one candidate: free, taken (nullopt, with the
// entry found), or an end. The name is tested as it stands, never as a
// pattern.
std::optional<FreeName> test_candidate(const std::string& candidate, const platform::Operations& host,
                                       std::optional<platform::FileIdentity>& found) {
    if (candidate.size() > TARGET_PATH_LIMIT || own_name_length(candidate) > NAME_LIMIT) {
        return FreeName{SearchEnd::too_long, {}};
    }
    const platform::Probe probe = host.probe_entry(candidate.c_str());
    switch (probe.entry) {
        case platform::Entry::absent:
            return found_name(candidate);
        case platform::Entry::present:
            found = probe.identity;
            return std::nullopt;
        case platform::Entry::too_long:
            return FreeName{SearchEnd::too_long, {}};
        case platform::Entry::unknown:
            break;
    }
    return FreeName{SearchEnd::untestable, {}};
}

}  // namespace

FreeName find_free_name(const std::string& target_path, NameMemory& memory, const platform::Operations& host) {
    memory.catch_up();
    const std::optional<std::string_view> target_stem = stem_of(target_path);
    if (!target_stem) {
        return FreeName{SearchEnd::untestable, {}};  // a target always ends in the suffix
    }
    const std::string stem(*target_stem);
    for (std::int32_t n = memory.first_not_known_taken(stem, 0); n <= LAST_NUMBER;
         n = memory.first_not_known_taken(stem, n + 1)) {
        const std::string candidate = numbered_name(stem, n);
        std::optional<platform::FileIdentity> found;
        if (std::optional<FreeName> verdict = test_candidate(candidate, host, found)) {
            return *verdict;
        }
        memory.found_taken(stem, candidate, found);
    }
    return FreeName{SearchEnd::too_long, {}};
}

platform::RenameEnd rename_record(const std::string& source_path, const std::string& chosen,
                                  const std::optional<platform::FileIdentity>& entry, NameMemory& memory,
                                  const platform::Operations& host) {
    const platform::RenameEnd end = host.rename_no_replace(source_path.c_str(), chosen.c_str());
    if (end == platform::RenameEnd::renamed) {
        memory.moved_away(source_path, entry);
        memory.created(chosen, entry);
    }
    // Nothing is certain after a failure: the chosen name may still be free,
    // and the source may or may not be there.
    return end;
}

}  // namespace mgx
