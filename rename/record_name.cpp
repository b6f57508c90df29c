/*
 * Builds record names from a stem and a number, and reads them back. forms_of takes a path apart
 * through stem_of and bracketed_number, and numbered_name joins either resulting form into the
 * same path again, so the two must change together. spelling_key and may_be_short_name instead
 * reduce a name to what matters when one entry may answer to several spellings. The functions keep
 * no state between calls, and the views they return point into the caller's characters.
 */
#include "rename/record_name.h"

#include "platform/platform.h"

namespace mgx {

namespace {

constexpr char NUMBER_OPEN = '(';
constexpr char NUMBER_CLOSE = ')';

// The short (8.3) names that FAT and NTFS make for longer names: a base of
// at most 8 characters, holding "~" followed by a digit, then at most one
// "." and an extension of at most 3.
constexpr std::size_t SHORT_BASE_LIMIT = 8;
constexpr std::size_t SHORT_EXTENSION_LIMIT = 3;
constexpr char SHORT_NAME_TAIL = '~';
constexpr char EXTENSION_DOT = '.';

// Whether a byte continues a UTF-8 character: 10xxxxxx.
bool continues_character(char c) { return (static_cast<unsigned char>(c) & 0xC0U) == 0x80U; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The number in brackets that ends a stem, written as numbered_name writes
// it, and where its "(" stands.
struct Bracketed {
    std::size_t open = 0;
    std::int32_t number = 0;
};

std::optional<Bracketed> bracketed_number(std::string_view stem) {
    if (!stem.ends_with(NUMBER_CLOSE)) {
        return std::nullopt;
    }
    const std::size_t open = stem.rfind(NUMBER_OPEN);
    // The closing bracket is the last byte, so a "(" found stands before it and the subtraction
    // cannot wrap; "a()" gives 3 - 1 - 2 = 0 digits.
    const std::size_t digits = open == std::string_view::npos ? 0 : stem.size() - open - 2;
    // A leading zero is refused because numbered_name never writes one: "a(07)" and "a(0)" are not
    // numbered forms, and 0 stays reserved for the bare stem.
    if (digits == 0 || stem[open + 1] == '0') {
        return std::nullopt;
    }
    std::int64_t value = 0;
    for (char c : stem.substr(open + 1, digits)) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
        // Checked after each digit, so the 64-bit value stays far from overflow however long the
        // digits run; 2147483646 passes and 2147483647 does not.
        if (value > LAST_NUMBER) {
            return std::nullopt;
        }
    }
    return Bracketed{open, static_cast<std::int32_t>(value)};
}

}  // namespace

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_upper(a[i]) != ascii_upper(b[i])) {
            return false;
        }
    }
    return true;
}

bool is_record_name(std::string_view name) {
    // The length test comes first, as the subtraction in the next line would wrap for a shorter
    // name.
    return name.size() >= RECORD_SUFFIX.size() &&
           equals_ignoring_ascii_case(name.substr(name.size() - RECORD_SUFFIX.size()), RECORD_SUFFIX);
}

std::string spelling_key(std::string_view name) {
    std::string key;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (platform::is_lead_byte(c)) {
            ++i;  // a character of two bytes: its second may look like ASCII
            continue;
        }
        const auto byte = static_cast<unsigned char>(c);
        const bool letter = ascii_upper(c) >= 'A' && ascii_upper(c) <= 'Z';
        // "Game(2).mgx" and "GAME(2).MGX" both leave "(2).".
        if (byte < 0x80 && !letter && c != ';' && c != '`') {
            key.push_back(c);
        }
    }
    return key;
}

std::string_view own_name(std::string_view path) {
    const platform::PathParts parts = platform::split_path(path);
    return path.substr(parts.drive.size() + parts.directory.size());
}

bool may_be_short_name(std::string_view name) {
    std::size_t base = 0;
    std::size_t extension = 0;
    bool dotted = false;
    bool tail = false;
    char previous = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        char shown = name[i];  // 0 for a character of two bytes
        if (platform::is_lead_byte(shown)) {
            ++i;
            shown = 0;
        } else if (continues_character(shown)) {
            continue;  // counted with the byte that began it
        }
        if (shown == EXTENSION_DOT) {
            if (dotted) {
                return false;
            }
            dotted = true;
        } else {
            // The tail counts only before the dot: "GAME~1.MGX" has base 6, extension 3 and a
            // tail, while "a.b~1" has none.
            tail = tail || (!dotted && previous == SHORT_NAME_TAIL && is_digit(shown));
            ++(dotted ? extension : base);
        }
        if (base > SHORT_BASE_LIMIT || extension > SHORT_EXTENSION_LIMIT) {
            return false;
        }
        previous = shown;
    }
    return tail;
}

std::optional<std::string_view> stem_of(std::string_view path) {
    // Letter case counts here, unlike in is_record_name: "A.MGX" is a record name but has no stem,
    // so search_free_name ends untestable for it.
    if (!path.ends_with(RECORD_SUFFIX)) {
        return std::nullopt;
    }
    return path.substr(0, path.size() - RECORD_SUFFIX.size());
}

std::string numbered_name(std::string_view stem, std::int32_t number) {
    std::string name(stem);
    if (number != 0) {
        name += NUMBER_OPEN;
        name += std::to_string(number);
        name += NUMBER_CLOSE;
    }
    name += RECORD_SUFFIX;
    return name;
}

std::array<std::optional<NameForm>, 2> forms_of(std::string_view path) {
    std::array<std::optional<NameForm>, 2> forms;
    const std::optional<std::string_view> stem = stem_of(path);
    if (!stem) {
        return forms;
    }
    forms[0] = NameForm{*stem, 0};
    // Only the last bracket is taken off: "a(2)(3).mgx" is form 0 of "a(2)(3)" and form 3 of
    // "a(2)".
    if (std::optional<Bracketed> bracketed = bracketed_number(*stem)) {
        forms[1] = NameForm{stem->substr(0, bracketed->open), bracketed->number};
    }
    return forms;
}

}  // namespace mgx
