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
constexpr std::size_t TARGET_PATH_LIMIT = 259;  // a name given is one a later run takes

// A name ending in EXTENSION, ASCII letter case ignored.
bool is_recording(const std::string& name) {
    const std::size_t size = sizeof EXTENSION - 1;
    if (name.size() < size) {
        return false;
    }
    for (std::size_t i = 0; i < size; ++i) {
        const char c = name[name.size() - size + i];
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != EXTENSION[i]) {
            return false;
        }
    }
    return true;
}

// The tool's stages, all that the model calls of it, in this one place,
// through the host's operations that the run is given.
namespace stage {

const platform::Operations* host = &platform::host_operations();

std::optional<std::vector<std::string>> list(const std::string& prefix) {
    std::optional<std::vector<std::string>> names = platform::host_operations().list_directory(prefix);
    if (names) {
        std::erase_if(*names, [](const std::string& name) { return !is_recording(name); });
    }
    return names;
}

// Opens the game for reading and writing, once, and reads its header.
bool read_header(const std::string& path, mgx::HeaderBuffer& header) {
    std::optional<platform::OpenedFile> opened = host->open_record(path.c_str(), platform::Access::read_write, nullptr);
    return opened && mgx::read_header_block(*opened, header).end == mgx::ReadEnd::inflated;
}

std::optional<mgx::PlayerSlots> scan(const mgx::HeaderBuffer& header) { return mgx::scan_player_table(header); }

std::optional<std::string> target(const mgx::PlayerSlots& slots, const std::string& source_path) {
    const mgx::ComposedName name = mgx::compose_name(slots);
    if (name.end != mgx::NameEnd::composed) {
        return std::nullopt;
    }
    return mgx::build_target_path(source_path, name.name);
}

platform::Entry probe(const std::string& path) { return host->probe_entry(path.c_str()).entry; }

platform::RenameEnd rename(const std::string& from, const std::string& to) {
    return host->rename_no_replace(from.c_str(), to.c_str());
}

}  // namespace stage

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
// is free or the search must end, each by the rename to it that never
// replaces an entry: where it renames, the name was free; where it does not,
// a test of the name tells whether it was taken (the search goes on), free
// (the rename failed), or could not be tested. A name that the rename finds
// taken and the test finds absent is taken under a spelling the test does
// not see: the search goes on. The chosen name is printed.
std::string search_and_rename(const std::string& source_path, const std::string& target_path) {
    for (std::int32_t n = 0; n < std::numeric_limits<std::int32_t>::max(); ++n) {
        const std::string candidate = candidate_of(target_path, n);
        if (candidate.size() > TARGET_PATH_LIMIT || own_name_size(candidate) > NAME_LIMIT) {
            return TOO_LONG;
        }
        const platform::RenameEnd renamed = stage::rename(source_path, candidate);
        if (renamed == platform::RenameEnd::renamed) {
            return candidate + "\n";
        }
        const platform::Entry entry = stage::probe(candidate);
        if (renamed == platform::RenameEnd::target_exists && entry == platform::Entry::absent) {
            continue;  // taken under a spelling that the test does not see
        }
        switch (entry) {
            case platform::Entry::present:
                continue;
            case platform::Entry::too_long:
                return TOO_LONG;
            case platform::Entry::unknown:
                return RENAME_FAILED;
            case platform::Entry::absent:
                break;
        }
        return candidate + "\n" + RENAME_FAILED;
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

std::string run_directory(const std::string& argument, const platform::Operations& host) {
    stage::host = &host;
    std::string prefix;
    if (argument.front() == '*') {
        std::optional<std::string> cwd = platform::host_operations().current_directory();
        if (!cwd || cwd->size() > DIRECTORY_LIMIT) {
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
