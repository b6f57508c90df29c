#include "driver/driver.h"

#include "header/read_header.h"
#include "header/scan.h"
#include "platform/platform.h"
#include "rename/compose.h"
#include "rename/limits.h"
#include "rename/rename_record.h"

#include <optional>
#include <string_view>
#include <vector>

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
    for (const std::string& name : *names) {
        process_record(*prefix + name, false, header);
    }
}

// One file: its line shows the argument as the host could spell it, then
// TOO_LONG_MESSAGE. A directory: nothing is listed, as for a directory part
// past its limit.
void refuse_argument(const std::string& shown, bool one_file) {
    if (one_file) {
        platform::console_write(shown);
        platform::console_write(ARROW);
        platform::console_write(TOO_LONG_MESSAGE);
    }
}

}  // namespace

void process_record(const std::string& source_path, bool ask) {
    HeaderBuffer header;
    process_record(source_path, ask, header);
}

void process_record(const std::string& source_path, bool ask, HeaderBuffer& header) {
    platform::console_write(source_path);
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
    rename_record(source_path, *target, ask);
}

int run_renamer(int argc, const char* const* argv) {
    platform::console_init();
    platform::console_write(BANNER);
    std::vector<platform::Argument> arguments = platform::program_arguments(argc, argv);
    if (!arguments.empty()) {
        const platform::Argument& argument = arguments.front();
        const bool one_file = argument.text.find('*') == std::string::npos;
        if (!argument.exact) {
            // An argument that has no exact narrow form names nothing this
            // program could reach; it is refused as one past its limit is.
            refuse_argument(argument.text, one_file);
        } else if (one_file) {
            process_record(argument.text, true);
        } else {
            process_directory(argument.text);
        }
    }
    platform::console_flush();
    return 0;
}

}  // namespace mgx
