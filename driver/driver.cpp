#include "driver/driver.h"

#include "driver/console_line.h"
#include "rename/name_memory.h"

namespace mgx {

void process_record(const std::string& source_path, const Services& services) {
    HeaderBuffer header;
    NameMemory names;
    write_record_line(source_path, examine_record(source_path, platform::Access::read_write, header, services), true,
                      names, services);
}

int run_renamer(const std::vector<platform::Argument>& arguments, const Services& services) {
    if (!platform::console_init()) {
        return 0;  // a standard stream could not be made safe: touch nothing
    }
    // The banner goes out at once: a run whose output nobody reads ends at
    // it (see console_init), before any game.
    platform::console_write(BANNER);
    platform::console_flush();
    if (!arguments.empty()) {
        const platform::Argument& argument = arguments.front();
        const bool one_file = argument.text.find('*') == std::string::npos;
        if (!argument.exact) {
            // An argument that has no exact narrow form names nothing this
            // program could reach: one file is refused as one past its limit
            // is, a directory lists nothing.
            if (one_file) {
                Examined refused;
                refused.outcome = Outcome::too_long;
                NameMemory names;
                write_record_line(argument.text, refused, true, names, services);
            }
        } else if (one_file) {
            process_record(argument.text, services);
        } else {
            process_directory(argument.text, std::nullopt, services);
        }
    }
    platform::console_flush();
    return 0;
}

int run_renamer(int argc, const char* const* argv, const Services& services) {
    std::vector<platform::Argument> arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.push_back({argv[i], true});
    }
    return run_renamer(arguments, services);
}

}  // namespace mgx
