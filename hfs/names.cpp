// Names in Mac Roman: the catalog's order, the checks, and conversion from
// and to UTF-8.
#include "errors.h"
#include "format.h"
#include "hfs.h"

#include <array>

namespace hfs {
namespace {

// Mac Roman bytes 0x80 to 0xFF as Unicode code points.
constexpr std::array<std::uint16_t, 128> high_half = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3,
    0x00E5, 0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3,
    0x00A7, 0x2022, 0x00B6, 0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA,
    0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D,
    0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1, 0x00CB, 0x00C8, 0x00CD, 0x00CE,
    0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7};

// The catalog's order of bytes, lowest first. Bytes joined in one string
// element weigh the same; bytes not listed follow all of these, in byte
// order.
constexpr const char* weight_order[] = {
    // Controls, one weight each.
    "\x01", "\x02", "\x03", "\x04", "\x05", "\x06", "\x07", "\x08", "\x09", "\x0A", "\x0B", "\x0C",
    "\x0D", "\x0E", "\x0F", "\x10", "\x11", "\x12", "\x13", "\x14", "\x15", "\x16", "\x17", "\x18",
    "\x19", "\x1A", "\x1B", "\x1C", "\x1D", "\x1E", "\x1F",
    // Space and no-break space, then punctuation with the curly quotes and
    // guillemets beside the straight ones.
    "\x20\xCA", "!", "\"", "\xD2", "\xD3", "\xC7", "\xC8", "#", "$", "%", "&", "'", "\xD4", "\xD5",
    "(", ")", "*", "+", ",", "-", ".", "/",
    // Digits and the rest of ASCII before the letters.
    "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", ":", ";", "<", "=", ">", "?", "@",
    // Letters: case pairs tie, accented forms follow the base letter.
    "Aa", "\x88\xCB", "\x80\x8A", "\x8B\xCC", "\x81\x8C", "\xAE\xBE", "`", "\x87", "\x89", "\xBB",
    "Bb", "Cc", "\x82\x8D", "Dd", "Ee", "\x83\x8E", "\x8F", "\x90", "\x91", "Ff", "Gg", "Hh", "Ii",
    "\x92", "\x93", "\x94", "\x95", "Jj", "Kk", "Ll", "Mm", "Nn", "\x84\x96", "Oo", "\x85\x9A",
    "\x9B\xCD", "\xAF\xBF", "\xCE\xCF", "\x97", "\x98", "\x99", "\xBC", "Pp", "Qq", "Rr", "Ss",
    "\xA7", "Tt", "Uu", "\x86\x9F", "\x9C", "\x9D", "\x9E", "Vv", "Ww", "Xx", "Yy", "\xD8", "Zz",
    // After the letters.
    "[", "\\", "]", "^", "_", "{", "|", "}", "~", "\x7F"};

struct weight_table {
    std::array<std::uint16_t, 256> weight{};
    weight_table() {
        std::array<bool, 256> listed{};
        std::uint16_t next = 1; // NUL keeps weight 0, below everything
        listed[0] = true;
        for (const char* group : weight_order) {
            for (const char* p = group; *p != '\0'; ++p) {
                const auto byte = static_cast<unsigned char>(*p);
                weight[byte] = next;
                listed[byte] = true;
            }
            ++next;
        }
        for (int byte = 0; byte < 256; ++byte)
            if (!listed[byte])
                weight[byte] = next++;
    }
};

const weight_table& weights() {
    static const weight_table table;
    return table;
}

error check_text(std::string_view name, bool label) {
    const std::size_t most = label ? format::mdb::max_label_bytes : format::max_name_bytes;
    if (name.empty())
        return detail::name_error(name_fault::empty, label);
    if (name.size() > most) {
        error e = detail::name_error(name_fault::too_long, label);
        e.length = name.size();
        return e;
    }
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == ':')
            return detail::name_error(name_fault::colon, label);
        if (byte < 0x20 || byte == 0x7F)
            return detail::name_error(name_fault::control_character, label);
    }
    // Apple's checker refuses these as names of files, folders and volumes.
    if (name == "." || name == "..")
        return detail::name_error(name_fault::dots, label);
    return {};
}

// Compositions of a base letter and a combining accent that Mac Roman has.
struct composition {
    char32_t base;
    char32_t mark;
    char32_t composed;
};
constexpr composition compositions[] = {
    {'A', 0x300, 0xC0},  {'A', 0x301, 0xC1}, {'A', 0x302, 0xC2}, {'A', 0x303, 0xC3},
    {'A', 0x308, 0xC4},  {'A', 0x30A, 0xC5}, {'C', 0x327, 0xC7}, {'E', 0x300, 0xC8},
    {'E', 0x301, 0xC9},  {'E', 0x302, 0xCA}, {'E', 0x308, 0xCB}, {'I', 0x300, 0xCC},
    {'I', 0x301, 0xCD},  {'I', 0x302, 0xCE}, {'I', 0x308, 0xCF}, {'N', 0x303, 0xD1},
    {'O', 0x300, 0xD2},  {'O', 0x301, 0xD3}, {'O', 0x302, 0xD4}, {'O', 0x303, 0xD5},
    {'O', 0x308, 0xD6},  {'U', 0x300, 0xD9}, {'U', 0x301, 0xDA}, {'U', 0x302, 0xDB},
    {'U', 0x308, 0xDC},  {'a', 0x300, 0xE0}, {'a', 0x301, 0xE1}, {'a', 0x302, 0xE2},
    {'a', 0x303, 0xE3},  {'a', 0x308, 0xE4}, {'a', 0x30A, 0xE5}, {'c', 0x327, 0xE7},
    {'e', 0x300, 0xE8},  {'e', 0x301, 0xE9}, {'e', 0x302, 0xEA}, {'e', 0x308, 0xEB},
    {'i', 0x300, 0xEC},  {'i', 0x301, 0xED}, {'i', 0x302, 0xEE}, {'i', 0x308, 0xEF},
    {'n', 0x303, 0xF1},  {'o', 0x300, 0xF2}, {'o', 0x301, 0xF3}, {'o', 0x302, 0xF4},
    {'o', 0x303, 0xF5},  {'o', 0x308, 0xF6}, {'u', 0x300, 0xF9}, {'u', 0x301, 0xFA},
    {'u', 0x302, 0xFB},  {'u', 0x308, 0xFC}, {'y', 0x308, 0xFF}, {'Y', 0x308, 0x178},
    {'=', 0x338, 0x2260}};

// Characters that composition replaces by another, whatever follows.
char32_t canonical_single(char32_t c) {
    switch (c) {
    case 0x340: // combining grave tone mark
        return 0x300;
    case 0x341: // combining acute tone mark
        return 0x301;
    case 0x2126: // ohm sign
        return 0x3A9;
    case 0x212B: // angstrom sign
        return 0xC5;
    default:
        return c;
    }
}

int to_mac_roman(char32_t c) {
    if (c < 0x80)
        return static_cast<int>(c);
    for (std::size_t i = 0; i < high_half.size(); ++i)
        if (high_half[i] == c)
            return static_cast<int>(0x80 + i);
    return -1;
}

// Decodes UTF-8 strictly: no overlong forms, no surrogates, nothing past
// U+10FFFF.
bool decode_utf8(std::string_view text, std::vector<char32_t>& out) {
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        int extra;
        char32_t c;
        if (lead < 0x80) {
            extra = 0;
            c = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            extra = 1;
            c = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            extra = 2;
            c = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            extra = 3;
            c = lead & 0x07;
        } else {
            return false;
        }
        if (text.size() - i <= static_cast<std::size_t>(extra) && extra > 0)
            return false;
        for (int k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            c = c << 6 | (next & 0x3F);
        }
        if ((extra == 2 && c < 0x800) || (extra == 3 && (c < 0x10000 || c > 0x10FFFF)) ||
            (c >= 0xD800 && c <= 0xDFFF))
            return false;
        out.push_back(c);
        i += static_cast<std::size_t>(extra) + 1;
    }
    return true;
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace

int compare_names(std::string_view a, std::string_view b) {
    const auto& w = weights().weight;
    const std::size_t common = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < common; ++i) {
        const int wa = w[static_cast<unsigned char>(a[i])];
        const int wb = w[static_cast<unsigned char>(b[i])];
        if (wa != wb)
            return wa < wb ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

error check_name(std::string_view mac_roman) {
    return detail::finish(check_text(mac_roman, false));
}

error check_label(std::string_view mac_roman) {
    return detail::finish(check_text(mac_roman, true));
}

error utf8_to_mac_roman(std::string_view utf8, std::string& mac_roman) {
    mac_roman.clear();
    std::vector<char32_t> text;
    if (!decode_utf8(utf8, text))
        return detail::finish(detail::name_error(name_fault::not_utf8, false));
    for (char32_t& c : text)
        c = canonical_single(c);
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (i + 1 < text.size()) {
            for (const composition& k : compositions) {
                if (k.base == c && k.mark == text[i + 1]) {
                    c = k.composed;
                    ++i;
                    break;
                }
            }
        }
        const int byte = to_mac_roman(c);
        if (byte < 0) {
            error e = detail::name_error(name_fault::not_in_mac_roman, false);
            append_utf8(e.character, c);
            return detail::finish(e);
        }
        out += static_cast<char>(byte);
    }
    mac_roman = out;
    return {};
}

std::string mac_roman_to_utf8(std::string_view mac_roman) {
    std::string out;
    for (const char c : mac_roman) {
        const auto byte = static_cast<unsigned char>(c);
        append_utf8(out, byte < 0x80 ? byte : high_half[byte - 0x80]);
    }
    return out;
}

} // namespace hfs
