#include "plain_model.h"

#include "header/read_header.h"
#include "header/scan.h"
#include "platform/platform.h"
#include "rename/compose.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace model {

namespace {

// The tool's stages, all that the model calls of it, in this one place.
namespace stage {

std::optional<std::vector<std::string>> list(const std::string& prefix) {
    return platform::list_records(prefix + "*.mgx");
}

bool read_header(const std::string& path, mgx::HeaderBuffer& header) {
    return mgx::read_header_block(path.c_str(), header).inflated;
}

std::optional<mgx::PlayerSlots> scan(const mgx::HeaderBuffer& header) { return mgx::scan_player_table(header); }

std::optional<std::string> target(const mgx::PlayerSlots& slots, const std::string& source_path) {
    std::optional<std::string> name = mgx::compose_name(slots);
    if (!name) {
        return std::nullopt;
    }
    return mgx::build_target_path(source_path, *name);
}

platform::Entry probe(const std::string& path) { return platform::probe_entry(path.c_str()); }

bool rename(const std::string& from, const std::string& to) {
    return platform::rename_no_replace(from.c_str(), to.c_str());
}

}  // namespace stage

// The console's words and the byte limits, written out here rather than
// taken from the tool, so that the model is a second opinion on them.
constexpr char ARROW[] = "->";
constexpr char CORRUPT[] = "corrupt file(";
constexpr char TOO_LONG[] = "name too long\n";
constexpr char RENAME_FAILED[] = "rename failed\n";
constexpr char EXTENSION[] = ".mgx";
constexpr std::size_t SOURCE_PATH_LIMIT = 259;
constexpr std::size_t DIRECTORY_LIMIT = 255;
constexpr std::size_t NAME_LIMIT = 255;
constexpr std::size_t TARGET_PATH_LIMIT = 511;

std::string candidate_of(const std::string& target_path, std::int32_t n) {
    if (n == 0) {
        return target_path;
    }
    const std::string stem = target_path.substr(0, target_path.size() - (sizeof EXTENSION - 1));
    return stem + "(" + std::to_string(n) + ")" + EXTENSION;
}

std::size_t own_name_size(const std::string& path) {
    platform::PathParts parts = platform::split_path(path);
    return path.size() - parts.drive.size() - parts.directory.size();
}

// Every candidate from the plain name upward is tested, in order, until one
// is free or the search must end; the free one is printed, then renamed to.
std::string search_and_rename(const std::string& source_path, const std::string& target_path) {
    for (std::int32_t n = 0; n < std::numeric_limits<std::int32_t>::max(); ++n) {
        const std::string candidate = candidate_of(target_path, n);
        if (candidate.size() > TARGET_PATH_LIMIT || own_name_size(candidate) > NAME_LIMIT) {
            return TOO_LONG;
        }
        switch (stage::probe(candidate)) {
            case platform::Entry::present:
                continue;
            case platform::Entry::too_long:
                return TOO_LONG;
            case platform::Entry::unknown:
                return RENAME_FAILED;
            case platform::Entry::absent:
                break;
        }
        std::string text = candidate + "\n";
        if (!stage::rename(source_path, candidate)) {
            text += RENAME_FAILED;
        }
        return text;
    }
    return TOO_LONG;
}

}  // namespace

std::string run_record(const std::string& source_path) {
    const std::string line = source_path + ARROW;
    if (source_path.size() > SOURCE_PATH_LIMIT) {
        return line + TOO_LONG;
    }
    mgx::HeaderBuffer header;  // a new one for every game
    if (!stage::read_header(source_path, header)) {
        return line + CORRUPT;
    }
    std::optional<mgx::PlayerSlots> slots = stage::scan(header);
    if (!slots) {
        return line;
    }
    std::optional<std::string> target = stage::target(*slots, source_path);
    if (!target) {
        return line + TOO_LONG;
    }
    if (*target == source_path) {
        return line;
    }
    return line + search_and_rename(source_path, *target);
}

std::string run_directory(const std::string& argument) {
    std::string prefix;
    if (argument.front() == '*') {
        std::optional<std::string> cwd = platform::current_directory();
        if (!cwd) {
            return {};
        }
        prefix = *cwd + platform::DIRECTORY_SEPARATOR;
    } else {
        platform::PathParts parts = platform::split_path(argument);
        if (parts.directory.size() > DIRECTORY_LIMIT) {
            return {};
        }
        prefix = parts.drive + parts.directory;
    }
    std::optional<std::vector<std::string>> names = stage::list(prefix);
    if (!names) {
        return {};
    }
    std::string text;
    for (const std::string& name : *names) {
        text += run_record(prefix + name);
    }
    return text;
}

}  // namespace model
