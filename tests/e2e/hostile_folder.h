// Hostile entries run through the real executable in directory mode. A case
// puts its entries (a.mgx, or a batch of them) before an intact recorded
// game (z.mgx), then checks the exact console text, that the intact game
// after them is still renamed, and that the directory afterwards is the one
// before it with exactly the expected renames.
#pragma once

#include "recording_writer.h"

#include <filesystem>
#include <string>
#include <vector>

namespace e2e {

// What the processing of an entry ends in, as its console line shows it.
enum class Outcome { corrupt, silent, too_long, renamed };

struct Expected {
    std::string name;  // the entry as listed
    Outcome outcome;
    std::string new_name;  // Outcome::renamed only
};

// The intact recorded game that every case puts last: z.mgx, to be named
// Zed_vs_Yan.mgx.
inline const std::string NEXT_NAME = "z.mgx";
fixture::Bytes next_recording();

// Runs the tool on dir/* over the entries listed in `expected` (NEXT_NAME
// added, written by the caller) and checks the console text and the
// directory afterwards.
void run_and_check(const std::filesystem::path& dir, std::vector<Expected> expected);

struct FileCase {
    std::string label;
    fixture::Bytes bytes;
    Outcome outcome;
    std::string new_name;
};

// One directory per case: a.mgx holding the case's bytes, then z.mgx.
void run_file_cases(const std::vector<FileCase>& cases);

}  // namespace e2e
