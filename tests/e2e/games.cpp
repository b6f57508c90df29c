/*
 * Builds recordings in memory for tests: a header layout is filled in, serialized, deflated and
 * wrapped by the recording writer, and only the last function touches the disk.
 */
#include "games.h"

#include <utility>

namespace e2e {

fixture::Bytes game(const std::vector<std::pair<std::string, std::uint8_t>>& players, unsigned variant) {
    fixture::HeaderLayout layout;
    // The variant feeds both fillers and field4, so games of the same players still differ;
    // variant 0 takes fillers 0 and 1.
    layout.before_start = fixture::realistic_filler(2000, variant);
    for (const auto& [name, team] : players) {
        layout.players.push_back({1, name, team, 0, std::nullopt});
    }
    layout.after_teams = fixture::realistic_filler(50, variant + 1);
    fixture::RecordingFile file;
    file.compressed = fixture::deflate_raw(fixture::build_header(layout));
    file.field4 = variant;
    return fixture::build_recording(file);
}

fixture::HeaderLayout two_player_layout(std::string first, std::string second) {
    fixture::HeaderLayout layout;
    layout.players = {{1, std::move(first), 2, 0, std::nullopt}, {1, std::move(second), 3, 0, std::nullopt}};
    return layout;
}

fixture::Bytes two_player_game(std::string first, std::string second, const std::string& tail) {
    fixture::RecordingFile file;
    file.compressed =
        fixture::deflate_raw(fixture::build_header(two_player_layout(std::move(first), std::move(second))));
    // The tail is set beside the compressed header, so it is not deflated with it.
    file.tail.assign(tail.begin(), tail.end());
    return fixture::build_recording(file);
}

fixture::Bytes corrupt_game() {
    fixture::RecordingFile file;
    // No layout is built here, so the file has no players either.
    file.header_length = 0;
    return fixture::build_recording(file);
}

void write(const std::filesystem::path& path, const fixture::Bytes& bytes) {
    fixture::write_file(path.string(), bytes);
}

}  // namespace e2e
