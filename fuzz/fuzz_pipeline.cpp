// The bytes of a whole recorded-game file through every pure stage: the
// prefix, inflation, the player table scan, the composed name and the
// target path. No file system.
#include "fuzz_check.h"

#include "header/read_header.h"
#include "header/scan.h"
#include "rename/compose.h"
#include "rename/limits.h"
#include "rename/record_name.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view FORBIDDEN_BYTES = "*/<>?|\\:";
constexpr std::string_view SOURCE_NAME = "recorded.mgx";

// The 32-bit value at offset 4, which the recorded game's reading ignores,
// chooses the length of the source directory: 0 to a little past its limit.
constexpr std::size_t DIRECTORY_CHOICE_OFFSET = 4;
constexpr std::size_t DIRECTORY_CHOICES = mgx::DIRECTORY_LIMIT + 64;

std::string source_directory(std::span<const std::uint8_t> file) {
    std::size_t choice = static_cast<std::size_t>(file[DIRECTORY_CHOICE_OFFSET]) |
                         static_cast<std::size_t>(file[DIRECTORY_CHOICE_OFFSET + 1]) << 8;
    std::size_t length = choice % DIRECTORY_CHOICES;
    if (length == 0) {
        return "";
    }
    return std::string(length - 1, 'd') + "/";
}

bool is_control_byte(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

// Whether the part of the name before its first ".", trailing spaces
// dropped and upper-cased, is a plain device name of Windows.
bool names_a_device(const std::string& name) {
    std::string stem = name.substr(0, name.find('.'));
    while (!stem.empty() && stem.back() == ' ') {
        stem.pop_back();
    }
    for (char& c : stem) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL" || stem == "CONIN$" || stem == "CONOUT$") {
        return true;
    }
    return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '0' && stem[3] <= '9';
}

void check_name(const std::string& name) {
    fuzz::require(name.size() <= mgx::NAME_LIMIT, "composed name within its limit");
    fuzz::require(name.ends_with(mgx::RECORD_SUFFIX), "composed name ends in .mgx");
    fuzz::require(name.find('\0') == std::string::npos, "composed name holds no zero byte");
    fuzz::require(name.find_first_of(FORBIDDEN_BYTES) == std::string::npos, "composed name holds no forbidden byte");
    fuzz::require(std::none_of(name.begin(), name.end(), is_control_byte), "composed name holds no control byte");
    fuzz::require(!names_a_device(name), "composed name is no device name");
}

void check_target(const std::string& directory, const std::string& name) {
    std::optional<std::string> target = mgx::build_target_path(directory + std::string(SOURCE_NAME), name);
    const bool within =
        directory.size() <= mgx::DIRECTORY_LIMIT && directory.size() + name.size() <= mgx::TARGET_PATH_LIMIT;
    fuzz::require(target.has_value() == within,
                  "a target exactly when the directory and the path are within their limits");
    if (!target) {
        return;
    }
    fuzz::require(target->size() <= mgx::TARGET_PATH_LIMIT, "target path within its limit");
    fuzz::require(*target == directory + name, "target path is the source directory and the name");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // One buffer of the full capacity for the whole run, as a file's
    // processing would allocate it; the scan then gets an exact copy of the
    // filled bytes, so that any read past them is an out-of-bounds read.
    static const std::unique_ptr<std::uint8_t[]> inflated(new std::uint8_t[mgx::HEADER_CAPACITY]);
    std::span<const std::uint8_t> file(data, size);
    std::optional<std::uint64_t> compressed_size =
        mgx::compressed_header_size(file.first(std::min(size, mgx::FILE_PREFIX_SIZE)), size);
    if (!compressed_size) {
        fuzz::require(size < mgx::FILE_PREFIX_SIZE || ((data[1] | data[2] | data[3]) == 0 && data[0] < 8),
                      "only a short file or a header length below 8 is refused");
        return 0;
    }
    fuzz::require(*compressed_size <= size - mgx::FILE_PREFIX_SIZE, "compressed header within the file");
    std::span<const std::uint8_t> compressed = file.subspan(mgx::FILE_PREFIX_SIZE, *compressed_size);
    std::int32_t filled =
        mgx::inflate_header(compressed, {inflated.get(), static_cast<std::size_t>(mgx::HEADER_CAPACITY)}).filled;
    fuzz::require(filled >= 0 && filled <= mgx::HEADER_CAPACITY, "filled count within the capacity");
    std::vector<std::uint8_t> header(inflated.get(), inflated.get() + filled);
    std::optional<mgx::PlayerSlots> slots = mgx::scan_player_table(header);
    if (!slots) {
        return 0;
    }
    const mgx::ComposedName name = mgx::compose_name(*slots);
    if (name.end != mgx::NameEnd::composed) {
        return 0;
    }
    check_name(name.name);
    check_target(source_directory(file), name.name);
    return 0;
}
