/*
 * Decides a game in stages, each of which can end it: the path's length, the open, the header
 * read, the player table, the composed name and the target path. examine_record runs them inside
 * within_memory and passes to examine_opened or examine_unopened, which a caller with an open
 * result of its own can enter directly. The outcome says what the game's line shows; the standing,
 * set apart from it, says whether the result can still be used later.
 */
#include "driver/examine.h"

#include "header/read_header.h"
#include "header/scan.h"
#include "rename/compose.h"
#include "rename/limits.h"

namespace mgx {

namespace {

// The outcome of a game whose header was inflated into `header`, and its
// target path when it is to be renamed.
Outcome outcome_of_header(const std::string& source_path, const HeaderBuffer& header, std::string& target) {
    std::optional<PlayerSlots> slots = scan_player_table(header);
    if (!slots) {
        return Outcome::no_player_table;
    }
    const ComposedName name = compose_name(*slots);
    if (name.end == NameEnd::unspellable) {
        return Outcome::unspellable;
    }
    // A path is built only from a composed name, so a name that did not compose and a path that
    // could not be built both end as too_long below.
    std::optional<std::string> built =
        name.end == NameEnd::composed ? build_target_path(source_path, name.name) : std::nullopt;
    if (!built) {
        return Outcome::too_long;
    }
    if (*built == source_path) {
        return Outcome::already_named;
    }
    target = std::move(*built);
    return Outcome::rename;
}

// The game decided by its path alone, before anything is opened.
std::optional<Examined> decided_by_path(const std::string& source_path) {
    // A path of exactly SOURCE_PATH_LIMIT bytes passes; one byte more is refused.
    if (source_path.size() <= SOURCE_PATH_LIMIT) {
        return std::nullopt;
    }
    Examined examined;
    examined.outcome = Outcome::too_long;
    examined.standing = Standing::by_path;
    return examined;
}

}  // namespace

void note_open(Examined& examined, const platform::OpenedFile& opened) {
    // The identity is that of the file reached, which through a link is not the entry's own, so
    // only `file` keeps it then.
    examined.entry = opened.through_link ? std::nullopt : opened.identity;
    examined.through_link = opened.through_link;
    examined.file = opened.identity;
}

Examined examine_opened(const std::string& source_path, const platform::OpenedFile& opened, HeaderBuffer& header,
                        const Services& services) {
    Examined examined;
    note_open(examined, opened);
    const HeaderRead read = read_header_block(opened, header, services.inflate_memory);
    examined.evidence = read.evidence;
    switch (read.end) {
        case ReadEnd::inflated:
            examined.standing = Standing::read;
            examined.outcome = outcome_of_header(source_path, header, examined.target);
            break;
        case ReadEnd::corrupt:
            examined.standing = Standing::read;
            examined.outcome = Outcome::corrupt;
            break;
        case ReadEnd::out_of_memory:
            examined.standing = Standing::short_of_resources;
            // The same outcome as a damaged file's: only the standing tells them apart, and it
            // makes stands_at_its_turn refuse the result.
            examined.outcome = Outcome::corrupt;
            break;
    }
    return examined;
}

Examined examine_unopened(const std::string& source_path, platform::OpenFailure failure, const Services& services) {
    Examined examined;
    if (failure == platform::OpenFailure::short_of_resources) {
        examined.standing = Standing::short_of_resources;
    }
    const platform::Probe probe = services.host->probe_entry(source_path.c_str());
    // A link to nothing fails to open yet is present here; marking it keeps an early result from
    // standing at the turn.
    examined.through_link = probe.entry == platform::Entry::present && probe.link;
    return examined;
}

Examined short_of_memory() {
    Examined examined;
    examined.standing = Standing::short_of_resources;
    return examined;
}

Examined examine_record(const std::string& source_path, platform::Access access, HeaderBuffer& header,
                        const Services& services) {
    return within_memory([&] {
        if (std::optional<Examined> by_path = decided_by_path(source_path)) {
            return *by_path;
        }
        platform::OpenFailure failure = platform::OpenFailure::refused;
        std::optional<platform::OpenedFile> opened = services.host->open_record(source_path.c_str(), access, &failure);
        if (!opened) {
            return examine_unopened(source_path, failure, services);
        }
        return examine_opened(source_path, *opened, header, services);
    });
}

}  // namespace mgx
