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

Standing standing_of(const HeaderRead& read) {
    if (read.out_of_memory) {
        return Standing::out_of_memory;
    }
    return read.evidence ? Standing::file_read : Standing::unopened;
}

// The outcome of a game whose header was inflated into `header`, and its
// target path when it is to be renamed.
Outcome outcome_of_header(const std::string& source_path, const HeaderBuffer& header, std::string& target) {
    std::optional<PlayerSlots> slots = scan_player_table(header);
    if (!slots) {
        return Outcome::no_player_table;
    }
    std::optional<std::string> name = compose_name(*slots);
    std::optional<std::string> built = name ? build_target_path(source_path, *name) : std::nullopt;
    if (!built) {
        return Outcome::too_long;
    }
    if (*built == source_path) {
        return Outcome::already_named;
    }
    target = std::move(*built);
    return Outcome::rename;
}

}  // namespace

Examined examine_record(const std::string& source_path, HeaderBuffer& header) {
    Examined examined;
    if (source_path.size() > SOURCE_PATH_LIMIT) {
        examined.outcome = Outcome::too_long;
        examined.standing = Standing::by_path;
        return examined;
    }
    HeaderRead read = read_header_block(source_path.c_str(), header);
    examined.standing = standing_of(read);
    examined.evidence = read.evidence;
    examined.outcome = read.inflated ? outcome_of_header(source_path, header, examined.target) : Outcome::corrupt;
    return examined;
}

void write_record_line(const std::string& source_path, const Examined& examined, bool ask, NameMemory& names) {
    platform::console_write_path(source_path);
    platform::console_write(ARROW);
    conclude_record(source_path, examined, ask, names);
}

void conclude_record(const std::string& source_path, const Examined& examined, bool ask, NameMemory& names) {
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
            rename_record(source_path, examined.target, ask, names);
            return;
    }
}

void process_record(const std::string& source_path, bool ask) {
    HeaderBuffer header;
    NameMemory names;
    write_record_line(source_path, examine_record(source_path, header), ask, names);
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
