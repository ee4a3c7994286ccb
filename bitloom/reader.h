// The image reader core: parses one image from a stream and reports faults as
// a code instead of ending the run, so that it can be tested and fuzzed alone.
// Only the library's own operations and its tests use it.
//
// Accepted input, one image at the start of the stream:
//   P1, P4         PBM bitmaps, plain and raw, read as they are;
//   P2, P5         PGM greymaps, plain and raw,  } only when a dither method
//   P3, P6         PPM pixmaps, plain and raw,   } is given: their pixels are
//   P7             PAM images (see sampled.cpp), } dithered into a bitmap.
// White space (space, TAB, LF, CR, VT, FF: is_space in input.h) separates the
// header's tokens, and '#' starts a comment that runs to the end of the line
// (LF or CR; in a PAM header LF alone) anywhere in the header
// and in a plain raster. Each read takes what the input has at once, and no
// read follows once the image's last pixel is in, so a run ends as soon as the
// image is complete, even where a pipe stays open after it. Bytes after the
// image that arrived with its last read are ignored; the rest is not read.
//
// Input of another kind is named in the fault where its first bytes show a
// format that people give by mistake (see identify.cpp).
#ifndef BITLOOM_READER_H
#define BITLOOM_READER_H

#include <cstddef>
#include <cstdio>

// Each side is at most 2^24 pixels: far beyond any bitmap a page is cut from,
// and small enough that every size computation fits in 64 bits.
constexpr long PBM_MAX_SIDE = 1L << 24;

// The largest sample value of a greymap or pixmap: two bytes a sample.
constexpr long PBM_MAX_MAXVAL = 65535;

// The largest DEPTH of a PAM header: far above the 4 samples of the deepest
// tuple type, so that a wrong depth is still named against its TUPLTYPE.
constexpr long PBM_MAX_DEPTH = 255;

// How grey and colour pixels become black and white (see dither.h): none, or
// one of the methods in dither_methods.def, in its order.
enum class dither_method {
    none,
#define BITLOOM_DITHER_METHOD(identifier, word, label) identifier,
#include "dither_methods.def"
#undef BITLOOM_DITHER_METHOD
};

// How a picture is fitted to the page before it is dithered (see levels.h):
// not at all, only where it is larger than the page, or at any size.
enum class fit_mode { none, shrink, enlarge };

// What becomes of grey and colour pixels: the dither method, and the fit and
// the tones (contrast and brightness, -100 to 100) that come before it.
// Under the search, the levels of at most a page of the picture, from
// column keep_left of row keep_top, are kept with the image (kept_levels).
struct pbm_read_options {
    dither_method method = dither_method::none;
    fit_mode fit = fit_mode::none;
    int contrast = 0;
    int brightness = 0;
    long keep_left = 0;
    long keep_top = 0;
};

enum class pbm_status {
    ok,
    empty_input,           // the input holds no byte at all
    not_pbm,               // not an image that this reader reads, as things stand
    truncated_header,      // end of input before a header field
    truncated_comment,     // end of input inside a header comment
    bad_number,            // a byte that cannot be part of a header number
    too_large,             // a width, height or PAM DEPTH above its limit
    bad_maxval,            // a maxval of 0 or above PBM_MAX_MAXVAL
    truncated_raster,      // end of input before the last pixel
    bad_raster_character,  // a plain raster byte other than a digit, space or comment
    bad_sample,            // a sample above the maxval
    pam_missing_line,      // a PAM header without a required line
    pam_repeated_line,     // a PAM header line given twice
    pam_unknown_line,      // a PAM header line that names nothing known
    pam_bad_tuple_type,    // a TUPLTYPE that names no form this reader takes
    pam_bad_depth,         // a DEPTH that does not match the TUPLTYPE
    pam_bad_maxval,        // a MAXVAL that the TUPLTYPE does not take
    pam_text_after_endhdr, // a byte after ENDHDR on its line, not space or a comment
    pam_no_raster,         // end of input right after ENDHDR, in an image with pixels
    read_error,            // the stream reported an error
    out_of_memory,
};

// What a wrong input is, where its first bytes show it, and what to do.
enum class pbm_advice {
    convert,    // a picture of another format: convert it to a bitmap first
    dither,     // a greymap, pixmap or PAM read without a dither method
    none,       // a MacPaint document already: nothing to do
    decompress, // a compressed file: decompress it with the tool named
    remove_bom, // a byte-order mark in front of the magic number
};

// The most bytes of a word that a fault keeps (keep_text in input.h), and
// the room for them with each unprintable byte shown as \xNN, and "...".
constexpr std::size_t PBM_KEPT_BYTES = 20;
constexpr std::size_t PBM_TEXT_ROOM = PBM_KEPT_BYTES * 4 + 4;

// What is known about a fault beyond its code; fields that do not apply are
// left at -1 or empty.
struct pbm_fault {
    const char* field = nullptr;   // "width", "height", "maxval", or a PAM keyword
    long row = -1;                 // raster row, counted from 0
    int character = -1;            // the offending byte
    char text[PBM_TEXT_ROOM] = {}; // the digits or word at fault, cut short (keep_text)
    long value = -1;               // a PAM DEPTH or MAXVAL that does not fit the TUPLTYPE
    long limit = -1;               // the limit a number passed: a side's, a depth's, the
                                   // maxval, or the depth or maxval the TUPLTYPE has
    int system_error = 0;          // errno of a read error
    // For not_pbm: what the input is instead, such as "a PNG image", where its
    // first bytes show it, what to do about it, and the tool that unpacks it.
    const char* other_format = nullptr;
    pbm_advice advice = pbm_advice::convert;
    const char* tool = nullptr;
    // Whether greymaps, pixmaps and PAM images were read too, so that the
    // advice names them, and a picture goes in as one.
    bool dithering = false;
};

// A decoded image: rows row pointers to columns one-byte pixels, 1 for black
// and 0 for white. row is null for an image with no pixels. The memory comes
// in a few blocks of whole rows, each allocated as the input reaches it, so
// that memory grows with the data and not with the header.
struct pbm_storage;
struct pbm_image {
    int columns = 0;
    int rows = 0;
    unsigned char** row = nullptr;
    pbm_storage* storage = nullptr;
};

// Formats the whole description of a fault, with its details, into out
// (always terminated). Returns out. The advice for input of another format
// names the program, its manual page and its place in a pipeline, where the
// program is followed by words, the library words of the run (such as
// " --dither=bayer"), so that the command shown does what the user asked;
// the manual, the README and the tests show the messages that carry it.
char* pbm_describe(pbm_status status, const pbm_fault& fault, const char* program, char* out,
                   std::size_t size, const char* words = "");

// Reads one image from file into *image, dithering grey and colour pixels by
// options.method after the fit and the tones; with dither_method::none only
// bitmaps are read. A bitmap is read as it is, unless a fit or a tone is
// asked for: its pixels are then the levels 0 and 65535, which go the same
// way. On any fault the image is released and left empty, and *fault holds
// what is known.
pbm_status pbm_read_image(std::FILE* file, const pbm_read_options& options, pbm_image* image,
                          pbm_fault* fault);

// The same with a dither method alone.
pbm_status pbm_read_image(std::FILE* file, dither_method method, pbm_image* image,
                          pbm_fault* fault);

// Frees an image's memory and leaves it empty.
void pbm_release_image(pbm_image* image);

#endif
