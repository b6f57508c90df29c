// The POSIX host's names: the code page that Windows takes for the locale
// (as Wine, which runs Windows programs here, chooses it), the name rule of
// that code page, names converted from it to the locale's character set,
// and the characters of that set read back for the console.
#include "platform/posix_names.h"

#include "platform/console_host.h"
#include "platform/platform.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <type_traits>

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#if defined(__APPLE__)
#include <xlocale.h>  // nl_langinfo_l
#endif

namespace platform {

namespace posix {

namespace {

// The locales whose system code page is not WESTERN_CODE_PAGE, by their
// Windows names in small letters, as Windows' locale data gives them; every
// other name, known or not, takes WESTERN_CODE_PAGE.
struct CodePageLocales {
    unsigned code_page;
    std::string_view names;  // separated by single spaces
};

constexpr CodePageLocales LOCALES_BY_CODE_PAGE[] = {
    {874, "th th-th"},
    {932, "ja ja-jp"},
    {936, "zh zh-cn zh-hans zh-hans-hk zh-hans-mo zh-sg"},
    {949, "ko ko-kr"},
    {950, "zh-hant zh-hk zh-mo zh-tw"},
    {1250,
     "bs bs-latn bs-latn-ba cs cs-cz hr hr-ba hr-hr hu hu-hu pl pl-pl ro ro-md ro-ro sk sk-sk sl sl-si sq sq-al "
     "sq-mk sq-xk sr sr-latn sr-latn-ba sr-latn-me sr-latn-rs sr-latn-xk tk tk-tm"},
    {1251,
     "az-cyrl az-cyrl-az ba ba-ru be be-by bg bg-bg bs-cyrl bs-cyrl-ba ky ky-kg mk mk-mk mn mn-cyrl mn-mn ru "
     "ru-by ru-kg ru-kz ru-md ru-ru ru-ua sah sah-ru sr-cyrl sr-cyrl-ba sr-cyrl-me sr-cyrl-rs sr-cyrl-xk tg "
     "tg-cyrl tg-cyrl-tj tt tt-ru uk uk-ua uz-cyrl uz-cyrl-uz"},
    {1253, "el el-cy el-gr"},
    {1254, "az az-latn az-latn-az tr tr-cy tr-tr uz uz-latn uz-latn-uz"},
    {1255, "he he-il"},
    {1256,
     "ar ar-001 ar-ae ar-bh ar-dj ar-dz ar-eg ar-eh ar-er ar-il ar-iq ar-jo ar-km ar-kw ar-lb ar-ly ar-ma ar-mr "
     "ar-om ar-ps ar-qa ar-sa ar-sd ar-so ar-ss ar-sy ar-td ar-tn ar-ye fa fa-ir ku ku-arab ku-arab-iq pa-arab "
     "pa-arab-pk prs prs-af sd sd-arab sd-arab-pk ug ug-cn ur ur-in ur-pk"},
    {1257, "et et-ee lt lt-lt lv lv-lv"},
    {1258, "vi vi-vn"},
    {UTF8_CODE_PAGE,
     "aa aa-dj aa-er aa-et agq agq-cm ak ak-gh am am-et as as-in asa asa-tz ast ast-es bas bas-cm bem bem-zm "
     "bez bez-tz bm bm-latn bm-latn-ml bn bn-bd bn-in bo bo-cn bo-in brx brx-in byn byn-er ccp ccp-cakm "
     "ccp-cakm-bd ccp-cakm-in ce ce-ru ceb ceb-latn ceb-latn-ph cgg cgg-ug chr chr-cher chr-cher-us cu cu-ru "
     "dav dav-ke de-it dje dje-ne doi doi-deva doi-deva-in dua dua-cm dv dv-mv dyo dyo-sn dz dz-bt ebu ebu-ke "
     "ee ee-gh ee-tg en-150 en-ae en-at en-bi en-ch en-cy en-de en-dk en-fi en-il en-nl en-se en-si eo eo-001 "
     "es-br es-bz ewo ewo-cm ff-adlm ff-adlm-bf ff-adlm-cm ff-adlm-gh ff-adlm-gm ff-adlm-gn ff-adlm-gw "
     "ff-adlm-lr ff-adlm-mr ff-adlm-ne ff-adlm-ng ff-adlm-sl ff-adlm-sn ff-latn-bf ff-latn-gh ff-latn-gm "
     "ff-latn-gw ff-latn-lr ff-latn-ne ff-latn-sl fo-dk fur fur-it ga-gb gu gu-in guz guz-ke gv gv-gb gv-im hi "
     "hi-in hy hy-am ia ia-001 ii ii-cn it-va iu-cans iu-cans-ca jgo jgo-cm jmc jmc-tz ka ka-ge kab kab-dz kam "
     "kam-ke kde kde-tz kea kea-cv kgp kgp-br khq khq-ml ki ki-ke kk kk-kz kkj kkj-cm kln kln-ke km km-kh kn "
     "kn-in ko-kp kok kok-in ks ks-arab ks-arab-in ks-deva ks-deva-in ksb ksb-tz ksf ksf-cm ksh ksh-de "
     "ku-arab-ir kw kw-gb lag lag-tz lg lg-ug lkt lkt-us ln ln-ao ln-cd ln-cf ln-cg lo lo-la lrc lrc-iq lrc-ir "
     "lu lu-cd luo luo-ke luy luy-ke mai mai-in mas mas-ke mas-tz mer mer-ke mfe mfe-mu mg mg-mg mgh mgh-mz mgo "
     "mgo-cm mi mi-nz ml ml-in mn-mong mn-mong-cn mn-mong-mn mni mni-beng mni-in mr mr-in mt mt-mt mua mua-cm "
     "my my-mm mzn mzn-ir naq naq-na nd nd-zw nds nds-de nds-nl ne ne-in ne-np nmg nmg-cm nnh nnh-cm nqo nqo-gn "
     "nr nr-za nus nus-ss nyn nyn-ug om om-et om-ke or or-in os os-ge os-ru pa pa-guru pa-in pcm pcm-latn "
     "pcm-latn-ng ps ps-af ps-pk pt-ch pt-gq pt-lu rn rn-bi rof rof-tz rwk rwk-tz sa sa-in saq saq-ke sat "
     "sat-olck sat-olck-in sbp sbp-tz sc sc-it sd-deva sd-deva-in seh seh-mz ses ses-ml sg sg-cf shi shi-latn "
     "shi-latn-ma shi-tfng shi-tfng-ma si si-lk sn sn-latn sn-latn-zw so so-dj so-et so-ke so-so ss ss-sz ss-za "
     "ssy ssy-er st st-ls st-za su su-latn su-latn-id syr syr-sy ta ta-in ta-lk ta-my ta-sg te te-in teo teo-ke "
     "teo-ug ti ti-er ti-et tig tig-er to to-to ts ts-za twq twq-ne tzm-latn-ma uz-arab uz-arab-af vai vai-latn "
     "vai-latn-lr vai-vaii vai-vaii-lr ve ve-za vo vo-001 vun vun-tz wae wae-ch wal wal-et xog xog-ug yav "
     "yav-cm yi yi-001 yrl yrl-br yrl-co yrl-ve yue yue-hans yue-hans-cn yue-hant yue-hant-hk zgh zgh-tfng "
     "zgh-tfng-ma"},
};

// A run of a user-defined range of a double-byte code page: the trail bytes
// `first` to `last` after `lead` are the private-use characters from
// `character` on, as Windows reads them.
struct PrivateRun {
    unsigned code_page;
    unsigned char lead;
    unsigned char first;
    unsigned char last;
    char32_t character;
};

constexpr PrivateRun PRIVATE_RUNS[] = {
    {936, 0xA1, 0x40, 0x7E, 0xE4C6}, {936, 0xA1, 0x80, 0xA0, 0xE505}, {936, 0xA2, 0x40, 0x7E, 0xE526},
    {936, 0xA2, 0x80, 0xA0, 0xE565}, {936, 0xA2, 0xAB, 0xB0, 0xE766}, {936, 0xA2, 0xE3, 0xE4, 0xE76C},
    {936, 0xA2, 0xEF, 0xF0, 0xE76E}, {936, 0xA2, 0xFD, 0xFE, 0xE770}, {936, 0xA3, 0x40, 0x7E, 0xE586},
    {936, 0xA3, 0x80, 0xA0, 0xE5C5}, {936, 0xA4, 0x40, 0x7E, 0xE5E6}, {936, 0xA4, 0x80, 0xA0, 0xE625},
    {936, 0xA4, 0xF4, 0xFE, 0xE772}, {936, 0xA5, 0x40, 0x7E, 0xE646}, {936, 0xA5, 0x80, 0xA0, 0xE685},
    {936, 0xA5, 0xF7, 0xFE, 0xE77D}, {936, 0xA6, 0x40, 0x7E, 0xE6A6}, {936, 0xA6, 0x80, 0xA0, 0xE6E5},
    {936, 0xA6, 0xB9, 0xC0, 0xE785}, {936, 0xA6, 0xD9, 0xDF, 0xE78D}, {936, 0xA6, 0xEC, 0xED, 0xE794},
    {936, 0xA6, 0xF3, 0xF3, 0xE796}, {936, 0xA6, 0xF6, 0xFE, 0xE797}, {936, 0xA7, 0x40, 0x7E, 0xE706},
    {936, 0xA7, 0x80, 0xA0, 0xE745}, {936, 0xA7, 0xC2, 0xD0, 0xE7A0}, {936, 0xA7, 0xF2, 0xFE, 0xE7AF},
    {936, 0xA8, 0x96, 0xA0, 0xE7BC}, {936, 0xA8, 0xBC, 0xBC, 0xE7C7}, {936, 0xA8, 0xBF, 0xBF, 0xE7C8},
    {936, 0xA8, 0xC1, 0xC4, 0xE7C9}, {936, 0xA8, 0xEA, 0xFE, 0xE7CD}, {936, 0xA9, 0x58, 0x58, 0xE7E2},
    {936, 0xA9, 0x5B, 0x5B, 0xE7E3}, {936, 0xA9, 0x5D, 0x5F, 0xE7E4}, {936, 0xA9, 0x89, 0x95, 0xE7E7},
    {936, 0xA9, 0x97, 0xA3, 0xE7F4}, {936, 0xA9, 0xF0, 0xFE, 0xE801}, {936, 0xAA, 0xA1, 0xFE, 0xE000},
    {936, 0xAB, 0xA1, 0xFE, 0xE05E}, {936, 0xAC, 0xA1, 0xFE, 0xE0BC}, {936, 0xAD, 0xA1, 0xFE, 0xE11A},
    {936, 0xAE, 0xA1, 0xFE, 0xE178}, {936, 0xAF, 0xA1, 0xFE, 0xE1D6}, {936, 0xD7, 0xFA, 0xFE, 0xE810},
    {936, 0xF8, 0xA1, 0xFE, 0xE234}, {936, 0xF9, 0xA1, 0xFE, 0xE292}, {936, 0xFA, 0xA1, 0xFE, 0xE2F0},
    {936, 0xFB, 0xA1, 0xFE, 0xE34E}, {936, 0xFC, 0xA1, 0xFE, 0xE3AC}, {936, 0xFD, 0xA1, 0xFE, 0xE40A},
    {936, 0xFE, 0x50, 0x7E, 0xE815}, {936, 0xFE, 0x80, 0xA0, 0xE844}, {936, 0xFE, 0xA1, 0xFE, 0xE468},
    {949, 0xC9, 0xA1, 0xFE, 0xE000}, {949, 0xFE, 0xA1, 0xFE, 0xE05E}, {950, 0x81, 0x40, 0x7E, 0xEEB8},
    {950, 0x81, 0xA1, 0xFE, 0xEEF7}, {950, 0x82, 0x40, 0x7E, 0xEF55}, {950, 0x82, 0xA1, 0xFE, 0xEF94},
    {950, 0x83, 0x40, 0x7E, 0xEFF2}, {950, 0x83, 0xA1, 0xFE, 0xF031}, {950, 0x84, 0x40, 0x7E, 0xF08F},
    {950, 0x84, 0xA1, 0xFE, 0xF0CE}, {950, 0x85, 0x40, 0x7E, 0xF12C}, {950, 0x85, 0xA1, 0xFE, 0xF16B},
    {950, 0x86, 0x40, 0x7E, 0xF1C9}, {950, 0x86, 0xA1, 0xFE, 0xF208}, {950, 0x87, 0x40, 0x7E, 0xF266},
    {950, 0x87, 0xA1, 0xFE, 0xF2A5}, {950, 0x88, 0x40, 0x7E, 0xF303}, {950, 0x88, 0xA1, 0xFE, 0xF342},
    {950, 0x89, 0x40, 0x7E, 0xF3A0}, {950, 0x89, 0xA1, 0xFE, 0xF3DF}, {950, 0x8A, 0x40, 0x7E, 0xF43D},
    {950, 0x8A, 0xA1, 0xFE, 0xF47C}, {950, 0x8B, 0x40, 0x7E, 0xF4DA}, {950, 0x8B, 0xA1, 0xFE, 0xF519},
    {950, 0x8C, 0x40, 0x7E, 0xF577}, {950, 0x8C, 0xA1, 0xFE, 0xF5B6}, {950, 0x8D, 0x40, 0x7E, 0xF614},
    {950, 0x8D, 0xA1, 0xFE, 0xF653}, {950, 0x8E, 0x40, 0x7E, 0xE311}, {950, 0x8E, 0xA1, 0xFE, 0xE350},
    {950, 0x8F, 0x40, 0x7E, 0xE3AE}, {950, 0x8F, 0xA1, 0xFE, 0xE3ED}, {950, 0x90, 0x40, 0x7E, 0xE44B},
    {950, 0x90, 0xA1, 0xFE, 0xE48A}, {950, 0x91, 0x40, 0x7E, 0xE4E8}, {950, 0x91, 0xA1, 0xFE, 0xE527},
    {950, 0x92, 0x40, 0x7E, 0xE585}, {950, 0x92, 0xA1, 0xFE, 0xE5C4}, {950, 0x93, 0x40, 0x7E, 0xE622},
    {950, 0x93, 0xA1, 0xFE, 0xE661}, {950, 0x94, 0x40, 0x7E, 0xE6BF}, {950, 0x94, 0xA1, 0xFE, 0xE6FE},
    {950, 0x95, 0x40, 0x7E, 0xE75C}, {950, 0x95, 0xA1, 0xFE, 0xE79B}, {950, 0x96, 0x40, 0x7E, 0xE7F9},
    {950, 0x96, 0xA1, 0xFE, 0xE838}, {950, 0x97, 0x40, 0x7E, 0xE896}, {950, 0x97, 0xA1, 0xFE, 0xE8D5},
    {950, 0x98, 0x40, 0x7E, 0xE933}, {950, 0x98, 0xA1, 0xFE, 0xE972}, {950, 0x99, 0x40, 0x7E, 0xE9D0},
    {950, 0x99, 0xA1, 0xFE, 0xEA0F}, {950, 0x9A, 0x40, 0x7E, 0xEA6D}, {950, 0x9A, 0xA1, 0xFE, 0xEAAC},
    {950, 0x9B, 0x40, 0x7E, 0xEB0A}, {950, 0x9B, 0xA1, 0xFE, 0xEB49}, {950, 0x9C, 0x40, 0x7E, 0xEBA7},
    {950, 0x9C, 0xA1, 0xFE, 0xEBE6}, {950, 0x9D, 0x40, 0x7E, 0xEC44}, {950, 0x9D, 0xA1, 0xFE, 0xEC83},
    {950, 0x9E, 0x40, 0x7E, 0xECE1}, {950, 0x9E, 0xA1, 0xFE, 0xED20}, {950, 0x9F, 0x40, 0x7E, 0xED7E},
    {950, 0x9F, 0xA1, 0xFE, 0xEDBD}, {950, 0xA0, 0x40, 0x7E, 0xEE1B}, {950, 0xA0, 0xA1, 0xFE, 0xEE5A},
    {950, 0xFA, 0x40, 0x7E, 0xE000}, {950, 0xFA, 0xA1, 0xFE, 0xE03F}, {950, 0xFB, 0x40, 0x7E, 0xE09D},
    {950, 0xFB, 0xA1, 0xFE, 0xE0DC}, {950, 0xFC, 0x40, 0x7E, 0xE13A}, {950, 0xFC, 0xA1, 0xFE, 0xE179},
    {950, 0xFD, 0x40, 0x7E, 0xE1D7}, {950, 0xFD, 0xA1, 0xFE, 0xE216}, {950, 0xFE, 0x40, 0x7E, 0xE274},
    {950, 0xFE, 0xA1, 0xFE, 0xE2B3},
};

std::optional<char32_t> private_character(unsigned code_page, unsigned char lead, unsigned char trail) {
    for (const PrivateRun& run : PRIVATE_RUNS) {
        if (run.code_page == code_page && run.lead == lead && trail >= run.first && trail <= run.last) {
            return run.character + (trail - run.first);
        }
    }
    return std::nullopt;
}

// Hebrew's point holam haser for vav, which Windows reads in 0xCA of 1255
// and the C library's table lacks.
constexpr unsigned HEBREW_CODE_PAGE = 1255;
constexpr unsigned char HOLAM_HASER_BYTE = 0xCA;
constexpr char32_t HOLAM_HASER = 0x05BA;

constexpr unsigned char FIRST_C1 = 0x80;
constexpr unsigned char LAST_C1 = 0x9F;

// The character sets of the C library's converters.
constexpr const char* UNICODE_CHARSET = "UTF-32LE";
constexpr const char* UTF8_CHARSET = "UTF-8";

// The Windows name of a locale named as this host names it
// (language[_country][.charset][@modifier]), in small letters, as Wine
// makes it: "ja_JP.UTF-8" is "ja-jp", "sr_RS@latin" is "sr-latn-rs", "C"
// and "POSIX" are "en-us". The charset and an "@euro" are dropped; no
// result for any other modifier.
std::optional<std::string> windows_locale_name(std::string_view posix_name) {
    const std::size_t end = posix_name.find_first_of("_.@");
    std::string name(posix_name.substr(0, end));
    if (end == std::string_view::npos && (name == "C" || name == "POSIX")) {
        name = "en-US";
    }
    std::string_view rest = end == std::string_view::npos ? std::string_view() : posix_name.substr(end);
    std::optional<std::string_view> country;
    if (rest.starts_with('_')) {
        const std::size_t country_end = rest.find_first_of(".@");
        country = rest.substr(1, country_end == std::string_view::npos ? rest.size() : country_end - 1);
        rest = rest.substr(std::min(country_end, rest.size()));
    }
    // What follows a "." up to an "@" is the charset.
    if (const std::size_t at = rest.find('@'); at != std::string_view::npos) {
        const std::string_view modifier = rest.substr(at + 1);
        if (modifier != "latin" && modifier != "euro") {
            return std::nullopt;
        }
        name += modifier == "latin" ? "-Latn" : "";
    }
    if (country) {
        name.append("-").append(*country);
    }
    std::transform(name.begin(), name.end(), name.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return name;
}

struct ConverterCloser {
    void operator()(iconv_t cd) const noexcept { iconv_close(cd); }
};
// One of the C library's converters, closed with it; null where the library
// has none for the pair of character sets.
using Converter = std::unique_ptr<std::remove_pointer_t<iconv_t>, ConverterCloser>;

Converter open_converter(const char* to, const std::string& from) {
    iconv_t cd = iconv_open(to, from.c_str());
    return Converter(cd == reinterpret_cast<iconv_t>(-1) ? nullptr : cd);
}

std::string code_page_charset(unsigned code_page) {
    return code_page == UTF8_CODE_PAGE ? UTF8_CHARSET : "CP" + std::to_string(code_page);
}

// Converts the text whole into `out`, exactly: no character dropped or
// replaced by a look-alike. Answers the bytes written; none without a
// converter, or where the text does not convert or `out` has no room.
std::optional<std::size_t> convert_into(iconv_t cd, std::string_view text, std::span<char> out) {
    if (cd == nullptr) {
        return std::nullopt;
    }
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // iconv's input pointer is not const in its declaration; it never writes there.
    char* in_at = const_cast<char*>(text.data());
    std::size_t in_left = text.size();
    char* out_at = out.data();
    std::size_t out_left = out.size();
    if (iconv(cd, &in_at, &in_left, &out_at, &out_left) == static_cast<std::size_t>(-1) || in_left != 0 ||
        iconv(cd, nullptr, nullptr, &out_at, &out_left) == static_cast<std::size_t>(-1)) {
        return std::nullopt;
    }
    return out.size() - out_left;
}

// The text in the converter's other character set, as convert_into gives it.
std::optional<std::string> converted(iconv_t cd, std::string_view text) {
    constexpr std::size_t ROOM_PER_BYTE = 4;  // UTF-32's four bytes for a character of one
    constexpr std::size_t ROOM_TO_END = 16;   // for the bytes that end a converter's state
    std::string out(text.size() * ROOM_PER_BYTE + ROOM_TO_END, '\0');
    const std::optional<std::size_t> written = convert_into(cd, text, out);
    if (!written) {
        return std::nullopt;
    }
    out.resize(*written);
    return out;
}

// The one character that the bytes are by the table of a converter to
// UTF-32LE, flushed at once: a table that joins a letter to the accent
// after it (1255, 1258) would otherwise hold it back.
std::optional<char32_t> library_character(iconv_t cd, std::string_view bytes) {
    std::array<char, 2 * sizeof(char32_t)> out{};
    if (convert_into(cd, bytes, out) != sizeof(char32_t)) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    for (std::size_t i = sizeof(char32_t); i-- > 0;) {
        value = (value << 8) | static_cast<unsigned char>(out[i]);
    }
    return static_cast<char32_t>(value);
}

// The character that Windows reads in the bytes of one character of a code
// page other than UTF-8 (one byte, or a lead byte and its trail byte), `cd`
// its converter to UTF-32LE.
std::optional<char32_t> code_page_character(unsigned code_page, iconv_t cd, std::string_view bytes) {
    if (std::optional<char32_t> read = library_character(cd, bytes)) {
        return read;
    }
    const auto first = static_cast<unsigned char>(bytes[0]);
    if (bytes.size() == 2) {
        return private_character(code_page, first, static_cast<unsigned char>(bytes[1]));
    }
    // A lead byte without its second byte is no character.
    if (is_lead_byte_in(code_page, bytes[0])) {
        return std::nullopt;
    }
    if (first >= FIRST_C1 && first <= LAST_C1) {
        return static_cast<char32_t>(first);
    }
    if (code_page == HEBREW_CODE_PAGE && first == HOLAM_HASER_BYTE) {
        return HOLAM_HASER;
    }
    return std::nullopt;
}

void append_utf8(std::string& text, char32_t c) {
    if (c < 0x80) {
        text.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        text.push_back(static_cast<char>(0xC0 | (c >> 6)));
        text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        text.push_back(static_cast<char>(0xE0 | (c >> 12)));
        text.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        text.push_back(static_cast<char>(0xF0 | (c >> 18)));
        text.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        text.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// The name in UTF-8, read from the code page character by character, `cd`
// the code page's converter to UTF-32LE.
std::optional<std::string> utf8_of(unsigned code_page, iconv_t cd, std::string_view name) {
    if (cd == nullptr) {
        return std::nullopt;
    }
    if (code_page == UTF8_CODE_PAGE) {
        return converted(cd, name) ? std::optional<std::string>(name) : std::nullopt;
    }
    std::string text;
    for (std::size_t i = 0; i < name.size();) {
        const std::size_t length = is_lead_byte_in(code_page, name[i]) && i + 1 < name.size() ? 2 : 1;
        const std::optional<char32_t> c = code_page_character(code_page, cd, name.substr(i, length));
        if (!c) {
            return std::nullopt;
        }
        append_utf8(text, *c);
        i += length;
    }
    return text;
}

// The converters that names take: from their code page to UTF-32LE, and
// from UTF-8 to the character set that they are written in, where that is
// not UTF-8 itself.
struct NameConverters {
    Converter reader;
    Converter writer;
    bool written_in_utf8 = false;
};

NameConverters open_name_converters(unsigned code_page, const std::string& charset) {
    const bool utf8 = charset == UTF8_CHARSET;
    return {open_converter(UNICODE_CHARSET, code_page_charset(code_page)),
            utf8 ? nullptr : open_converter(charset.c_str(), UTF8_CHARSET), utf8};
}

// The converters of the run's locale of names for this thread, opened on
// its first call: a converter holds the state of the conversion under way.
const NameConverters& run_converters() {
    thread_local const NameConverters converters = open_name_converters(name_locale().code_page, name_locale().charset);
    return converters;
}

// host_name_in, through the converters for its code page and character set.
std::optional<std::string> spelt(unsigned code_page, const NameConverters& with, std::string_view name) {
    // Every code page here and every locale's character set spell ASCII
    // alike.
    if (std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < FIRST_C1; })) {
        return std::string(name);
    }
    std::optional<std::string> text = utf8_of(code_page, with.reader.get(), name);
    if (!text || with.written_in_utf8) {
        return text;
    }
    return converted(with.writer.get(), *text);
}

bool double_byte_character(unsigned code_page, iconv_t reader, char lead, char trail) {
    const std::array<char, 2> pair = {lead, trail};
    return is_lead_byte_in(code_page, lead) && reader != nullptr &&
           code_page_character(code_page, reader, std::string_view(pair.data(), pair.size())).has_value();
}

NameLocale read_name_locale() {
    const auto variable = [](const char* name) {
        const char* value = std::getenv(name);
        return std::string_view(value != nullptr ? value : "");
    };
    const LocaleVariables variables{variable("LC_ALL"), variable("LC_CTYPE"), variable("LANG")};
    locale_t ctype = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
    if (ctype == nullptr) {
        return name_locale_for(variables, std::nullopt);
    }
    NameLocale found = name_locale_for(variables, nl_langinfo_l(CODESET, ctype));
    freelocale(ctype);
    return found;
}

}  // namespace

unsigned code_page_for_locale(std::string_view ctype_locale, std::string_view lc_all) {
    // Windows names are shorter than this; a longer one is no locale.
    constexpr std::size_t LOCALE_NAME_LIMIT = 85;
    const std::string_view name = ctype_locale.empty() || ctype_locale == "C" ? lc_all : ctype_locale;
    const std::optional<std::string> windows_name =
        name.empty() || name.size() >= LOCALE_NAME_LIMIT ? std::nullopt : windows_locale_name(name);
    for (const CodePageLocales& locales : LOCALES_BY_CODE_PAGE) {
        for (std::string_view names = locales.names; windows_name && !names.empty();) {
            const std::size_t end = std::min(names.find(' '), names.size());
            if (names.substr(0, end) == *windows_name) {
                return locales.code_page;
            }
            names.remove_prefix(std::min(end + 1, names.size()));
        }
    }
    return WESTERN_CODE_PAGE;
}

NameLocale name_locale_for(const LocaleVariables& variables, std::optional<std::string_view> charset) {
    // LC_CTYPE comes from the first of these that is set, as setlocale
    // takes it; from the C locale where none is, or where it names a
    // locale this host lacks.
    std::string_view ctype = "C";
    for (std::string_view value : {variables.lc_all, variables.lc_ctype, variables.lang}) {
        if (!value.empty()) {
            ctype = value;
            break;
        }
    }
    // The code page is the one that the locale's name gives, whether or not
    // this host has that locale: a container that names zh_CN.UTF-8 without
    // it still holds Chinese players' names.
    const bool in_force = charset && ctype != "C" && ctype != "POSIX";
    return {code_page_for_locale(ctype, variables.lc_all),
            in_force ? std::string(*charset) : std::string(UTF8_CHARSET)};
}

const NameLocale& name_locale() {
    static const NameLocale locale = read_name_locale();
    return locale;
}

bool is_lead_byte_in(unsigned code_page, char byte) {
    const auto value = static_cast<unsigned char>(byte);
    switch (code_page) {
        case 932:
            return (value >= 0x81 && value <= 0x9F) || (value >= 0xE0 && value <= 0xFC);
        case 936:
        case 949:
        case 950:
            return value >= 0x81 && value <= 0xFE;
        default:
            return false;
    }
}

bool is_double_byte_character_in(unsigned code_page, char lead, char trail) {
    const Converter reader = open_converter(UNICODE_CHARSET, code_page_charset(code_page));
    return double_byte_character(code_page, reader.get(), lead, trail);
}

std::vector<std::string> superscript_digits_in(unsigned code_page) {
    const Converter reader = open_converter(UNICODE_CHARSET, code_page_charset(code_page));
    const Converter writer = open_converter(code_page_charset(code_page).c_str(), UTF8_CHARSET);
    std::vector<std::string> digits;
    for (std::string_view digit : {"\u00B9", "\u00B2", "\u00B3"}) {
        // Taken only where Windows reads the bytes back as the digit.
        const std::optional<std::string> bytes = converted(writer.get(), digit);
        if (bytes && utf8_of(code_page, reader.get(), *bytes) == digit) {
            digits.push_back(*bytes);
        }
    }
    return digits;
}

std::optional<std::string> host_name_in(unsigned code_page, std::string_view charset, std::string_view name) {
    return spelt(code_page, open_name_converters(code_page, std::string(charset)), name);
}

std::optional<char32_t> character_in(std::string_view charset, std::string_view bytes) {
    return library_character(open_converter(UNICODE_CHARSET, std::string(charset)).get(), bytes);
}

}  // namespace posix

// ---- The name rule of the code page of the players' names, the names of
// the file system, and their characters on the console.

bool is_code_page_lead_byte(char byte) { return posix::is_lead_byte_in(posix::name_locale().code_page, byte); }

bool is_double_byte_character(char lead, char trail) {
    return posix::double_byte_character(posix::name_locale().code_page, posix::run_converters().reader.get(), lead,
                                        trail);
}

std::string_view refused_name_bytes() { return "\""; }

std::vector<std::string> superscript_digits() {
    static const std::vector<std::string> digits = posix::superscript_digits_in(posix::name_locale().code_page);
    return digits;
}

std::optional<std::string> host_name_of(std::string_view name) {
    return posix::spelt(posix::name_locale().code_page, posix::run_converters(), name);
}

std::optional<char32_t> host::name_character(std::string_view bytes) {
    // The console's, on its one thread.
    thread_local const posix::Converter reader =
        posix::open_converter(posix::UNICODE_CHARSET, posix::name_locale().charset);
    return posix::library_character(reader.get(), bytes);
}

}  // namespace platform
