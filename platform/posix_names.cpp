// The POSIX host's names: the code page that Windows takes for the locale
// (as Wine, which runs Windows programs here, chooses it), the name rule of
// that code page, and names converted from it to the locale's character set.
#include "platform/posix_names.h"

#include "platform/console_host.h"
#include "platform/platform.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>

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
// Windows names, as Windows' locale data gives them; every other name,
// known or not, takes WESTERN_CODE_PAGE.
struct CodePageLocales {
    unsigned code_page;
    std::string_view names;  // separated by single spaces
};

constexpr std::array<CodePageLocales, 15> LOCALES_BY_CODE_PAGE = {{
    {874, "th th-TH"},
    {932, "ja ja-JP"},
    {936, "zh zh-CN zh-Hans zh-Hans-HK zh-Hans-MO zh-SG"},
    {949, "ko ko-KR"},
    {950, "zh-Hant zh-HK zh-MO zh-TW"},
    {1250,
     "bs bs-Latn bs-Latn-BA cs cs-CZ hr hr-BA hr-HR hu hu-HU pl pl-PL ro ro-MD ro-RO sk sk-SK sl sl-SI sq sq-AL "
     "sq-MK sq-XK sr sr-Latn sr-Latn-BA sr-Latn-ME sr-Latn-RS sr-Latn-XK tk tk-TM"},
    {1251,
     "az-Cyrl az-Cyrl-AZ ba ba-RU be be-BY bg bg-BG bs-Cyrl bs-Cyrl-BA ky ky-KG mk mk-MK mn mn-Cyrl mn-MN ru "
     "ru-BY ru-KG ru-KZ ru-MD ru-RU ru-UA sah sah-RU sr-Cyrl sr-Cyrl-BA sr-Cyrl-ME sr-Cyrl-RS sr-Cyrl-XK tg "
     "tg-Cyrl tg-Cyrl-TJ tt tt-RU uk uk-UA uz-Cyrl uz-Cyrl-UZ"},
    {1253, "el el-CY el-GR"},
    {1254, "az az-Latn az-Latn-AZ tr tr-CY tr-TR uz uz-Latn uz-Latn-UZ"},
    {1255, "he he-IL"},
    {1256,
     "ar ar-001 ar-AE ar-BH ar-DJ ar-DZ ar-EG ar-EH ar-ER ar-IL ar-IQ ar-JO ar-KM ar-KW ar-LB ar-LY ar-MA ar-MR "
     "ar-OM ar-PS ar-QA ar-SA ar-SD ar-SO ar-SS ar-SY ar-TD ar-TN ar-YE fa fa-IR ku ku-Arab ku-Arab-IQ pa-Arab "
     "pa-Arab-PK prs prs-AF sd sd-Arab sd-Arab-PK ug ug-CN ur ur-IN ur-PK"},
    {1257, "et et-EE lt lt-LT lv lv-LV"},
    {1258, "vi vi-VN"},
    {UTF8_CODE_PAGE,
     "aa aa-DJ aa-ER aa-ET agq agq-CM ak ak-GH am am-ET as as-IN asa asa-TZ ast ast-ES bas bas-CM bem bem-ZM "
     "bez bez-TZ bm bm-Latn bm-Latn-ML bn bn-BD bn-IN bo bo-CN bo-IN brx brx-IN byn byn-ER ccp ccp-Cakm "
     "ccp-Cakm-BD ccp-Cakm-IN ce ce-RU ceb ceb-Latn ceb-Latn-PH cgg cgg-UG chr chr-Cher chr-Cher-US cu cu-RU "
     "dav dav-KE de-IT dje dje-NE doi doi-Deva doi-Deva-IN dua dua-CM dv dv-MV dyo dyo-SN dz dz-BT ebu ebu-KE "
     "ee ee-GH ee-TG en-150 en-AE en-AT en-BI en-CH en-CY en-DE en-DK en-FI en-IL en-NL en-SE en-SI eo eo-001 "
     "es-BR es-BZ ewo ewo-CM ff-Adlm ff-Adlm-BF ff-Adlm-CM ff-Adlm-GH ff-Adlm-GM ff-Adlm-GN ff-Adlm-GW "
     "ff-Adlm-LR ff-Adlm-MR ff-Adlm-NE ff-Adlm-NG ff-Adlm-SL ff-Adlm-SN ff-Latn-BF ff-Latn-GH ff-Latn-GM "
     "ff-Latn-GW ff-Latn-LR ff-Latn-NE ff-Latn-SL fo-DK fur fur-IT ga-GB gu gu-IN guz guz-KE gv gv-GB gv-IM hi "
     "hi-IN hy hy-AM ia ia-001 ii ii-CN it-VA iu-Cans iu-Cans-CA jgo jgo-CM jmc jmc-TZ ka ka-GE kab kab-DZ kam "
     "kam-KE kde kde-TZ kea kea-CV kgp kgp-BR khq khq-ML ki ki-KE kk kk-KZ kkj kkj-CM kln kln-KE km km-KH kn "
     "kn-IN ko-KP kok kok-IN ks ks-Arab ks-Arab-IN ks-Deva ks-Deva-IN ksb ksb-TZ ksf ksf-CM ksh ksh-DE "
     "ku-Arab-IR kw kw-GB lag lag-TZ lg lg-UG lkt lkt-US ln ln-AO ln-CD ln-CF ln-CG lo lo-LA lrc lrc-IQ lrc-IR "
     "lu lu-CD luo luo-KE luy luy-KE mai mai-IN mas mas-KE mas-TZ mer mer-KE mfe mfe-MU mg mg-MG mgh mgh-MZ mgo "
     "mgo-CM mi mi-NZ ml ml-IN mn-Mong mn-Mong-CN mn-Mong-MN mni mni-Beng mni-IN mr mr-IN mt mt-MT mua mua-CM "
     "my my-MM mzn mzn-IR naq naq-NA nd nd-ZW nds nds-DE nds-NL ne ne-IN ne-NP nmg nmg-CM nnh nnh-CM nqo nqo-GN "
     "nr nr-ZA nus nus-SS nyn nyn-UG om om-ET om-KE or or-IN os os-GE os-RU pa pa-Guru pa-IN pcm pcm-Latn "
     "pcm-Latn-NG ps ps-AF ps-PK pt-CH pt-GQ pt-LU rn rn-BI rof rof-TZ rwk rwk-TZ sa sa-IN saq saq-KE sat "
     "sat-Olck sat-Olck-IN sbp sbp-TZ sc sc-IT sd-Deva sd-Deva-IN seh seh-MZ ses ses-ML sg sg-CF shi shi-Latn "
     "shi-Latn-MA shi-Tfng shi-Tfng-MA si si-LK sn sn-Latn sn-Latn-ZW so so-DJ so-ET so-KE so-SO ss ss-SZ ss-ZA "
     "ssy ssy-ER st st-LS st-ZA su su-Latn su-Latn-ID syr syr-SY ta ta-IN ta-LK ta-MY ta-SG te te-IN teo teo-KE "
     "teo-UG ti ti-ER ti-ET tig tig-ER to to-TO ts ts-ZA twq twq-NE tzm-Latn-MA uz-Arab uz-Arab-AF vai vai-Latn "
     "vai-Latn-LR vai-Vaii vai-Vaii-LR ve ve-ZA vo vo-001 vun vun-TZ wae wae-CH wal wal-ET xog xog-UG yav "
     "yav-CM yi yi-001 yrl yrl-BR yrl-CO yrl-VE yue yue-Hans yue-Hans-CN yue-Hant yue-Hant-HK zgh zgh-Tfng "
     "zgh-Tfng-MA"},
}};

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

bool names_hold(std::string_view names, std::string_view name) {
    while (!names.empty()) {
        const std::size_t end = names.find(' ');
        if (equal_ignoring_ascii_case(names.substr(0, end), name)) {
            return true;
        }
        names.remove_prefix(end == std::string_view::npos ? names.size() : end + 1);
    }
    return false;
}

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

struct IconvCloser {
    void operator()(iconv_t* cd) const noexcept {
        iconv_close(*cd);
        delete cd;
    }
};
using Converter = std::unique_ptr<iconv_t, IconvCloser>;

Converter open_converter(const std::string& to, const std::string& from) {
    iconv_t cd = iconv_open(to.c_str(), from.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return nullptr;
    }
    return Converter(new iconv_t(cd));
}

// The one character that the bytes are by the C library's table of the
// converter's character set, flushed at once: a table that joins a letter
// to the accent after it (1255, 1258) would otherwise hold it back.
std::optional<char32_t> library_character(iconv_t cd, std::string_view bytes) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::array<unsigned char, 16> out{};
    // iconv's input pointer is not const in its declaration; it never writes there.
    char* in_at = const_cast<char*>(bytes.data());
    std::size_t in_left = bytes.size();
    char* out_at = reinterpret_cast<char*>(out.data());
    std::size_t out_left = out.size();
    if (iconv(cd, &in_at, &in_left, &out_at, &out_left) == static_cast<std::size_t>(-1) || in_left != 0 ||
        iconv(cd, nullptr, nullptr, &out_at, &out_left) == static_cast<std::size_t>(-1) || out.size() - out_left != 4) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    for (std::size_t i = 4; i-- > 0;) {
        value = (value << 8) | out[i];
    }
    return static_cast<char32_t>(value);
}

// The character that Windows reads in the bytes of one character of a code
// page other than UTF-8 (one byte, or a lead byte and its trail byte).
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

std::string code_page_charset(unsigned code_page) { return "CP" + std::to_string(code_page); }

// One of the C library's converters, kept for the next name: opened once
// for each thread and each pair of character sets in turn. None when the
// library has none.
struct KeptConverter {
    std::string to;
    std::string from;
    Converter converter;
    bool tried = false;
};

iconv_t* kept_converter(KeptConverter& kept, const std::string& to, const std::string& from) {
    if (!kept.tried || kept.to != to || kept.from != from) {
        kept.converter = open_converter(to, from);
        kept.to = to;
        kept.from = from;
        kept.tried = true;
    }
    return kept.converter.get();
}

// The converter from the code page, for this thread.
iconv_t* reader_of(unsigned code_page) {
    thread_local KeptConverter kept;
    return kept_converter(kept, "UTF-32LE", code_page_charset(code_page));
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

// The length of the well-formed UTF-8 character at the start of `text`:
// no overlong form, no surrogate, nothing past U+10FFFF; 0 when there is none.
std::size_t utf8_character_length(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;  // the bounds of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (text.size() < length || byte(1) < low || byte(1) > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF) {
            return 0;
        }
    }
    return length;
}

// The name in UTF-8, read from the code page character by character.
std::optional<std::string> utf8_of(unsigned code_page, std::string_view name) {
    if (code_page == UTF8_CODE_PAGE) {
        for (std::size_t i = 0; i < name.size();) {
            const std::size_t length = utf8_character_length(name.substr(i));
            if (length == 0) {
                return std::nullopt;
            }
            i += length;
        }
        return std::string(name);
    }
    iconv_t* cd = reader_of(code_page);
    if (cd == nullptr) {
        return std::nullopt;
    }
    std::string text;
    for (std::size_t i = 0; i < name.size();) {
        const std::size_t length = is_lead_byte_in(code_page, name[i]) && i + 1 < name.size() ? 2 : 1;
        std::optional<char32_t> c = code_page_character(code_page, *cd, name.substr(i, length));
        if (!c) {
            return std::nullopt;
        }
        append_utf8(text, *c);
        i += length;
    }
    return text;
}

// The letters and digits of a character set's name, in capitals: "utf8"
// and "UTF-8" are both "UTF8".
std::string bare_charset(std::string_view charset) {
    std::string bare;
    for (char c : charset) {
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z')) {
            bare.push_back(c);
        } else if (c >= 'a' && c <= 'z') {
            bare.push_back(static_cast<char>(c - 'a' + 'A'));
        }
    }
    return bare;
}

// The converter to UTF-32 from the character set, for this thread.
iconv_t* charset_reader_of(std::string_view charset) {
    thread_local KeptConverter kept;
    return kept_converter(kept, "UTF-32LE", std::string(charset));
}

// The UTF-8 text in another character set, exactly: no character is
// dropped or replaced by a look-alike.
std::optional<std::string> from_utf8(std::string_view charset, const std::string& text) {
    thread_local KeptConverter kept;
    iconv_t* cd = kept_converter(kept, std::string(charset), "UTF-8");
    if (cd == nullptr) {
        return std::nullopt;
    }
    iconv(*cd, nullptr, nullptr, nullptr, nullptr);  // a kept converter starts afresh
    std::string out(text.size() * 4 + 16, '\0');
    // iconv's input pointer is not const in its declaration; it never writes there.
    char* in_at = const_cast<char*>(text.data());
    std::size_t in_left = text.size();
    char* out_at = out.data();
    std::size_t out_left = out.size();
    if (iconv(*cd, &in_at, &in_left, &out_at, &out_left) == static_cast<std::size_t>(-1) || in_left != 0 ||
        iconv(*cd, nullptr, nullptr, &out_at, &out_left) == static_cast<std::size_t>(-1)) {
        return std::nullopt;
    }
    out.resize(out.size() - out_left);
    return out;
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

std::optional<std::string> windows_locale_name(std::string_view posix_name) {
    const std::size_t separator = posix_name.find_first_of("_.@");
    if (separator == std::string_view::npos) {
        return posix_name == "C" || posix_name == "POSIX" ? std::string("en-US") : std::string(posix_name);
    }
    std::string name(posix_name.substr(0, separator));
    std::string_view rest = posix_name.substr(separator);
    std::optional<std::string_view> country;
    if (rest.front() == '_') {
        const std::size_t end = rest.find_first_of(".@");
        country = rest.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    }
    // What follows a "." up to an "@" is the charset, which Windows names
    // leave out.
    if (const std::size_t at = rest.find('@'); at != std::string_view::npos) {
        const std::string_view modifier = rest.substr(at + 1);
        if (modifier == "latin") {
            name += "-Latn";
        } else if (modifier != "euro") {
            return std::nullopt;
        }
    }
    if (country) {
        name += "-";
        name += *country;
    }
    return name;
}

unsigned ansi_code_page(std::string_view windows_name) {
    for (const CodePageLocales& locales : LOCALES_BY_CODE_PAGE) {
        if (names_hold(locales.names, windows_name)) {
            return locales.code_page;
        }
    }
    return WESTERN_CODE_PAGE;
}

unsigned code_page_for_locale(std::string_view ctype_locale, std::string_view lc_all) {
    // Windows names are shorter than this; a longer one is no locale.
    constexpr std::size_t LOCALE_NAME_LIMIT = 85;
    std::string_view name = ctype_locale;
    if (name.empty() || name == "C") {
        name = lc_all;
    }
    if (name.empty() || name.size() >= LOCALE_NAME_LIMIT) {
        return WESTERN_CODE_PAGE;
    }
    const std::optional<std::string> windows_name = windows_locale_name(name);
    return windows_name ? ansi_code_page(*windows_name) : WESTERN_CODE_PAGE;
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
    if (!is_lead_byte_in(code_page, lead)) {
        return false;
    }
    iconv_t* cd = reader_of(code_page);
    const char pair[2] = {lead, trail};
    return cd != nullptr && code_page_character(code_page, *cd, std::string_view(pair, 2)).has_value();
}

std::vector<std::string> superscript_digits_in(unsigned code_page) {
    constexpr std::array<char32_t, 3> DIGITS = {0x00B9, 0x00B2, 0x00B3};
    std::array<std::string, 3> spelt;
    if (code_page == UTF8_CODE_PAGE) {
        for (std::size_t d = 0; d < DIGITS.size(); ++d) {
            append_utf8(spelt[d], DIGITS[d]);
        }
    } else if (iconv_t* cd = reader_of(code_page)) {
        // Every character of the code page is looked at: single bytes, and
        // each lead byte with every trail byte.
        for (unsigned first = 0x80; first <= 0xFF; ++first) {
            for (unsigned second = 0; second <= 0xFF; ++second) {
                const char bytes[2] = {static_cast<char>(first), static_cast<char>(second)};
                const bool pair = is_lead_byte_in(code_page, bytes[0]);
                const std::string_view character(bytes, pair ? 2 : 1);
                const std::optional<char32_t> c = code_page_character(code_page, *cd, character);
                for (std::size_t d = 0; d < DIGITS.size(); ++d) {
                    if (c == DIGITS[d] && spelt[d].empty()) {
                        spelt[d] = character;
                    }
                }
                if (!pair) {
                    break;
                }
            }
        }
    }
    std::vector<std::string> digits;
    for (std::string& digit : spelt) {
        if (!digit.empty()) {
            digits.push_back(std::move(digit));
        }
    }
    return digits;
}

std::optional<std::string> host_name_in(unsigned code_page, std::string_view charset, std::string_view name) {
    // Every code page here and every locale's character set spell ASCII
    // alike.
    if (std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        return std::string(name);
    }
    std::optional<std::string> text = utf8_of(code_page, name);
    if (!text || bare_charset(charset) == "UTF8") {
        return text;
    }
    return from_utf8(charset, *text);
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
    const bool in_force = charset && ctype != "C" && ctype != "POSIX";
    return {code_page_for_locale(charset ? ctype : "C", variables.lc_all),
            in_force ? std::string(*charset) : std::string("UTF-8")};
}

std::optional<char32_t> character_in(std::string_view charset, std::string_view bytes) {
    iconv_t* cd = charset_reader_of(charset);
    return cd != nullptr ? library_character(*cd, bytes) : std::nullopt;
}

const NameLocale& name_locale() {
    static const NameLocale locale = read_name_locale();
    return locale;
}

}  // namespace posix

// ---- The name rule of the code page of the players' names, and the names
// of the file system.

bool is_code_page_lead_byte(char byte) { return posix::is_lead_byte_in(posix::name_locale().code_page, byte); }

bool is_double_byte_character(char lead, char trail) {
    return posix::is_double_byte_character_in(posix::name_locale().code_page, lead, trail);
}

std::optional<char32_t> host::name_character(std::string_view bytes) {
    return posix::character_in(posix::name_locale().charset, bytes);
}

std::string_view refused_name_bytes() { return "\""; }

std::vector<std::string> superscript_digits() {
    // Looked for once, and only when a name is tested for a device: a
    // double-byte code page has some twenty thousand characters to look at.
    static const std::vector<std::string> digits = posix::superscript_digits_in(posix::name_locale().code_page);
    return digits;
}

std::optional<std::string> host_name_of(std::string_view name) {
    const posix::NameLocale& locale = posix::name_locale();
    return posix::host_name_in(locale.code_page, locale.charset, name);
}

}  // namespace platform
