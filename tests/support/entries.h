// What a folder holds, for comparing it before and after a run: each
// entry's name, and what it is without following a link.
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>

namespace test_support {

// The entry at `path` as a text: a regular file's content, else
// "<directory>", "<link to TARGET>", "<fifo>", "<special>" or "<missing>".
std::string entry_at(const std::filesystem::path& path);

// Every entry of the folder, by name, as entry_at shows it.
std::map<std::string, std::string> entries_of(const std::filesystem::path& dir);

// The names of the entries of the folder.
std::set<std::string> entry_names(const std::filesystem::path& dir);

}  // namespace test_support
