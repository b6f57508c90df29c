#include "driver/driver.h"

#include "header/read_header.h"
#include "header/scan.h"
#include "platform/platform.h"
#include "rename/compose.h"
#include "rename/limits.h"
#include "rename/rename_record.h"

#include <optional>
#include <string_view>

namespace mgx {

namespace {

// The directory prefix of a directory-mode argument: the current directory
// and a separator when the argument begins with "*", else the argument's
// drive and directory. No result when it passes its buffer.
std::optional<std::string> directory_prefix(std::string_view argument) {
    if (argument.front() == '*') {
        std::optional<std::string> cwd = platform::current_directory();
        if (!cwd) {
            return std::nullopt;
        }
        return *cwd + platform::DIRECTORY_SEPARATOR;
    }
    platform::PathParts parts = platform::split_path(argument);
    if (parts.directory.size() > DIRECTORY_LIMIT) {
        return std::nullopt;
    }
    return parts.drive + parts.directory;
}

void process_directory(std::string_view argument) {
    std::optional<std::string> prefix = directory_prefix(argument);
    if (!prefix) {
        return;
    }
    std::optional<std::vector<std::string>> names = platform::list_records(*prefix + SEARCH_SUFFIX);
    if (!names) {
        return;
    }
    HeaderBuffer header;  // lent to each file in turn
    NameMemory known_names;  // what the run learns about the directory's names
    for (const std::string& name : *names) {
        process_record(*prefix + name, false, header, &known_names);
    }
}

}  // namespace

void process_record(const std::string& source_path, bool ask) {
    HeaderBuffer header;
    process_record(source_path, ask, header, nullptr);
}

void process_record(const std::string& source_path, bool ask, HeaderBuffer& header, NameMemory* names) {
    platform::console_write_path(source_path);
    platform::console_write(ARROW);
    if (source_path.size() > SOURCE_PATH_LIMIT) {
        platform::console_write(TOO_LONG_MESSAGE);
        return;
    }
    std::optional<PlayerSlots> slots;
    if (read_header_block_into(source_path.c_str(), header)) {
        slots = scan_player_table(header);
    }
    if (!slots) {
        return;
    }
    std::optional<std::string> name = compose_name(*slots);
    std::optional<std::string> target;
    if (name) {
        target = build_target_path(source_path, *name);
    }
    if (!target) {
        platform::console_write(TOO_LONG_MESSAGE);
        return;
    }
    if (*target == source_path) {
        return;
    }
    if (names != nullptr) {
        rename_record(source_path, *target, ask, *names);
    } else {
        rename_record(source_path, *target, ask);
    }
}

int run_renamer(int argc, const char* const* argv) {
    if (!platform::console_init()) {
        return 0;
    }
    platform::console_write(BANNER);
    if (argc > 1) {
        std::string_view argument = argv[1];
        if (argument.find('*') == std::string_view::npos) {
            process_record(std::string(argument), true);
        } else {
            process_directory(argument);
        }
    }
    platform::console_flush();
    return 0;
}

}  // namespace mgx
