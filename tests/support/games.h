// Recorded games of given players, built by the fixture writer, for the
// unit, end-to-end, model and file-system tests alike.
#pragma once

#include "recording_writer.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

// A player taking part (kind 1), by the name stored and the team code
// (1: no team, 2 to 5: teams 1 to 4; any other code enters no name).
struct Side {
    std::string name;
    std::uint8_t team = 1;
};

// The inflated header of a game of the players, in slot order from slot 1.
fixture::HeaderLayout layout_of(const std::vector<Side>& sides);

// A recorded game of the inflated header, compressed whole, with `tail` as
// the bytes after it.
fixture::Bytes recording_of(std::span<const std::uint8_t> header, std::string_view tail = {});
fixture::Bytes recording_of(const fixture::HeaderLayout& layout, std::string_view tail = {});

// A recorded game of the players; `tail` makes its bytes its own, so that
// each file can be told apart after a rename.
fixture::Bytes recorded_game(const std::vector<Side>& sides, std::string_view tail = {});

// The same with "variant <variant>" as its tail.
fixture::Bytes recorded_game(const std::vector<Side>& sides, unsigned variant);

// A game of the players whose compressed header is cut to `keep` bytes.
fixture::Bytes cut_game(const std::vector<Side>& sides, std::size_t keep);

// A file of `file_size` bytes of 0x11 that begins with `header_length`
// (as far as the file reaches).
fixture::Bytes header_length_only(std::uint32_t header_length, std::size_t file_size);

// A file whose header length is 0.
fixture::Bytes corrupt_game();

// Ann (team 1) against Bob (team 2), Ann's slot storing 9,000,004 name
// bytes: "Ann", then zeros, which no reader of the name takes.
fixture::Bytes long_stored_name_game();

// Writes at `path` a game of Ann (team 1) against Bob (team 2) whose header
// length is `claimed`, far past its compressed header: the file is as
// long, its own bytes followed by a hole.
void write_claimed_game(const std::filesystem::path& path, std::uint32_t claimed);

}  // namespace test_support
