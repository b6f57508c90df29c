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

bool within_limits(const std::string& candidate) {
    return candidate.size() <= TARGET_PATH_LIMIT && own_name_length(candidate) <= NAME_LIMIT;
}

// The verdict of a test of one candidate within the limits: free, taken
// (nullopt, with the entry found), or an end. The name is tested as it
// stands, never as a pattern.
std::optional<FreeName> verdict_of(const std::string& candidate, const platform::Probe& probe,
                                   std::optional<platform::FileIdentity>& found) {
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

std::optional<FreeName> test_candidate(const std::string& candidate, const platform::Operations& host,
                                       std::optional<platform::FileIdentity>& found) {
    if (!within_limits(candidate)) {
        return FreeName{SearchEnd::too_long, {}};
    }
    return verdict_of(candidate, host.probe_entry(candidate.c_str()), found);
}

// The stem of a target: the path less its suffix, which a target always has.
std::optional<std::string> stem_of_target(const std::string& target_path) {
    const std::optional<std::string_view> stem = stem_of(target_path);
    return stem ? std::optional<std::string>(*stem) : std::nullopt;
}

}  // namespace

FreeName find_free_name(const std::string& target_path, NameMemory& memory, const platform::Operations& host) {
    memory.catch_up();
    const std::optional<std::string> stem = stem_of_target(target_path);
    if (!stem) {
        return FreeName{SearchEnd::untestable, {}};
    }
    for (std::int32_t n = memory.first_not_known_taken(*stem, 0); n <= LAST_NUMBER;
         n = memory.first_not_known_taken(*stem, n + 1)) {
        const std::string candidate = numbered_name(*stem, n);
        std::optional<platform::FileIdentity> found;
        if (std::optional<FreeName> verdict = test_candidate(candidate, host, found)) {
            return *verdict;
        }
        memory.found_taken(*stem, candidate, found);
    }
    return FreeName{SearchEnd::too_long, {}};
}

RenamedTo rename_to_free_name(const std::string& source_path, const std::string& target_path,
                              const std::optional<platform::FileIdentity>& entry, NameMemory& memory,
                              const platform::Operations& host) {
    memory.catch_up();
    const std::optional<std::string> stem = stem_of_target(target_path);
    if (!stem) {
        return {FreeName{SearchEnd::untestable, {}}};
    }
    for (std::int32_t n = memory.first_not_known_taken(*stem, 0); n <= LAST_NUMBER;
         n = memory.first_not_known_taken(*stem, n + 1)) {
        const std::string candidate = numbered_name(*stem, n);
        if (!within_limits(candidate)) {
            return {FreeName{SearchEnd::too_long, {}}};
        }
        const platform::RenameEnd renamed = host.rename_no_replace(source_path.c_str(), candidate.c_str());
        if (renamed == platform::RenameEnd::renamed) {
            memory.moved_away(source_path, entry);
            memory.created(candidate, entry);
            return {found_name(candidate), renamed};
        }
        std::optional<platform::FileIdentity> found;
        const platform::Probe probe = host.probe_entry(candidate.c_str());
        if (renamed == platform::RenameEnd::target_exists && probe.entry == platform::Entry::absent) {
            // Refused as taken, yet absent to the test: an entry holds the
            // name under a spelling that the test does not see (as a FAT
            // long name may hold its short name), so it counts as taken, by
            // an entry not known.
            memory.found_taken(*stem, candidate, std::nullopt);
            continue;
        }
        if (std::optional<FreeName> verdict = verdict_of(candidate, probe, found)) {
            // Free after a rename that did not happen: the rename failed for
            // a reason of its own, as a rename after a test finding the name
            // free may.
            return {*verdict, platform::RenameEnd::failed};
        }
        memory.found_taken(*stem, candidate, found);
    }
    return {FreeName{SearchEnd::too_long, {}}};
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
