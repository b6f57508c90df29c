// A recorded game's reading from a file, as the tool reads it, of games that
// no recording program writes: a header length claiming up to 4 GiB past a
// file whose bytes end in a hole, and a slot storing megabytes after a
// short name (reading_input.h). The file is read, scanned and named within
// a budget of memory, and the name is the one that the same game gives with
// each stored name cut where every reader cuts it, at its first zero.
#include "allocation_functions.h"
#include "fuzz_check.h"
#include "reading_input.h"

#include "header/read_header.h"
#include "header/scan.h"
#include "rename/compose.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The memory that one reading, its scan and its name may ask for beyond the
// header's array (had once, before any reading): sixteen games read at once
// within 256 MB leave each 16 MB, of which HEADER_CAPACITY is that array.
constexpr std::size_t READING_BUDGET = (16u << 20) - static_cast<std::size_t>(mgx::HEADER_CAPACITY);

// The allocations of the reading's own thread are counted while it reads.
thread_local bool counting = false;
thread_local std::size_t asked = 0;

// The file of the game, in memory: its bytes, then a hole up to `size`
// where that is more.
std::optional<platform::OpenedFile> memory_file(const fixture::Bytes& bytes, std::uint64_t size) {
    const int fd = memfd_create("recording", MFD_CLOEXEC);
    fuzz::require(fd >= 0, "a file in memory can be made");
    fuzz::require(write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()), "the file is written");
    if (size > bytes.size()) {
        fuzz::require(ftruncate(fd, static_cast<off_t>(size)) == 0, "the file is extended");
    }
    fuzz::require(lseek(fd, 0, SEEK_SET) == 0, "the file is rewound");
    std::FILE* stream = fdopen(fd, "r+b");
    fuzz::require(stream != nullptr, "the file has a stream");
    platform::OpenedFile opened;
    opened.file.reset(stream);
    struct stat info {};
    fuzz::require(fstat(fd, &info) == 0, "the file has a size");
    opened.size = static_cast<std::uint64_t>(info.st_size);
    return opened;
}

// The player's stored bytes as the game stores them: the long slot's name
// followed by what the input says.
void store_long_name(fixture::HeaderLayout& layout, const fuzz::ReadingInput& input) {
    if (input.long_slot > layout.players.size()) {
        layout.players.resize(input.long_slot, fixture::Player{0, "", 0, 0, std::nullopt});
    }
    fixture::Player& slot = input.long_slot == 0 ? layout.slot0 : layout.players[input.long_slot - 1];
    if (input.zero_after_name) {
        slot.name.push_back('\0');
    }
    slot.name.append(input.following, static_cast<char>(input.following_byte));
}

void cut_at_first_zero(std::string& name) {
    if (const std::size_t zero = name.find('\0'); zero != std::string::npos) {
        name.resize(zero);
    }
}

// The same layout with every stored name cut at its first zero.
fixture::HeaderLayout cut_at_zero(fixture::HeaderLayout layout) {
    cut_at_first_zero(layout.slot0.name);
    for (fixture::Player& player : layout.players) {
        cut_at_first_zero(player.name);
    }
    return layout;
}

struct Named {
    bool table = false;
    mgx::ComposedName name;
    bool operator==(const Named&) const = default;
};

Named named(const std::optional<mgx::PlayerSlots>& slots) {
    return slots ? Named{true, mgx::compose_name(*slots)} : Named{};
}

}  // namespace

// Every allocation of the program comes here (allocation_functions.cpp);
// while a reading is counted, one that would pass the budget stops the run,
// so that the fuzzer keeps the input.
bool test_support::allocation_allowed(std::size_t size) {
    if (counting) {
        asked += size;
        fuzz::require(asked <= READING_BUDGET, "a reading asks for no more memory than its budget");
    }
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static mgx::HeaderBuffer header;
    fuzz::require(mgx::have_header_bytes(header), "the header's array is had");
    const fuzz::ReadingInput input = fuzz::decode_reading_input({data, size});
    fixture::HeaderLayout layout = input.layout;
    store_long_name(layout, input);
    const fixture::Bytes inflated = fixture::build_header(layout);
    fixture::RecordingFile file;
    file.compressed = fixture::deflate_raw(inflated, input.level);
    file.tail.clear();
    const std::uint64_t real_length = mgx::FILE_PREFIX_SIZE + file.compressed.size();
    const std::uint64_t claimed = std::min<std::uint64_t>(real_length + input.claimed_past, 0xFFFFFFFFu);
    file.header_length = static_cast<std::uint32_t>(claimed);
    const fixture::Bytes bytes = fixture::build_recording(file);
    std::optional<platform::OpenedFile> opened = memory_file(bytes, input.holds_claim ? claimed : bytes.size());

    asked = 0;
    counting = true;
    const mgx::HeaderRead read = mgx::read_header_block(*opened, header);
    const Named from_file = read.end == mgx::ReadEnd::inflated ? named(mgx::scan_player_table(header)) : Named{};
    counting = false;

    fuzz::require(read.end == mgx::ReadEnd::inflated, "an intact stream is inflated");
    if (inflated.size() <= static_cast<std::size_t>(mgx::HEADER_CAPACITY)) {
        fuzz::require(header.filled == static_cast<std::int32_t>(inflated.size()), "the whole header is inflated");
        const fixture::Bytes plain = fixture::build_header(cut_at_zero(layout));
        fuzz::require(from_file == named(mgx::scan_player_table(plain)),
                      "the name is the one of the same game with its names cut at their first zero");
    }
    return 0;
}
