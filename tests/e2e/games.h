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

// A file whose header length is 0.
fixture::Bytes corrupt_game();

void write(const std::filesystem::path& path, const fixture::Bytes& bytes);

}  // namespace e2e
