// Player slots built in code for the tests of the name rule.
#pragma once

#include "header/records.h"

#include <string>
#include <vector>

namespace unit {

// Slots 1 onwards, one for each name, each taking part (kind 1) without a
// team, so that the composed name is the names joined by "_vs_".
inline mgx::PlayerSlots players_without_team(const std::vector<std::string>& names) {
    mgx::PlayerSlots slots;
    for (std::size_t i = 0; i < names.size(); ++i) {
        slots[i + 1].kind = 1;
        slots[i + 1].stored_name = names[i];
        slots[i + 1].name_length = static_cast<std::int32_t>(names[i].size());
        slots[i + 1].team = mgx::NO_TEAM;
    }
    return slots;
}

}  // namespace unit
