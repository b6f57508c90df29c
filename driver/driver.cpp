#include "driver/driver.h"

#include "driver/console_line.h"
#include "rename/name_memory.h"

#include <functional>
#include <new>

namespace mgx {

namespace {

// The free-name search of single-file mode; where it cannot have the memory
// that it asks for (a candidate's path), it ends as where a candidate
// cannot be tested: the game keeps its name, "rename failed".
FreeName search_or_fail(const std::string& target, NameMemory& names, const Services& services) {
    try {
        return find_free_name(target, names, *services.host);
    } catch (const std::bad_alloc&) {
        return FreeName{};
    }
}

}  // namespace

// Single-file mode: examine, choose the name, ask, rename, each part of the
// line written as it is reached. The rename and the rest of its line are
// made with the interrupts held back. A game whose examination cannot have
// its memory is corrupt (short_of_memory), and one whose search cannot is
// "rename failed"; after the rename nothing asks for memory but the name
// memory, which forgets rather than fail.
void process_record(const std::string& source_path, const Services& services) {
    HeaderBuffer header;
    const Examined examined = examine_record(source_path, platform::Access::read_write, header, services);
    write_line_start(source_path);
    if (examined.outcome != Outcome::rename) {
        write_examined_end(examined.outcome);
        return;
    }
    NameMemory names;
    const FreeName name = search_or_fail(examined.target, names, services);
    if (name.end != SearchEnd::found) {
        write_search_end(name.end);
        return;
    }
    write_chosen(name.chosen, true);
    if (!confirm_rename(platform::console_input())) {
        return;
    }
    // Handed over by reference, the step needs no memory before it runs. A
    // rename whose host cannot have the memory it asks for (the name's
    // characters on Windows) has not begun, and fails.
    const auto rename = [&] {
        platform::RenameEnd end = platform::RenameEnd::failed;
        try {
            end = rename_record(source_path, name.chosen, examined.entry, names, *services.host);
        } catch (const std::bad_alloc&) {
            end = platform::RenameEnd::failed;
        }
        write_rename_end(end);
    };
    platform::run_with_interrupts_held(std::ref(rename));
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
