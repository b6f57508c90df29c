/*
 * Takes the tests' settings from the environment and finds out by trial how the mounted file
 * system treats names. SetUp probes the parent folder before each test and keeps the answers in
 * `names`, from which rules() later fills the drawing rules, so it must run first. The folder
 * `dir` is only named here: the tests create it, and TearDown removes it.
 */
#include "real_file_system.h"

#include "temp_dir.h"

#include <cstdio>
#include <cstdlib>

namespace filesystems {

namespace fs = std::filesystem;

std::optional<fs::path> mount_folder() {
    const char* folder = std::getenv("MGXRENAME_FS_FOLDER");
    if (folder == nullptr || *folder == '\0') {
        return std::nullopt;
    }
    return fs::path(folder);
}

bool names_cached() {
    const char* cached = std::getenv("MGXRENAME_FS_NAMES_CACHED");
    // Any text that is not empty counts as set, even "0".
    return cached != nullptr && *cached != '\0';
}

std::uint32_t drawn_seeds() {
    const char* seeds = std::getenv("MGXRENAME_FS_SEEDS");
    // Text without leading digits gives 0, and the drawn tests then run no folder.
    return seeds != nullptr ? static_cast<std::uint32_t>(std::strtoul(seeds, nullptr, 10)) : 60;
}

NameBehaviour probe_names(const fs::path& folder) {
    NameBehaviour behaviour;
    fixture::write_text(folder / "CaseProbe", "probe");
    behaviour.folds_case = fs::exists(folder / "caseprobe");
    fs::remove(folder / "CaseProbe");
    fixture::write_text(folder / "rec_20241103_201512.mgx", "probe");
    behaviour.short_names = fs::exists(folder / "REC_20~1.MGX");
    fs::remove(folder / "rec_20241103_201512.mgx");
    std::error_code refused;
    // The target need not exist; a refusal lands in the error code instead of throwing, and is the
    // answer.
    fs::create_symlink("nowhere", folder / "link-probe", refused);
    behaviour.links = !refused;
    fs::remove(folder / "link-probe", refused);
    return behaviour;
}

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    // Steps one byte on, so overlapping finds count: "aa" stands three times in "aaaa".
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

void RealFileSystem::SetUp() {
    std::optional<fs::path> folder = mount_folder();
    if (!folder) {
        GTEST_SKIP() << "MGXRENAME_FS_FOLDER names no folder on a mounted file system";
    }
    dir = *folder / "games";
    names = probe_names(*folder);
    static bool shown = false;
    if (!shown) {
        shown = true;
        std::printf("[ names    ] %s: %s, %s, %s\n", folder->c_str(),
                    names.folds_case ? "letter case ignored" : "letter case kept apart",
                    names.links ? "symbolic links" : "no symbolic links",
                    names.short_names ? "short names" : "no short names");
    }
}

void RealFileSystem::TearDown() {
    std::error_code ignored;
    // After a skip `dir` is still empty, so nothing is removed.
    for (int tries = 0; tries < 5 && fs::exists(dir, ignored); ++tries) {
        fs::remove_all(dir, ignored);
    }
}

model::DrawRules RealFileSystem::rules(bool other_program) const {
    model::DrawRules drawn;
    // One more for the slash between folder and name.
    drawn.prefix_size = dir.string().size() + 1;
    drawn.links = names.links;
    drawn.names_fold_case = names.folds_case;
    drawn.other_program = other_program;
    return drawn;
}

}  // namespace filesystems
