#include "dither.h"

#include <algorithm>
#include <cstring>

const char DITHER_METHOD_LIST[] = "atkinson, floyd-steinberg, bayer and threshold";

namespace {

// Error may reach two pixels beyond either side of a row.
constexpr long ERROR_MARGIN = 2;

// The 8 x 8 Bayer matrix: each entry is the order in which its pixel turns
// black as the level falls.
constexpr unsigned char BAYER[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
    {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21},
};

// n / d rounded to the nearest integer, halves upward, for any sign of n.
template <int D>
std::int32_t rounded(std::int32_t n) {
    const std::int32_t m = n + D / 2;
    return m >= 0 ? m / D : -((-m + D - 1) / D);
}

// The row of error that row r + ahead receives.
std::int32_t* error_row(dither_state& s, long ahead) {
    const long stride = s.width + 2 * ERROR_MARGIN;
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
// units of 1/D, made black or white. Returns the difference.
template <int D>
std::int32_t diffuse(std::uint16_t level, std::int32_t reached, unsigned char* out) {
    const std::int32_t value = level + rounded<D>(reached);
    const bool black = value < GREY_HALF;
    *out = black;
    return black ? value : value - GREY_WHITE;
}

void floyd_steinberg_row(dither_state& s, const std::uint16_t* grey, unsigned char* out) {
    std::int32_t* here = error_row(s, 0);
    std::int32_t* below = error_row(s, 1);
    for (long x = 0; x < s.width; ++x) {
        const std::int32_t e = diffuse<16>(grey[x], here[x], &out[x]);
        here[x + 1] += 7 * e;
        below[x - 1] += 3 * e;
        below[x] += 5 * e;
        below[x + 1] += e;
    }
}

void atkinson_row(dither_state& s, const std::uint16_t* grey, unsigned char* out) {
    std::int32_t* here = error_row(s, 0);
    std::int32_t* below = error_row(s, 1);
    std::int32_t* further = error_row(s, 2);
    for (long x = 0; x < s.width; ++x) {
        const std::int32_t e = diffuse<8>(grey[x], here[x], &out[x]);
        here[x + 1] += e;
        here[x + 2] += e;
        below[x - 1] += e;
        below[x] += e;
        below[x + 1] += e;
        further[x] += e;
    }
}

} // namespace

dither_method dither_method_named(const char* word) {
    static const struct {
        const char* word;
        dither_method method;
    } names[] = {
        {"atkinson", dither_method::atkinson},
        {"floyd-steinberg", dither_method::floyd_steinberg},
        {"bayer", dither_method::bayer},
        {"threshold", dither_method::threshold},
    };
    for (const auto& name : names)
        if (std::strcmp(word, name.word) == 0)
            return name.method;
    return dither_method::none;
}

dither_state start_dither(dither_method method, long width) {
    dither_state s;
    s.method = method;
    s.width = width;
    if (method == dither_method::floyd_steinberg || method == dither_method::atkinson)
        s.error.assign(static_cast<std::size_t>(3 * (width + 2 * ERROR_MARGIN)), 0);
    return s;
}

void dither_row(dither_state& s, const std::uint16_t* grey, unsigned char* out) {
    switch (s.method) {
    case dither_method::floyd_steinberg:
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
        std::fill(spent, spent + s.width + 2 * ERROR_MARGIN, 0);
    }
    ++s.row;
}
