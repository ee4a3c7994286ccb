// Dithering: rows of grey levels into rows of black and white pixels.
//
// A grey level runs from 0 (black) to GREY_WHITE (white). The rows go in from
// the top, one call each, and every row is worked left to right. All of it is
// integer arithmetic, so a picture gives the same pixels on every machine.
//
//   threshold        black where the level is below GREY_HALF.
//   bayer            black where the level is below (2 M + 1) x 512, M being
//                    the 8 x 8 Bayer matrix's entry (0 to 63) at the pixel's
//                    row and column, each taken modulo 8.
//   floyd-steinberg  error diffusion: the level plus the error that reached
//                    the pixel is black below GREY_HALF; the difference from
//                    the pixel's output (0 or GREY_WHITE) goes 7/16 to the
//                    next pixel, and 3/16, 5/16 and 1/16 to the pixels below
//                    left, below and below right.
//   atkinson         the same, with 1/8 of the difference to each of six
//                    pixels: the next two on the row, the three below (left,
//                    under, right) and the one two rows under; the other
//                    quarter is dropped.
//   search           floyd-steinberg's rows, which search_page then
//                    improves as a whole page (below).
// The error that reaches a pixel is kept exactly, as a sum of sixteenths or
// eighths, and is rounded to the nearest level (halves upward) only where it
// is added to the pixel's level. Error that would fall outside the image is
// dropped.
#ifndef BITLOOM_DITHER_H
#define BITLOOM_DITHER_H

#include "reader.h"

#include <cstdint>
#include <string>
#include <vector>

constexpr int GREY_WHITE = 65535;
constexpr int GREY_HALF = 32768;

// The methods as dither_methods.def lists them, in its order: each one's
// identifier, its word on the command line and its label on the web page.
struct dither_method_name {
    dither_method method;
    const char* word;
    const char* label;
};
inline constexpr dither_method_name DITHER_METHODS[] = {
#define BITLOOM_DITHER_METHOD(identifier, word, label) {dither_method::identifier, word, label},
#include "dither_methods.def"
#undef BITLOOM_DITHER_METHOD
};

// The method that a method's word names, or dither_method::none for any other
// word.
dither_method dither_method_named(const char* word);

// The words of the methods in their order, the last two joined by last, as
// "atkinson, bayer and threshold" for " and ".
std::string dither_method_words(const char* last);

// The state of one image's dither: its width, the row it has reached, and
// three rows of error, with room for the pixel that the error may reach
// left of the image.
struct dither_state {
    dither_method method = dither_method::threshold;
    long width = 0;
    long row = 0;
    std::vector<std::int32_t> error; // three rows of width + 1
};

// A dither of rows width pixels wide. Throws std::bad_alloc where the rows of
// error do not fit in memory.
dither_state start_dither(dither_method method, long width);

// Dithers the next row: grey holds width levels, out receives width pixels,
// 1 for black and 0 for white.
void dither_row(dither_state& state, const std::uint16_t* grey, unsigned char* out);

// The search: a direct binary search that improves a dithered page, rows x
// columns pixels (1 black, 0 white) made from the levels grey, until the eye
// sees it closer to them. Pixel (y, x) stands for the level 0 where black and
// GREY_WHITE where white; its error e(y, x) is that less its grey level. The
// eye is the filter G(i, j) = g(i) g(j), -3 <= i, j <= 3, with
//     g = 1 9 39 64 39 9 1,
// a Gaussian of sigma 1 pixel in whole numbers (64 exp(-i^2 / 2), rounded),
// and the search lowers the cost, the sum over every position of the square
// of the error seen through it, (G * e)^2, outside the page taken as no
// error. It sweeps the page in rows from the top, each left to right. At each
// pixel it weighs the flip of the pixel and its swap with each of its eight
// neighbours of the other colour, in the order above left, above, above
// right, left, right, below left, below and below right, and makes the one
// that lowers the cost most, the earlier of equals; it makes none where none
// lowers it. The sweeps end after one that changes nothing, or after
// SEARCH_SWEEPS. The cost is kept exactly in 64-bit integers: each weighing
// reads the error seen through G and G again, C * e where C is G's
// autocorrelation, at the pixels it changes, and each change updates it over
// C's 13 x 13 pixels. Throws std::bad_alloc where its buffers do not fit.
constexpr int SEARCH_SWEEPS = 8;
void search_page(unsigned char* const* page, const std::uint16_t* const* grey, long columns,
                 long rows);

#endif
