#include "driver/driver.h"

#include "driver/console_line.h"

namespace mgx {

void process_one_file(const std::string& source_path, const Services& services) {
    HeaderBuffer header;
    const Examined examined = examine_record(source_path, platform::Access::read_write, header, services);
    NameMemory names;
    process_record(source_path, examined, names, true, services);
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
                write_line_start(argument.text);
                write_examined_end(Outcome::too_long);
            }
        } else if (one_file) {
            process_one_file(argument.text, services);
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
