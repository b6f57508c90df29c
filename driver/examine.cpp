#include "driver/examine.h"

#include "header/read_header.h"
#include "header/scan.h"
#include "rename/compose.h"
#include "rename/limits.h"

#include <new>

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

// Takes into `examined` what the open of its file told: the entry, the link
// and the file.
void note_open(Examined& examined, const platform::OpenedFile& opened) {
    examined.entry = opened.through_link ? std::nullopt : opened.identity;
    examined.through_link = opened.through_link;
    examined.file = opened.identity;
}

// The examination of a game whose file is open.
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
            examined.outcome = Outcome::corrupt;
            break;
    }
    return examined;
}

// A game whose file could not be opened, as `failure` says: corrupt, as one
// game at a time finds it, unless the host lacked a resource for the open.
// Where its entry is a link, what the link names may still come into being,
// so the entry is tested to tell.
Examined unopened(const std::string& source_path, platform::OpenFailure failure, const Services& services) {
    Examined examined;
    if (failure == platform::OpenFailure::short_of_resources) {
        examined.standing = Standing::short_of_resources;
    }
    const platform::Probe probe = services.host->probe_entry(source_path.c_str());
    examined.through_link = probe.entry == platform::Entry::present && probe.link;
    return examined;
}

// One try of an examination; where an allocation in it fails, the game is
// short of memory, as where its buffers cannot be had.
template <typename Try>
Examined within_memory(const Try& examine) {
    try {
        return examine();
    } catch (const std::bad_alloc&) {
        return short_of_memory();
    }
}

// examine_making_room with each try made within_memory; a template, so
// that no function object is allocated around a try.
template <typename Try>
Examined making_room(const Try& examine, const std::function<bool()>& make_room) {
    Examined examined = within_memory(examine);
    while (examined.standing == Standing::short_of_resources && make_room()) {
        examined = within_memory(examine);
    }
    return examined;
}

// The game decided by its path alone, before anything is opened.
std::optional<Examined> decided_by_path(const std::string& source_path) {
    if (source_path.size() <= SOURCE_PATH_LIMIT) {
        return std::nullopt;
    }
    Examined examined;
    examined.outcome = Outcome::too_long;
    examined.standing = Standing::by_path;
    return examined;
}

// One examination of the game whose result `ahead` was examined before
// its turn, through one open for reading and writing (examine_at_turn).
Examined examine_opened_at_turn(const std::string& source_path, const Examined& ahead, HeaderBuffer& header,
                                const Services& services) {
    platform::OpenFailure failure = platform::OpenFailure::refused;
    std::optional<platform::OpenedFile> opened =
        services.host->open_record(source_path.c_str(), platform::Access::read_write, &failure);
    if (!opened) {
        return unopened(source_path, failure, services);
    }
    if (ahead.standing == Standing::read && reads_as_before(*opened, ahead.evidence)) {
        Examined standing = ahead;
        note_open(standing, *opened);
        return standing;
    }
    return examine_opened(source_path, *opened, header, services);
}

}  // namespace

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
            return unopened(source_path, failure, services);
        }
        return examine_opened(source_path, *opened, header, services);
    });
}

Examined examine_making_room(const std::function<Examined()>& examine, const std::function<bool()>& make_room) {
    return making_room(examine, make_room);
}

Examined examine_at_turn(const std::string& source_path, const Examined& ahead, HeaderBuffer& header,
                         const Services& services, const std::function<bool()>& make_room) {
    if (ahead.standing == Standing::by_path) {
        return ahead;
    }
    return making_room([&] { return examine_opened_at_turn(source_path, ahead, header, services); }, make_room);
}

}  // namespace mgx
