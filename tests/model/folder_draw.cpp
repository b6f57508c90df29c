#include "folder_draw.h"

#include "rename/compose.h"
#include "rename/record_name.h"
#include "walk_folder.h"

#include <algorithm>
#include <random>
#include <set>

namespace model {

namespace {

namespace fs = std::filesystem;
using test_support::Side;

// The longest name the POSIX file systems tried here hold.
constexpr std::size_t NAME_MAX_BYTES = 255;

// A number from 0 to n - 1.
std::size_t below(std::mt19937& random, std::size_t n) { return random() % n; }

// Players whose games share a name, and that name less its ".mgx".
struct Family {
    std::vector<Side> sides;
    std::string stem;
};

// The stem that the tool composes for the players.
std::string stem_of(const std::vector<Side>& sides) {
    mgx::PlayerSlots slots;
    for (std::size_t i = 0; i < sides.size(); ++i) {
        slots[i + 1].kind = 1;
        slots[i + 1].stored_name = sides[i].name;
        slots[i + 1].name_length = static_cast<std::int32_t>(sides[i].name.size());
        slots[i + 1].team = sides[i].team;
    }
    const mgx::ComposedName name = mgx::compose_name(slots);
    return name.end == mgx::NameEnd::composed ? name.name.substr(0, name.name.size() - mgx::RECORD_SUFFIX.size())
                                              : std::string();
}

// The families of one seed. Ann and Bob come in three spellings; the last
// family's names are drawn so that its composed name, of 248 to 256 bytes,
// lands on either side of the name limit, with or without a number.
std::vector<Family> families_of(std::mt19937& random) {
    const std::size_t long_total = 240 + below(random, 9);
    const std::size_t first = 100 + below(random, 40);
    std::vector<std::vector<Side>> sides = {
        {{"Ann", 2}, {"Bob", 3}},
        {{"ann", 2}, {"bob", 3}},
        {{"ANN", 2}, {"BOB", 3}},
        {{"Cid", 2}, {"Dee", 2}, {"Eve", 3}},
        {{"Fay", 1}, {"Gus", 1}},
        {{"H/i:j", 2}, {"K*l?m", 3}},  // bytes that no file name may hold
        {{std::string(first, 'x'), 2}, {std::string(long_total - first, 'y'), 3}},
    };
    std::vector<Family> families;
    for (std::vector<Side>& players : sides) {
        std::string stem = stem_of(players);
        families.push_back({std::move(players), std::move(stem)});
    }
    return families;
}

// Candidate n of a stem, as the free-name search forms it.
std::string candidate(const std::string& stem, std::size_t n) {
    return n == 0 ? stem + ".mgx" : stem + "(" + std::to_string(n) + ").mgx";
}

std::string ascii_lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return text;
}

std::string ascii_upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
    return text;
}

fixture::Bytes bytes_of(std::string_view text) { return fixture::Bytes(text.begin(), text.end()); }

std::string numbered(const char* format, unsigned i) {
    char name[32];
    std::snprintf(name, sizeof name, format, i);
    return name;
}

// A game's content: mostly intact, else damaged in one of the ways that a
// run meets.
fixture::Bytes game_bytes(std::mt19937& random, const Family& family, unsigned variant) {
    switch (below(random, 8)) {
        case 0:
            return test_support::cut_game(family.sides, 20 + below(random, 200));  // the stream cut short
        case 1: {
            // A header length of 0 to 7, in a file that may end inside the prefix.
            const auto header_length = static_cast<std::uint32_t>(below(random, 8));
            return test_support::header_length_only(header_length, below(random, 12));
        }
        case 2:
            return test_support::header_length_only(0xFFFFFFF0u, 64);  // claims more than the file holds
        case 3:
            return {};
        default:
            return test_support::recorded_game(family.sides, variant);
    }
}

// The name of game i of `own` family.
std::string game_name(std::mt19937& random, const std::vector<Family>& families, const Family& own, unsigned i,
                      const DrawRules& rules) {
    const Family& any = families[below(random, families.size())];
    switch (below(random, 10)) {
        case 3:
            return numbered("G%03u.MGX", i);
        case 4:
            return candidate(any.stem, 0);  // already named, or another family's plain name
        case 5:
            return candidate(own.stem, 1 + below(random, 6));  // its own name is one of its candidates
        case 6:
            return candidate(any.stem, 1 + below(random, 6));
        case 7:
            // Its own name or a candidate of it in other letter case.
            return below(random, 2) == 0 ? ascii_lower(candidate(own.stem, below(random, 3)))
                                         : ascii_upper(candidate(own.stem, below(random, 3)));
        case 8: {
            // A source path of 258, 259 or 260 bytes, around its limit.
            const std::size_t path_size = 258 + below(random, 3);
            if (path_size > rules.prefix_size + 12 && path_size - rules.prefix_size <= NAME_MAX_BYTES) {
                std::string name = numbered("p%03u", i);
                name.append(path_size - rules.prefix_size - name.size() - 4, 'L');
                return name + ".mgx";
            }
            return numbered("g%03u.mgx", i);
        }
        default:
            return numbered("g%03u.mgx", i);
    }
}

void add_games(std::mt19937& random, const std::vector<Family>& families, const DrawRules& rules,
               std::vector<DrawnEntry>& entries) {
    // Ann and Bob most often, so that many games compete for one name.
    const std::size_t weights[] = {0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 6};
    const unsigned games = 6 + static_cast<unsigned>(below(random, 20));
    for (unsigned i = 0; i < games; ++i) {
        const Family& own = families[weights[below(random, std::size(weights))]];
        DrawnEntry entry;
        entry.name = game_name(random, families, own, i, rules);
        entry.bytes = game_bytes(random, own, i);
        entries.push_back(std::move(entry));
    }
}

// Entries that bear candidate names before the run, with holes between
// them: files that are no game, games of other players, directories and
// links.
void add_taken_names(std::mt19937& random, const std::vector<Family>& families, const DrawRules& rules,
                     std::vector<DrawnEntry>& entries) {
    const std::vector<DrawnEntry> games = entries;
    const unsigned stems = 1 + static_cast<unsigned>(below(random, 3));
    for (unsigned s = 0; s < stems; ++s) {
        const Family& family = families[below(random, families.size())];
        for (std::size_t n = 0; n < 8; ++n) {
            if (below(random, 5) >= 2) {
                continue;  // a hole
            }
            DrawnEntry entry;
            entry.name = candidate(family.stem, n);
            switch (below(random, 6)) {
                case 0:
                    entry.bytes = bytes_of("taken by a file that is no game");
                    break;
                case 1:
                    entry.kind = EntryKind::directory;
                    break;
                case 2:
                    entry.kind = rules.links ? EntryKind::dangling_link : EntryKind::directory;
                    break;
                case 3:
                    if (rules.links) {
                        entry.kind = EntryKind::link;
                        entry.link_target = games[below(random, games.size())].name;
                    } else {
                        entry.kind = EntryKind::directory;
                    }
                    break;
                case 4:
                    entry.bytes = test_support::recorded_game(families[below(random, families.size())].sides,
                                                              static_cast<unsigned>(100 + n));
                    break;
                default:
                    // The extension in capitals: listed, and a candidate
                    // only where names fold.
                    entry.name = entry.name.substr(0, entry.name.size() - 4) + ".MGX";
                    entry.bytes = test_support::recorded_game(family.sides, static_cast<unsigned>(200 + n));
                    break;
            }
            entries.push_back(std::move(entry));
        }
    }
}

std::optional<MidRunChange> draw_change(std::mt19937& random, const std::vector<Family>& families,
                                        const std::vector<DrawnEntry>& entries) {
    if (below(random, 10) >= 7) {
        return std::nullopt;
    }
    MidRunChange change;
    change.at_rename = static_cast<int>(below(random, 4));
    switch (below(random, 3)) {
        case 0:
            break;
        case 1:
            change.kind = ChangeKind::create;
            change.name = candidate(families[below(random, families.size())].stem, below(random, 6));
            break;
        default:
            // Other players in one of the games, which a worker may have
            // read already.
            change.kind = ChangeKind::rewrite;
            change.name = entries[below(random, entries.size())].name;
            change.bytes = test_support::recorded_game(families[below(random, families.size())].sides, 300);
            break;
    }
    if (change.name.size() > NAME_MAX_BYTES) {
        return std::nullopt;
    }
    return change;
}

// The players of a game that another program writes over one of the
// folder's: those of a family, or players that no other game has.
std::vector<Side> other_players(std::mt19937& random, const std::vector<Family>& families) {
    const std::size_t pick = below(random, 7);
    return pick < 6 ? families[pick].sides : std::vector<Side>{{"Zed", 2}, {"Yul", 3}};
}

// A file of the folder at least `size` bytes long; none when no file is.
std::optional<std::size_t> file_of_at_least(std::mt19937& random, const std::vector<DrawnEntry>& entries,
                                            std::size_t size) {
    std::vector<std::size_t> files;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].kind == EntryKind::file && entries[i].bytes.size() >= size) {
            files.push_back(i);
        }
    }
    if (files.empty()) {
        return std::nullopt;
    }
    return files[below(random, files.size())];
}

// An entry that bears a candidate name of a family, as one that an earlier
// game may have found taken: of Ann and Bob, whose games are the most, or
// else of any family; any entry when none does.
std::size_t taken_candidate(std::mt19937& random, const std::vector<Family>& families,
                            const std::vector<DrawnEntry>& entries) {
    std::set<std::string> candidates;
    const std::size_t drawn_from = below(random, 2) == 0 ? 1 : families.size();
    for (std::size_t f = 0; f < drawn_from; ++f) {
        for (std::size_t n = 0; n < 8; ++n) {
            candidates.insert(candidate(families[f].stem, n));
        }
    }
    std::vector<std::size_t> bearing;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (candidates.count(entries[i].name) != 0) {
            bearing.push_back(i);
        }
    }
    return bearing.empty() ? below(random, entries.size()) : bearing[below(random, bearing.size())];
}

// The changes that keep a file's size and times, hold a lease, or remove a
// name, drawn only for states where draw_change drew none, so that every
// state that it draws stays as it was.
std::optional<MidRunChange> draw_quiet_change(std::mt19937& random, const std::vector<Family>& families,
                                              const std::vector<DrawnEntry>& entries, const DrawRules& rules) {
    MidRunChange change;
    change.at_rename = static_cast<int>(below(random, 4));
    switch (below(random, 5)) {
        case 0:
            // Drawn from what follows, so that every state drawn before stays.
            if (below(random, 2) == 0) {
                return std::nullopt;
            }
            change.kind = ChangeKind::remove_renamed;
            return change;
        case 1:
            change.kind = ChangeKind::rewrite_keeping_times;
            break;
        case 2:
            change.kind = ChangeKind::rewrite_through_mapping;
            break;
        case 3:
            change.kind = ChangeKind::lease;
            break;
        default:
            change.kind = ChangeKind::remove;
            change.name = entries[taken_candidate(random, families, entries)].name;
            return change;
    }
    if (!rules.leases_and_mappings && change.kind != ChangeKind::rewrite_keeping_times) {
        return std::nullopt;
    }
    if (change.kind != ChangeKind::lease) {
        change.bytes = test_support::recorded_game(other_players(random, families), 400);
    }
    const std::optional<std::size_t> file = file_of_at_least(random, entries, change.bytes.size());
    if (!file) {
        return std::nullopt;
    }
    change.name = entries[*file].name;
    if (change.kind != ChangeKind::lease) {
        // The same size as the file: bytes after the header are never read.
        change.bytes.resize(entries[*file].bytes.size(), 0x5A);
    }
    return change;
}

// Drops every entry whose name the file system would take for an earlier
// one's, and every name past NAME_MAX.
void keep_distinct_names(std::vector<DrawnEntry>& entries, const DrawRules& rules) {
    std::set<std::string> seen;
    std::vector<DrawnEntry> kept;
    for (DrawnEntry& entry : entries) {
        const std::string key = rules.names_fold_case ? ascii_lower(entry.name) : entry.name;
        if (entry.name.size() <= NAME_MAX_BYTES && seen.insert(key).second) {
            kept.push_back(std::move(entry));
        }
    }
    entries = std::move(kept);
}

const char* kind_name(EntryKind kind) {
    switch (kind) {
        case EntryKind::file:
            return "file";
        case EntryKind::directory:
            return "directory";
        case EntryKind::dangling_link:
            return "dangling link";
        case EntryKind::link:
            return "link";
    }
    return "";
}

}  // namespace

FolderState draw_folder(std::uint32_t seed, const DrawRules& rules) {
    std::mt19937 random(seed);
    const std::vector<Family> families = families_of(random);
    FolderState state;
    add_games(random, families, rules, state.entries);
    add_taken_names(random, families, rules, state.entries);
    keep_distinct_names(state.entries, rules);
    if (rules.other_program) {
        state.change = draw_change(random, families, state.entries);
        if (!state.change && !state.entries.empty()) {
            state.change = draw_quiet_change(random, families, state.entries, rules);
        }
    }
    return state;
}

void write_folder(const fs::path& dir, const FolderState& state) {
    for (const DrawnEntry& entry : state.entries) {
        const fs::path path = dir / entry.name;
        switch (entry.kind) {
            case EntryKind::file:
                fixture::write_file(path.string(), entry.bytes);
                break;
            case EntryKind::directory:
                fs::create_directory(path);
                break;
            case EntryKind::dangling_link:
                fs::create_symlink("nowhere", path);
                break;
            case EntryKind::link:
                fs::create_symlink(entry.link_target, path);
                break;
        }
    }
}

const char* change_kind_name(ChangeKind kind) {
    switch (kind) {
        case ChangeKind::create_chosen:
            return "create_chosen";
        case ChangeKind::create:
            return "create";
        case ChangeKind::rewrite:
            return "rewrite";
        case ChangeKind::rewrite_keeping_times:
            return "rewrite_keeping_times";
        case ChangeKind::rewrite_through_mapping:
            return "rewrite_through_mapping";
        case ChangeKind::lease:
            return "lease";
        case ChangeKind::remove:
            return "remove";
        case ChangeKind::remove_renamed:
            return "remove_renamed";
    }
    return "";
}

std::string describe(const FolderState& state) {
    std::string text;
    for (const DrawnEntry& entry : state.entries) {
        text += "  " + entry.name + ": " + kind_name(entry.kind);
        if (entry.kind == EntryKind::file) {
            text += " of " + std::to_string(entry.bytes.size()) + " bytes";
        } else if (entry.kind == EntryKind::link) {
            text += " to " + entry.link_target;
        }
        text += "\n";
    }
    if (state.change) {
        const char* what[] = {"creates the name it gives",
                              "creates ",
                              "rewrites ",
                              "rewrites, its size and times kept, ",
                              "rewrites through a shared mapping ",
                              "holds a read lease for the whole run on ",
                              "removes ",
                              "takes away the game it renames"};
        const std::string number = std::to_string(state.change->at_rename);
        std::string when = "  ";
        if (state.change->kind == ChangeKind::create || state.change->kind == ChangeKind::remove) {
            when = "  after rename " + number + " ";
        } else if (state.change->kind == ChangeKind::create_chosen ||
                   state.change->kind == ChangeKind::remove_renamed) {
            when = "  before rename " + number + " ";
        } else if (changes_content(state.change->kind)) {
            when = "  before a turn ";
        }
        text += when + "another program " + what[static_cast<int>(state.change->kind)] + state.change->name + "\n";
    }
    return text;
}

bool changes_content(ChangeKind kind) {
    return kind == ChangeKind::rewrite || kind == ChangeKind::rewrite_keeping_times ||
           kind == ChangeKind::rewrite_through_mapping;
}

}  // namespace model
