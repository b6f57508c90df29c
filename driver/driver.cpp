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

// What follows "->" on a recorded game's line.
void print_outcome(const std::string& source_path, const Examined& examined, bool ask, NameMemory* names) {
    switch (examined.outcome) {
        case Outcome::corrupt:
            platform::console_write(CORRUPT_MESSAGE);
            return;
        case Outcome::too_long:
            platform::console_write(TOO_LONG_MESSAGE);
            return;
        case Outcome::no_player_table:
        case Outcome::already_named:
            return;
        case Outcome::rename:
            if (names != nullptr) {
                rename_record(source_path, examined.target, ask, *names);
            } else {
                rename_record(source_path, examined.target, ask);
            }
            return;
    }
}

// One file: its line shows the argument as the host could spell it, then
// TOO_LONG_MESSAGE. A directory: nothing is listed, as for a directory part
// past its limit.
void refuse_argument(const std::string& shown, bool one_file) {
    if (one_file) {
        platform::console_write_path(shown);
        platform::console_write(ARROW);
        platform::console_write(TOO_LONG_MESSAGE);
    }
}

}  // namespace

Examined examine_record(const std::string& source_path, HeaderBuffer& header) {
    Examined examined;
    if (source_path.size() > SOURCE_PATH_LIMIT) {
        examined.outcome = Outcome::too_long;
        return examined;
    }
    HeaderRead read = read_header_block_quiet(source_path.c_str(), header);
    if (!read.out_of_memory) {
        // Without a stamp the result is not taken as final: the directory
        // walk examines the file again at its turn, so that memory short on
        // one thread decides nothing that one at a time would not.
        examined.stamp = read.stamp;
    }
    if (!read.inflated) {
        examined.outcome = Outcome::corrupt;
        return examined;
    }
    std::optional<PlayerSlots> slots = scan_player_table(header);
    if (!slots) {
        examined.outcome = Outcome::no_player_table;
        return examined;
    }
    std::optional<std::string> name = compose_name(*slots);
    std::optional<std::string> target;
    if (name) {
        target = build_target_path(source_path, *name);
    }
    if (!target) {
        examined.outcome = Outcome::too_long;
        return examined;
    }
    if (*target == source_path) {
        examined.outcome = Outcome::already_named;
        return examined;
    }
    examined.outcome = Outcome::rename;
    examined.target = std::move(*target);
    return examined;
}

void finish_record(const std::string& source_path, const Examined& examined, bool ask, NameMemory* names) {
    platform::console_write_path(source_path);
    platform::console_write(ARROW);
    print_outcome(source_path, examined, ask, names);
}

void process_record(const std::string& source_path, bool ask) {
    HeaderBuffer header;
    process_record(source_path, ask, header, nullptr);
}

void process_record(const std::string& source_path, bool ask, HeaderBuffer& header, NameMemory* names) {
    // The line starts before the file is opened, so every file gets one.
    platform::console_write_path(source_path);
    platform::console_write(ARROW);
    Examined examined = examine_record(source_path, header);
    print_outcome(source_path, examined, ask, names);
}

int run_renamer(const std::vector<platform::Argument>& arguments) {
    if (!platform::console_init()) {
        return 0;  // a standard stream could not be made safe: touch nothing
    }
    platform::console_write(BANNER);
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

int run_renamer(int argc, const char* const* argv) {
    std::vector<platform::Argument> arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.push_back({argv[i], true});
    }
    return run_renamer(arguments);
}

}  // namespace mgx
