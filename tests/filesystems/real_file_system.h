// The file-system tests' folder on a mounted file system, and what that
// file system does with names. MGXRENAME_FS_FOLDER names an empty folder on
// it (tests/filesystems/run.sh mounts each file system and sets it);
// without it every test skips. MGXRENAME_FS_SEEDS sets the drawn folders
// of each kind (60). MGXRENAME_FS_NAMES_CACHED says that the file system
// is a network client that may answer from its cache for a moment (kernel
// cifs, whose attributes are kept a second).
#pragma once

#include "folder_draw.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace filesystems {

// The folder that MGXRENAME_FS_FOLDER names, if any.
std::optional<std::filesystem::path> mount_folder();

// Whether MGXRENAME_FS_NAMES_CACHED is set.
bool names_cached();

// The drawn folders of each kind that a test runs.
std::uint32_t drawn_seeds();

// What the file system does with names, found by trying.
struct NameBehaviour {
    bool folds_case = false;   // CaseProbe and caseprobe name one entry
    bool links = false;        // a symbolic link can be made
    bool short_names = false;  // a long name answers to its short (8.3) name, as on FAT
};

NameBehaviour probe_names(const std::filesystem::path& folder);

// How often `part` stands in `text`.
std::size_t count_of(const std::string& text, const std::string& part);

// A test on the mounted file system: `dir` is a folder "games" there,
// removed at the end; it skips where no file system is mounted.
class RealFileSystem : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The rules for folders drawn at `dir` on this file system.
    model::DrawRules rules(bool other_program) const;

    std::filesystem::path dir;
    NameBehaviour names;
};

}  // namespace filesystems
