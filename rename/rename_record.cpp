#include "rename/rename_record.h"

#include "rename/limits.h"
#include "rename/record_name.h"

namespace mgx {

namespace {

bool within_limits(const std::string& candidate) {
    return candidate.size() <= TARGET_PATH_LIMIT && own_name(candidate).size() <= NAME_LIMIT;
}

// What a test of one candidate found, as a trial of find_free_name. The
// name is tested as it stands, never as a pattern.
Trial tested(const platform::Probe& probe) {
    switch (probe.entry) {
        case platform::Entry::absent:
            return {Trial::Kind::free, std::nullopt, SearchEnd::found};
        case platform::Entry::present:
            return {Trial::Kind::taken, probe.identity, SearchEnd::found};
        case platform::Entry::too_long:
            return {Trial::Kind::end, std::nullopt, SearchEnd::too_long};
        case platform::Entry::unknown:
            break;
    }
    return {Trial::Kind::end, std::nullopt, SearchEnd::untestable};
}

}  // namespace

FreeName search_free_name(const std::string& target_path, NameMemory& memory, const TryCandidate& try_candidate) {
    memory.catch_up();
    const std::optional<std::string_view> target_stem = stem_of(target_path);
    if (!target_stem) {
        return FreeName{SearchEnd::untestable, {}};
    }
    const std::string stem(*target_stem);
    for (std::int32_t n = memory.first_not_known_taken(stem, 0); n <= LAST_NUMBER;
         n = memory.first_not_known_taken(stem, n + 1)) {
        std::string candidate = numbered_name(stem, n);
        if (!within_limits(candidate)) {
            return FreeName{SearchEnd::too_long, {}};
        }
        const Trial trial = try_candidate(candidate);
        switch (trial.kind) {
            case Trial::Kind::free:
                return found_name(std::move(candidate));
            case Trial::Kind::end:
                return FreeName{trial.end, {}};
            case Trial::Kind::taken:
                memory.found_taken(stem, candidate, trial.entry);
                break;
        }
    }
    return FreeName{SearchEnd::too_long, {}};
}

FreeName find_free_name(const std::string& target_path, NameMemory& memory, const platform::Operations& host) {
    return search_free_name(target_path, memory, [&host](const std::string& candidate) {
        return tested(host.probe_entry(candidate.c_str()));
    });
}

RenamedTo rename_to_free_name(const std::string& source_path, const std::string& target_path,
                              const std::optional<platform::FileIdentity>& entry, NameMemory& memory,
                              const platform::Operations& host) {
    platform::RenameEnd last = platform::RenameEnd::failed;
    FreeName name = search_free_name(target_path, memory, [&](const std::string& candidate) {
        last = host.rename_no_replace(source_path.c_str(), candidate.c_str());
        if (last == platform::RenameEnd::renamed) {
            return Trial{Trial::Kind::free, std::nullopt, SearchEnd::found};
        }
        Trial trial = tested(host.probe_entry(candidate.c_str()));
        if (last == platform::RenameEnd::target_exists && trial.kind == Trial::Kind::free) {
            trial.kind = Trial::Kind::taken;  // held under a spelling that the test does not see
        }
        // Free after a rename that failed for a reason of its own (or the
        // entry in its way went in between), as a rename after a test
        // finding the name free may.
        return trial;
    });
    if (name.end == SearchEnd::found && last == platform::RenameEnd::renamed) {
        memory.renamed(source_path, name.chosen, entry);
    }
    return {std::move(name), last};
}

platform::RenameEnd rename_record(const std::string& source_path, const std::string& chosen,
                                  const std::optional<platform::FileIdentity>& entry, NameMemory& memory,
                                  const platform::Operations& host) {
    const platform::RenameEnd end = host.rename_no_replace(source_path.c_str(), chosen.c_str());
    if (end == platform::RenameEnd::renamed) {
        memory.renamed(source_path, chosen, entry);
    }
    // Nothing is certain after a failure: the chosen name may still be free,
    // and the source may or may not be there.
    return end;
}

}  // namespace mgx
