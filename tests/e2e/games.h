// Small recorded games for the end-to-end tests.
#pragma once

#include "recording_writer.h"

#include <filesystem>
#include <string>
#include <vector>

namespace e2e {

// A recorded game of the players, given as name and team code, each with
// kind value 1. Its bytes differ per `variant`, so each file can be told
// apart after a rename.
fixture::Bytes game(const std::vector<std::pair<std::string, std::uint8_t>>& players, unsigned variant = 0);

// The header of a game of two players, `first` on team 1 (team code 2)
// against `second` on team 2 (code 3), for tests that change it further.
fixture::HeaderLayout two_player_layout(std::string first, std::string second);

// A recorded game of that header, `tail` after it: first_vs_second.mgx.
fixture::Bytes two_player_game(std::string first, std::string second, const std::string& tail = "");

// A file whose header length is 0.
fixture::Bytes corrupt_game();

void write(const std::filesystem::path& path, const fixture::Bytes& bytes);

}  // namespace e2e
