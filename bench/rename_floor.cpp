// The rename-only floor of a directory run: lists the folder once as the
// renamer does (its ".mgx" entries, letter case ignored, sorted), then makes
// one no-replace rename per pair of names, in the order given, and reads or
// tests nothing else. No renamer of that folder can take less time than this.
// Usage: rename_floor <folder> <pairs file>
//   The pairs file holds one "from<TAB>to" line per rename, names within the
//   folder, in the order of the listing.
// Prints the count of entries listed and of renames made; answers 1 when a
// rename failed (each failure is named on standard error) or a line is no
// pair.
#include "platform/platform.h"
#include "rename/record_name.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

struct RenamePair {
    std::string from;
    std::string to;
};

// The pairs as paths within the folder; no result when a line has no tab.
std::optional<std::vector<RenamePair>> read_pairs(const char* pairs_path, const std::string& prefix) {
    std::ifstream input(pairs_path);
    if (!input) {
        return std::nullopt;
    }
    std::vector<RenamePair> pairs;
    std::string line;
    while (std::getline(input, line)) {
        const std::size_t tab = line.find('\t');
        if (tab == std::string::npos) {
            return std::nullopt;
        }
        pairs.push_back({prefix + line.substr(0, tab), prefix + line.substr(tab + 1)});
    }
    return pairs;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: rename_floor <folder> <pairs file>\n");
        return 2;
    }
    const std::string prefix = std::string(argv[1]) + "/";
    std::optional<std::vector<RenamePair>> pairs = read_pairs(argv[2], prefix);
    if (!pairs) {
        std::fprintf(stderr, "rename_floor: %s: unreadable, or a line without a tab\n", argv[2]);
        return 2;
    }
    std::optional<std::vector<std::string>> listed = platform::host_operations().list_directory(prefix);
    if (!listed) {
        std::fprintf(stderr, "rename_floor: %s cannot be listed\n", argv[1]);
        return 1;
    }
    std::erase_if(*listed, [](const std::string& name) { return !mgx::is_record_name(name); });
    std::size_t renamed = 0;
    for (const RenamePair& pair : *pairs) {
        if (platform::host_operations().rename_no_replace(pair.from.c_str(), pair.to.c_str()) ==
            platform::RenameEnd::renamed) {
            ++renamed;
        } else {
            std::fprintf(stderr, "rename_floor: %s -> %s failed\n", pair.from.c_str(), pair.to.c_str());
        }
    }
    std::printf("%zu listed, %zu renamed\n", listed->size(), renamed);
    return renamed == pairs->size() ? 0 : 1;
}
