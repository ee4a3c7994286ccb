// The parts of the reader behind pbm_read_image: the magic numbers, the
// image's row storage, the bitmap and sampled-image readers, and the naming
// of other formats.
#ifndef BITLOOM_FORMATS_H
#define BITLOOM_FORMATS_H

#include "input.h"
#include "reader.h"

#include <cstdint>

// What the digit of a magic number, "P1" to "P7", says about the image; only
// image_format_for reads the digit, and the readers go by what it says.
enum class image_kind {
    bitmap,  // P1, P4: width and height, then pixels read as they are
    sampled, // P2, P3, P5, P6: width, height and maxval, then samples to dither
    pam,     // P7: keyword lines up to ENDHDR, then samples to dither
};
struct image_format {
    int digit;
    image_kind kind;
    bool plain;       // decimal digits between white space; otherwise raw bytes
    int depth;        // samples a pixel, where the header does not say it
    const char* name; // for a sampled image read without a dither method
};

// The format of a magic number's digit, or null for a digit that names none.
const image_format* image_format_for(int digit);

// Row storage for an image of width x height pixels, handed out as the rows
// are reached: rows[0 .. allocated) have memory. Each new block doubles the
// rows held, so 2^24 rows take at most 25 blocks.
struct row_store {
    pbm_image* image;
    long width;
    long height;
    long allocated = 0;
};

// Gives the image storage for at least one more row; false where memory runs
// out. Starts the image's storage on the first call.
bool add_rows(row_store& store);

// Under the search, the levels of a part of the picture as they went into
// the dither, after the fit and the tones, are kept with the image for
// search_page (see search_selection in bitloom.cpp): from column left of row top, at most
// columns wide. keep_levels adds the part's next row, row top and then each
// one below it (and throws std::bad_alloc where it does not fit);
// kept_levels gives the level of column left of a row, or null where that
// row was not kept, and *kept_left and *kept_columns the part's columns.
void keep_levels(pbm_image* image, long left, long top, const std::uint16_t* levels, long columns);
const std::uint16_t* kept_levels(const pbm_image& image, long row, long* kept_left,
                                 long* kept_columns);

// The readers of the two kinds of image. Each may throw std::bad_alloc where
// memory runs out, which the reader's entry reports as out_of_memory.
//
// Reads a P1 (plain) or P4 (raw) bitmap whose magic number has been read:
// as it is, or where the options change the levels, as levels 0 and 65535
// that go through the fit, the tones and the dither (see levels.h).
pbm_status read_bitmap_image(source& in, const image_format& format,
                             const pbm_read_options& options, pbm_image* image, pbm_fault* fault);

// Reads a P2, P3, P5, P6 or P7 image whose magic number has been read, and
// dithers it into the image's bitmap by the options (see sampled.cpp).
pbm_status read_sampled_image(source& in, const image_format& format,
                              const pbm_read_options& options, pbm_image* image, pbm_fault* fault);

// What the input is where its first bytes show a format that people give by
// mistake: its name, such as "a PNG image" (null where nothing is known),
// what to do about it, and for compressed data the tool that unpacks it.
struct other_format {
    const char* name = nullptr;
    pbm_advice advice = pbm_advice::convert;
    const char* tool = nullptr;
};
inline void note(pbm_fault* fault, const other_format& d) {
    fault->other_format = d.name;
    fault->advice = d.advice;
    fault->tool = d.tool;
}

// Names what the input is, as other_format says. Reads at most a MacPaint
// document's size.
other_format identify(source& in);

#endif
