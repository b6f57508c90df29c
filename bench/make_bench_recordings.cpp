// Writes realistic recorded games into a folder, each named after its
// players as the renamer names it, so that a run over the folder renames
// nothing and can be repeated.
// Usage: make_bench_recordings <folder> <count> [unnamed|same|pairs]
// With "unnamed" after the count: the same recordings named rec_00000.mgx
// and on, in the order of the games, so that a run renames every one (the
// share benchmark). With "same": small recordings of the same two players
// instead, named r00000.mgx and on, for the growth benchmark; a run gives
// every one a new name. With "pairs": small recordings, two of each of
// count / 2 pairings of players named with letters only, named r00000.mgx
// and on, for the second-run benchmark.
#include "header/scan.h"
#include "recording_writer.h"
#include "rename/compose.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr std::size_t SMALLEST_HEADER = 600'000;
constexpr std::size_t HEADER_SIZE_SPREAD = 600'000;

std::vector<fixture::Player> players_of_game(unsigned game) {
    static const char* const names[] = {"Kestrel", "Tolan", "Marrow", "Iskra", "Quill", "Brannoc", "Sefa", "Odo"};
    std::vector<fixture::Player> players;
    const unsigned count = 2 + game % 7;  // 2 to 8 players
    for (unsigned p = 0; p < count; ++p) {
        // Two teams, or none in every fifth game; the game number keeps
        // every name distinct.
        auto team = static_cast<std::uint8_t>(game % 5 == 0 ? mgx::NO_TEAM : mgx::FIRST_TEAM + p % 2);
        players.push_back({1, std::string(names[p]) + std::to_string(game), team, 0, std::nullopt});
    }
    return players;
}

}  // namespace

// Small recordings of one game between the same two players.
void write_same_named(const std::string& folder, unsigned count) {
    fixture::HeaderLayout layout;
    layout.players = {{1, "Kestrel", mgx::FIRST_TEAM, 0, std::nullopt},
                      {1, "Tolan", static_cast<std::uint8_t>(mgx::FIRST_TEAM + 1), 0, std::nullopt}};
    fixture::RecordingFile file;
    file.compressed = fixture::deflate_raw(fixture::build_header(layout));
    const fixture::Bytes bytes = fixture::build_recording(file);
    for (unsigned game = 0; game < count; ++game) {
        char name[32];
        std::snprintf(name, sizeof name, "r%05u.mgx", game);
        fixture::write_file(folder + name, bytes);
    }
}

// A name of letters alone for the number: A, B, ... Z, BA, BB, ...
std::string letters_of(unsigned number) {
    std::string letters;
    do {
        letters.insert(letters.begin(), static_cast<char>('A' + number % 26));
        number /= 26;
    } while (number != 0);
    return letters;
}

// Small recordings, two games of each pairing of players, the pairings told
// apart by letters alone, so that every pair of names has one spelling key.
void write_pairs(const std::string& folder, unsigned count) {
    for (unsigned game = 0; game < count; ++game) {
        const std::string tag = letters_of(game / 2);
        fixture::HeaderLayout layout;
        layout.players = {{1, "Kes" + tag, mgx::FIRST_TEAM, 0, std::nullopt},
                          {1, "Tol" + tag, static_cast<std::uint8_t>(mgx::FIRST_TEAM + 1), 0, std::nullopt}};
        fixture::RecordingFile file;
        file.compressed = fixture::deflate_raw(fixture::build_header(layout));
        char name[32];
        std::snprintf(name, sizeof name, "r%05u.mgx", game);
        fixture::write_file(folder + name, fixture::build_recording(file));
    }
}

int main(int argc, char** argv) {
    const std::string mode = argc == 4 ? argv[3] : "";
    if ((argc != 3 && argc != 4) || (argc == 4 && mode != "same" && mode != "unnamed" && mode != "pairs")) {
        std::fprintf(stderr, "usage: make_bench_recordings <folder> <count> [unnamed|same|pairs]\n");
        return 2;
    }
    const std::string folder = std::string(argv[1]) + "/";
    const auto count = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));
    if (mode == "same") {
        write_same_named(folder, count);
        return 0;
    }
    if (mode == "pairs") {
        write_pairs(folder, count);
        return 0;
    }
    for (unsigned game = 0; game < count; ++game) {
        const std::size_t size = SMALLEST_HEADER + (std::size_t{game} * 7919u) % HEADER_SIZE_SPREAD;
        fixture::Bytes header = fixture::build_header(fixture::realistic_layout(players_of_game(game), size, game));
        std::optional<mgx::PlayerSlots> slots = mgx::scan_player_table(header);
        const mgx::ComposedName name = slots ? mgx::compose_name(*slots) : mgx::ComposedName{};
        if (name.end != mgx::NameEnd::composed) {
            std::fprintf(stderr, "game %u: no name\n", game);
            return 1;
        }
        fixture::RecordingFile file;
        file.compressed = fixture::deflate_raw(header);
        file.tail = fixture::realistic_filler(4096, game);
        char unnamed[32];
        std::snprintf(unnamed, sizeof unnamed, "rec_%05u.mgx", game);
        fixture::write_file(folder + (mode == "unnamed" ? std::string(unnamed) : name.name),
                            fixture::build_recording(file));
    }
    return 0;
}
