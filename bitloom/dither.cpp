#include "dither.h"

#include <algorithm>
#include <cstring>

namespace {

// The pixel below left of a row's first pixel lies outside the image; its
// error is written to a margin there and dropped.
constexpr long ERROR_MARGIN = 1;

// The 8 x 8 Bayer matrix: each entry is the order in which its pixel turns
// black as the level falls.
constexpr unsigned char BAYER[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
    {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21},
};

// n / D rounded to the nearest integer, halves upward, for any sign of n: a
// shift, which floors, of n + D / 2.
static_assert(-1 >> 1 == -1, "the right shift of a negative number must floor");
template <int SHIFT>
std::int32_t rounded(std::int32_t n) {
    return (n + (1 << (SHIFT - 1))) >> SHIFT;
}

// The row of error that row r + ahead receives.
std::int32_t* error_row(dither_state& s, long ahead) {
    const long stride = s.width + ERROR_MARGIN;
    return s.error.data() + ((s.row + ahead) % 3) * stride + ERROR_MARGIN;
}

void threshold_row(const dither_state& s, const std::uint16_t* grey, unsigned char* out) {
    for (long x = 0; x < s.width; ++x)
        out[x] = grey[x] < GREY_HALF;
}

void bayer_row(const dither_state& s, const std::uint16_t* grey, unsigned char* out) {
    const unsigned char* m = BAYER[s.row % 8];
    for (long x = 0; x < s.width; ++x)
        out[x] = grey[x] < (2 * m[x % 8] + 1) * 512;
}

// One pixel of error diffusion: its level with the error that reached it, in
// units of 1 / 2^SHIFT, made black or white. Returns the difference.
template <int SHIFT>
std::int32_t diffuse(std::uint16_t level, std::int32_t reached, unsigned char* out) {
    const std::int32_t value = level + rounded<SHIFT>(reached);
    const bool black = value < GREY_HALF;
    *out = black;
    return black ? value : value - GREY_WHITE;
}

// The error of the row's own pixels is carried along in e1 and e2 (the
// pixels one and two to the left); each pixel below is written once, when
// all three pixels above it are done.
void floyd_steinberg_row(dither_state& s, const std::uint16_t* grey, unsigned char* out) {
    const std::int32_t* here = error_row(s, 0);
    std::int32_t* below = error_row(s, 1);
    std::int32_t e1 = 0, e2 = 0;
    for (long x = 0; x < s.width; ++x) {
        const std::int32_t e = diffuse<4>(grey[x], here[x] + 7 * e1, &out[x]);
        below[x - 1] += 3 * e + 5 * e1 + e2;
        e2 = e1;
        e1 = e;
    }
    below[s.width - 1] += 5 * e1 + e2;
}

void atkinson_row(dither_state& s, const std::uint16_t* grey, unsigned char* out) {
    const std::int32_t* here = error_row(s, 0);
    std::int32_t* below = error_row(s, 1);
    std::int32_t* further = error_row(s, 2);
    std::int32_t e1 = 0, e2 = 0;
    for (long x = 0; x < s.width; ++x) {
        const std::int32_t e = diffuse<3>(grey[x], here[x] + e1 + e2, &out[x]);
        below[x - 1] += e + e1 + e2;
        further[x] += e;
        e2 = e1;
        e1 = e;
    }
    below[s.width - 1] += e1 + e2;
}

} // namespace

dither_method dither_method_named(const char* word) {
    for (const dither_method_name& name : DITHER_METHODS)
        if (std::strcmp(word, name.word) == 0)
            return name.method;
    return dither_method::none;
}

std::string dither_method_words(const char* last) {
    std::string words;
    const std::size_t count = sizeof DITHER_METHODS / sizeof DITHER_METHODS[0];
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0)
            words += i + 1 < count ? ", " : last;
        words += DITHER_METHODS[i].word;
    }
    return words;
}

dither_state start_dither(dither_method method, long width) {
    dither_state s;
    s.method = method;
    s.width = width;
    if (method == dither_method::floyd_steinberg || method == dither_method::search ||
        method == dither_method::atkinson)
        s.error.assign(static_cast<std::size_t>(3 * (width + ERROR_MARGIN)), 0);
    return s;
}

void dither_row(dither_state& s, const std::uint16_t* grey, unsigned char* out) {
    switch (s.method) {
    case dither_method::floyd_steinberg:
    case dither_method::search:
        floyd_steinberg_row(s, grey, out);
        break;
    case dither_method::atkinson:
        atkinson_row(s, grey, out);
        break;
    case dither_method::bayer:
        bayer_row(s, grey, out);
        break;
    default:
        threshold_row(s, grey, out);
        break;
    }
    if (!s.error.empty()) {
        // This row's error is spent; its storage takes the row after the
        // furthest one that error reaches.
        std::int32_t* spent = error_row(s, 0) - ERROR_MARGIN;
        std::fill(spent, spent + s.width + ERROR_MARGIN, 0);
    }
    ++s.row;
}
