// One recorded game's line and rename, from its examination on, in either
// mode.
#include "driver/driver.h"

#include "driver/console_line.h"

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

// The search of directory mode, which renames as it tries. Where it cannot
// have the memory that it asks for (a candidate's path: a std::bad_alloc),
// the game keeps its name and its line ends "rename failed", as where a
// candidate cannot be tested: that can only happen before its rename, since
// from the rename on nothing of the search allocates but the name memory,
// which forgets everything rather than fail (name_memory.h). So whether the
// game was renamed is never lost.
RenamedTo search_and_rename(const std::string& source_path, const Examined& examined, NameMemory& names,
                            const Services& services) {
    try {
        return rename_to_free_name(source_path, examined.target, examined.entry, names, *services.host);
    } catch (const std::bad_alloc&) {
        return RenamedTo{};
    }
}

// Single-file mode's end of the line: the free name, the question, and
// after a yes the rename. A rename whose host cannot have the memory it asks
// for (the name's characters on Windows) has not begun, and fails.
std::optional<std::string> ask_and_rename(const std::string& source_path, const Examined& examined, NameMemory& names,
                                          const Services& services) {
    FreeName name = search_or_fail(examined.target, names, services);
    if (name.end != SearchEnd::found) {
        write_search_end(name.end);
        return std::nullopt;
    }
    write_chosen(name.chosen, true);
    if (!confirm_rename(platform::console_input())) {
        return std::nullopt;
    }
    platform::RenameEnd end = platform::RenameEnd::failed;
    const auto rename = [&] {
        try {
            end = rename_record(source_path, name.chosen, examined.entry, names, *services.host);
        } catch (const std::bad_alloc&) {
            end = platform::RenameEnd::failed;
        }
        write_rename_end(end);
    };
    platform::run_with_interrupts_held(std::ref(rename));
    // Moved, not copied: after the rename nothing may ask for memory.
    return end == platform::RenameEnd::renamed ? std::optional(std::move(name.chosen)) : std::nullopt;
}

// Directory mode's end of the line: the search that renames as it tries,
// the chosen name and what the rename gave.
std::optional<std::string> rename_to_the_free_name(const std::string& source_path, const Examined& examined,
                                                   NameMemory& names, const Services& services) {
    std::optional<std::string> created;
    const auto rename = [&] {
        RenamedTo done = search_and_rename(source_path, examined, names, services);
        write_renamed_to(done);
        if (done.name.end == SearchEnd::found && done.rename == platform::RenameEnd::renamed) {
            created = std::move(done.name.chosen);
        }
    };
    platform::run_with_interrupts_held(std::ref(rename));
    return created;
}

}  // namespace

std::optional<std::string> process_record(const std::string& source_path, const Examined& examined, NameMemory& names,
                                          bool ask, const Services& services) {
    write_line_start(source_path);
    if (examined.outcome != Outcome::rename) {
        write_examined_end(examined.outcome);
        return std::nullopt;
    }
    return ask ? ask_and_rename(source_path, examined, names, services)
               : rename_to_the_free_name(source_path, examined, names, services);
}

}  // namespace mgx
