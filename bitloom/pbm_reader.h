// The PBM reader core: parses one image from a stream and reports faults as a
// code instead of ending the run, so that it can be tested and fuzzed alone.
//
// Accepted input: "P1" (plain) or "P4" (raw), then the width and the height
// as decimal numbers. White space (space, TAB, LF, CR, VT, FF) separates the
// header's tokens, and '#' starts a comment that runs to the end of the line
// anywhere in the header.
//   P1: the header ends at the first raster digit. The raster is width x
//       height digits '0' (white) and '1' (black), white space between them
//       optional; a '#' there too starts a comment to the end of its line,
//       which counts as white space. Nothing else is allowed.
//   P4: the header ends with one byte after the height: white space, or a
//       comment whose line end takes its place. Each row is packed eight
//       pixels to a byte, first pixel in the high bit, padded to a whole
//       byte; the padding bits are ignored. A raster byte is pixels whatever
//       its value, 0x0A and 0x20 included.
// Each read takes what the input has at once, and no read follows once the
// image's last pixel is in, so a run ends as soon as the image is complete,
// even where a pipe stays open after it.
// Whatever follows the first image is not read. Input that is not PBM is
// named in the fault where its first bytes show a picture format that people
// give by mistake (PNG, JPEG, GIF, BMP, TIFF, WebP, PGM, PPM, PAM) or a
// MacPaint document; to tell a bare document, up to 53 KiB are read.
#ifndef BITLOOM_PBM_READER_H
#define BITLOOM_PBM_READER_H

#include <cstddef>
#include <cstdio>

// Each side is at most 2^24 pixels: far beyond any bitmap a page is cut from,
// and small enough that every size computation fits in 64 bits.
constexpr long PBM_MAX_SIDE = 1L << 24;

enum class pbm_status {
    ok,
    empty_input,          // the input holds no byte at all
    not_pbm,              // the magic number is not P1 or P4
    truncated_header,     // end of input before the width or height
    truncated_comment,    // end of input inside a header comment
    bad_number,           // a byte that cannot be part of the width or height
    too_large,            // a width or height above PBM_MAX_SIDE
    truncated_raster,     // end of input before the last pixel
    bad_raster_character, // a plain raster byte other than '0', '1', space
    read_error,           // the stream reported an error
    out_of_memory,
};

// What is known about a fault beyond its code; fields that do not apply are
// left at -1 or empty.
struct pbm_fault {
    const char* field = nullptr; // "width" or "height"
    long row = -1;               // raster row, counted from 0
    int character = -1;          // the offending byte
    char number[24] = {};        // the digits of an over-large size, cut short
    int system_error = 0;        // errno of a read error
    // For not_pbm: what the input is instead, such as "a PNG image", where its
    // first bytes show it, and whether that is a MacPaint document already.
    const char* other_format = nullptr;
    bool already_macpaint = false;
};

// A decoded image. row is null for an image with no pixels.
struct pbm_image {
    int columns = 0;
    int rows = 0;
    unsigned char** row = nullptr;
    // The pixel memory: a few blocks of whole rows, each allocated as the
    // input reaches it, so memory grows with the data and not the header.
    // Each block doubles the rows held, so 2^24 rows take at most 25 blocks.
    void* blocks[64] = {};
    int block_count = 0;
};

// Returns a short description of a code, such as "not a PBM file".
const char* pbm_status_text(pbm_status status);

// Formats the whole description of a fault, the code's text with its details,
// into out (always terminated). Returns out.
char* pbm_describe(pbm_status status, const pbm_fault& fault, char* out, std::size_t size);

// Reads one image from file into *image. On any fault the image is released
// and left empty, and *fault holds what is known.
pbm_status pbm_read_image(std::FILE* file, pbm_image* image, pbm_fault* fault);

// Frees an image's memory and leaves it empty.
void pbm_release_image(pbm_image* image);

#endif
