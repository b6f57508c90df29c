// What a directory run has learnt about the names of its directory, so that
// the free-name search of each game skips the names it already knows to be
// taken. Owned by the run and handed to each search and rename in turn; one
// thread uses it at a time. Single-file mode searches with a fresh one.
//
// The promise: a search that skips what the memory knows chooses the name
// that the plain search (testing every candidate from the plain name upward)
// would choose at that moment. It rests on three rules.
//
// 1. A name is known taken only as the bytes that a test found taken, or
//    that the run's own rename created, and with the entry that held it
//    then (its identity: the file, or the link itself). A test of that
//    spelling would still find an entry, whatever the file system's rules
//    for letter case: a folding file system answers for more spellings,
//    never for fewer.
// 2. When the run's own rename moves an entry away from its name, that name
//    is forgotten, and so is every name known taken by the same entry:
//    whatever spelling a file system took for it (another letter case, a
//    composed or decomposed accent, a Windows short name), the test that
//    found it taken found that entry. So is every name known taken that
//    differs from the moved one in the ASCII letter case of its own name
//    alone, whatever entry held it: a share whose client makes up its own
//    inode numbers gives one file another identity under each spelling,
//    and where letter case counts, such a name is only tested again. Where
//    the entry is not known (the source is a link, or the host gave no
//    identity), everything is forgotten.
// 3. When any other name leaves the directory, as the watch on it reports
//    (another program removed or renamed it), every name that the departed
//    one may have been taken for is forgotten: the names of its spelling key
//    (spelling_key: every spelling that a file system may take for it), the
//    other names of the entries that held those, and every name that may be
//    a short name (may_be_short_name), which answers for an entry of any
//    key; a departed name that may itself be a short name, or a watch that
//    cannot say what left, forgets everything. So another program's files
//    coming and going cost the run nothing but their own names. Where the
//    host gives no watch, a name that another program frees while the run
//    goes on stays known taken (see README).
//
// Forgetting is always sound: a name forgotten is only tested again. So a
// change of the memory that cannot have the memory it asks for (a name's
// record, an index's key: std::bad_alloc) forgets everything instead, and
// no change of it fails.
//
// So a number is skipped only while the entry seen under it may still hold
// it. Every candidate that is not skipped is tested as the plain search
// tests it; the limits of a candidate grow with its number, so a skipped
// one never hid an end of the search. Each name is learnt and forgotten at
// most once per test that found it, so the cost of a run grows with the
// number of its tests, whatever the names.
#pragma once

#include "platform/platform.h"
#include "rename/record_name.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace mgx {

// A stem is a candidate path less its ".mgx" and its bracketed number, as
// its bytes stand. A stem is held only once a test of its own search has
// found one of its names taken, and dropped when nothing is known of it any
// more. A name whose stem itself ends in "(n)" is a candidate of two stems,
// and is kept under each that is held.
//
// Numbers known taken for one stem, 0 standing for the stem's own name
// (stem + ".mgx") and n for stem + "(n).mgx": disjoint, non-adjacent ranges,
// each from its first number to one past its last.
using TakenRanges = std::map<std::int32_t, std::int32_t>;

// What a memory asks, before each search, for what happened in the directory
// since it last asked.
using ChangeSource = std::function<platform::DirectoryChanges()>;

class NameMemory {
public:
    // A memory that learns of departures from `changes` (none: it learns of
    // none).
    explicit NameMemory(ChangeSource changes = {});

    // The lowest number from `from` on that is not known taken for the stem.
    std::int32_t first_not_known_taken(const std::string& stem, std::int32_t from) const;

    // Before a search: takes in what the watch saw leave the directory since
    // the last search (rule 3).
    void catch_up();

    // A test of the search for `stem` found an entry under `path`, one of
    // that stem's candidates, its identity `entry` (none when the host gave
    // none): the stem is held from now on, and the name is known taken
    // under each of its stems that is held.
    void found_taken(const std::string& stem, const std::string& path,
                     const std::optional<platform::FileIdentity>& entry);

    // The run's own rename moved `entry` from the name `from` to `to`: what
    // it freed is forgotten (rule 2), and the name it created is known
    // taken under each of its stems that is held, so that a folder of
    // distinct names leaves nothing behind.
    void renamed(const std::string& from, const std::string& to, const std::optional<platform::FileIdentity>& entry);

private:
    template <typename Change>
    void change_or_forget(const Change& change);
    // A name known taken, read from its path once, when it was learnt.
    struct KnownName {
        std::array<std::optional<NameForm>, 2> forms;  // forms_of the path, viewing the path that keys it
        std::string key;                               // the spelling key of its own name
        std::string folded;                            // the path, its own name's ASCII letters capitals
        bool short_name = false;                       // its own name may be a short name
        std::optional<platform::FileIdentity> holder;  // the entry that held it; none: not known
    };
    using Known = std::map<std::string, KnownName>;
    struct ByPath {
        bool operator()(Known::iterator a, Known::iterator b) const { return a->first < b->first; }
    };
    // Known names, each once, in the order of their paths.
    using Names = std::set<Known::iterator, ByPath>;

    // The run's own rename took the name `path` away from `entry` (rule 2).
    void moved_away(const std::string& path, const std::optional<platform::FileIdentity>& entry);
    // Another program took `departed` out of the directory (rule 3).
    void forget_related(const std::string& departed);
    // Knows `path` taken by `entry` under each of its stems that is held;
    // nothing where none is.
    void remember(const std::string& path, const std::optional<platform::FileIdentity>& entry);
    // Whether the stem of any of the forms is held.
    bool holds_a_stem_of(const std::array<std::optional<NameForm>, 2>& forms) const;
    // The record of a name not known yet, in every index but its holder's.
    Known::iterator learn(const std::string& path);
    // Forgets each of the names; the set itself is left holding their spent
    // iterators.
    void forget_all(const Names& names);
    // Forgets the name under its stems and takes its record out of every
    // index.
    void forget(Known::iterator name);
    void forget_everything();

    ChangeSource changes_;
    std::map<std::string, TakenRanges, std::less<>> stems_;
    // Each name known taken, and the same names under what a departure or a
    // rename looks them up by: each record's holder (none: not known), key,
    // folded path and whether it may be a short name.
    Known known_;
    std::map<std::optional<platform::FileIdentity>, Names> by_holder_;
    std::map<std::string, Names> by_key_;
    std::map<std::string, Names> by_case_;
    Names short_names_;
    std::multiset<std::string> own_departures_;  // names the run moved away, to come from the watch
};

}  // namespace mgx
