/*
 * Turns a folder into plain values that tests can compare: a flat listing, not descending into
 * subfolders, of names alone or of names with a text for each entry.
 */
#include "entries.h"

#include "temp_dir.h"

namespace test_support {

namespace fs = std::filesystem;

std::string entry_at(const fs::path& path) {
    std::error_code error;
    // A link to a missing file still shows as a link, since its target is not looked up; a status
    // that cannot be read falls to the default case instead of throwing.
    switch (fs::symlink_status(path, error).type()) {
        case fs::file_type::regular:
            return fixture::read_text(path);
        case fs::file_type::directory:
            return "<directory>";
        case fs::file_type::symlink:
            return "<link to " + fs::read_symlink(path, error).string() + ">";
        case fs::file_type::fifo:
            return "<fifo>";
        case fs::file_type::not_found:
            return "<missing>";
        default:
            return "<special>";
    }
}

std::map<std::string, std::string> entries_of(const fs::path& dir) {
    std::map<std::string, std::string> entries;
    // Throws when the folder cannot be opened, so a missing folder is not taken for an empty one.
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
        entries[entry.path().filename().string()] = entry_at(entry.path());
    }
    return entries;
}

std::set<std::string> entry_names(const fs::path& dir) {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

}  // namespace test_support
