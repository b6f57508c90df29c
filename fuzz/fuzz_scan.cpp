// The player table scan alone, over arbitrary inflated bytes held in a
// buffer of exactly their size, so that a read past them is caught.
#include "fuzz_check.h"

#include "header/scan.h"

#include <algorithm>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> header(data, data + size);
    std::optional<mgx::PlayerSlots> slots = mgx::scan_player_table(header);
    if (!slots) {
        return 0;
    }
    std::size_t stored = 0;
    for (const mgx::PlayerSlot& slot : *slots) {
        fuzz::require(slot.name_length >= 0, "name length not negative");
        fuzz::require(
            slot.stored_name.size() == std::min(static_cast<std::size_t>(slot.name_length), mgx::STORED_NAME_KEPT),
            "stored name holds its first name length bytes, at most STORED_NAME_KEPT");
        stored += static_cast<std::size_t>(slot.name_length);
    }
    fuzz::require(stored <= size, "stored names taken from the header bytes");
    fuzz::require((*slots)[0].team == 0, "no team code for slot 0");
    int last = mgx::last_taking_part_slot(*slots);
    for (int i = last + 1; i < mgx::SLOT_COUNT; ++i) {
        fuzz::require((*slots)[static_cast<std::size_t>(i)].team == 0, "no team code after the taking-part slots");
    }
    return 0;
}
