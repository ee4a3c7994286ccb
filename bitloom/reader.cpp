// The reader's entry: the magic number decides the format, and every fault
// becomes one line of text.
#include "dither.h"
#include "formats.h"
#include "system.h"

#include <cstring>
#include <new>

namespace {

// The magic numbers, in the order of their digits.
constexpr image_format FORMATS[] = {
    {'1', image_kind::bitmap, true, 1, nullptr},
    {'2', image_kind::sampled, true, 1, "a PGM (greyscale) image"},
    {'3', image_kind::sampled, true, 3, "a PPM (colour) image"},
    {'4', image_kind::bitmap, false, 1, nullptr},
    {'5', image_kind::sampled, false, 1, "a PGM (greyscale) image"},
    {'6', image_kind::sampled, false, 3, "a PPM (colour) image"},
    {'7', image_kind::pam, false, 0, "a PAM image"},
};

// Picks the reader by the two magic bytes and returns its status as it is. On a fault the image
// may be left half built; pbm_read_image, the caller, releases it.
pbm_status read_image(source& in, const pbm_read_options& options, pbm_image* image,
                      pbm_fault* fault) {
    const dither_method method = options.method;
    fill_to(in, 2);
    if (in.end == 0)
        return ran_out(in, pbm_status::empty_input, fault);
    // A lone byte followed by a stream error is reported as the read error, since the missing
    // second byte could have made a valid magic number. A lone byte at a plain end of input goes
    // on and becomes not_pbm.
    if (in.end < 2 && in.error != 0)
        return ran_out(in, pbm_status::read_error, fault);
    // The length is tested before data[1] is looked at, so a one-byte input gives no format.
    const image_format* format =
        in.end >= 2 && in.data[0] == 'P' ? image_format_for(in.data[1]) : nullptr;
    // A known format can still be refused: without a dither method, P5 ends here as not_pbm just
    // as an unknown P9 does, while P1 and P4 pass with any method.
    if (format == nullptr ||
        (format->kind != image_kind::bitmap && method == dither_method::none)) {
        // Kept in the fault because pbm_describe gets no read options; it decides there whether
        // the message speaks of bitmaps alone or of greymaps and pixmaps too.
        fault->dithering = method != dither_method::none;
        return record_fault(fault, pbm_status::not_pbm, identify(in));
    }
    // Steps over the magic number, so that the header readers start at the byte after the digit.
    in.begin = 2;
    // An allocation that throws on the way, such as the scale table in read_rows, becomes a status
    // here, so callers have one way to learn of faults.
    try {
        if (format->kind == image_kind::bitmap)
            return read_bitmap_image(in, *format, options, image, fault);
        return read_sampled_image(in, *format, options, image, fault);
    } catch (const std::bad_alloc&) {
        return pbm_status::out_of_memory;
    }
}

// A byte as the messages show it: 'c', or '\xNN' where it is not printable.
void show_character(int character, char* out, std::size_t size) {
    // Space, quote and backslash are shown as hex too, so that the quoted form stays unambiguous:
    // 'a' stays 'a', a quote becomes '\x27' and a TAB '\x09'. The longest form takes 7 bytes with
    // its terminator, which fits the 8 that pbm_describe gives.
    if (character > 0x20 && character < 0x7f && character != '\'' && character != '\\')
        std::snprintf(out, size, "'%c'", character);
    else
        std::snprintf(out, size, "'\\x%02X'", static_cast<unsigned>(character) & 0xFFu);
}

// Builds the message from the format's name, a middle part that brings its own punctuation, and
// the advice. fault.other_format must not be null, which pbm_describe checks first. Nothing
// separates program from words in the pipelines, so words must bring its own leading space.
void describe_other_format(const pbm_fault& fault, const char* program, const char* words,
                           char* out, std::size_t size) {
    const char* format = fault.other_format;
    const char* not_bitmap =
        fault.dithering ? ", not a PBM, PGM, PPM or PAM image; " : ", not a PBM bitmap; ";
    switch (fault.advice) {
    case pbm_advice::convert:
        // With a dither method the picture can come in as a pixmap: its first
        // frame, upright and on white, as the documented recipes take it. A
        // PAM would keep transparency, but GraphicsMagick 1.3 packs a
        // black-and-white picture's PAM samples into bits, which the reader
        // rightly refuses.
        if (fault.dithering)
            std::snprintf(out, size,
                          "%s%sconvert it first, as in gm convert 'FILE[0]' -auto-orient "
                          "-background white -flatten ppm:- | %s%s",
                          format, not_bitmap, program, words);
        else
            std::snprintf(out, size, "%s%sconvert it to a bitmap first (see CONVERTING in %s(1))",
                          format, not_bitmap, program);
        break;
    case pbm_advice::dither:
        std::snprintf(out, size,
                      "%s%sgive --dither=%s (or another method) to dither it, or convert it "
                      "first (see CONVERTING in %s(1))",
                      format, not_bitmap, DITHER_METHODS[0].word, program);
        break;
    case pbm_advice::none:
        std::snprintf(out, size, "%s%sit needs no conversion", format, not_bitmap);
        break;
    // This is the one advice that prints fault.tool, so a fault that carries it must name a tool.
    case pbm_advice::decompress:
        std::snprintf(out, size, "%s%sdecompress it first, as in %s FILE | %s%s", format,
                      not_bitmap, fault.tool, program, words);
        break;
    // Leaves out the "not a PBM" part, as the mark says nothing about the format of the bytes
    // behind it.
    case pbm_advice::remove_bom:
        std::snprintf(out, size, "%s before the magic number; remove the mark (its first 3 bytes)",
                      format);
        break;
    }
}

} // namespace

// The digit is a character code, '5' and not 5. The result points into the constant table, so it
// stays valid for the whole run; null means no such format.
const image_format* image_format_for(int digit) {
    for (const image_format& format : FORMATS)
        if (format.digit == digit)
            return &format;
    return nullptr;
}

char* pbm_describe(pbm_status status, const pbm_fault& fault, const char* program, char* out,
                   std::size_t size, const char* words) {
    // Stands in for a missing field name, so that no %s below is handed a null pointer.
    const char* field = fault.field != nullptr ? fault.field : "size";
    char c[8];
    show_character(fault.character, c, sizeof c);

    switch (status) {
    case pbm_status::ok:
        std::snprintf(out, size, "no error");
        break;
    case pbm_status::empty_input:
        std::snprintf(out, size, "empty input");
        break;
    case pbm_status::not_pbm:
        if (fault.other_format == nullptr)
            std::snprintf(out, size, "not a PBM file");
        else
            describe_other_format(fault, program, words, out, size);
        break;
    case pbm_status::truncated_header:
        std::snprintf(out, size, "truncated header: end of input before the %s", field);
        break;
    case pbm_status::truncated_comment:
        std::snprintf(out, size, "truncated header: end of input inside a comment");
        break;
    case pbm_status::bad_number:
        std::snprintf(out, size, "bad %s: %s is not a digit", field, c);
        break;
    // A width of 16777217 reads "width 16777217 is too large (the limit is 16777216)".
    case pbm_status::too_large:
        std::snprintf(out, size, "%s %s is too large (the limit is %ld)", field, fault.text,
                      fault.limit);
        break;
    // Prints the constant and not fault.limit, because read_maxval records no limit when it
    // refuses a maxval of 0.
    case pbm_status::bad_maxval:
        std::snprintf(out, size, "%s %s is out of range (1 to %ld)", field, fault.text,
                      PBM_MAX_MAXVAL);
        break;
    case pbm_status::truncated_raster:
        std::snprintf(out, size, "truncated raster: end of input in row %ld", fault.row);
        break;
    case pbm_status::bad_raster_character:
        std::snprintf(out, size, "bad character %s in raster row %ld", c, fault.row);
        break;
    // Here the limit is the image's own maxval: a raw sample of 130 under a maxval of 100 reads
    // "sample 130 in raster row 0 is above the maxval 100".
    case pbm_status::bad_sample:
        std::snprintf(out, size, "sample %s in raster row %ld is above the maxval %ld", fault.text,
                      fault.row, fault.limit);
        break;
    case pbm_status::pam_missing_line:
        std::snprintf(out, size, "PAM header without a %s line", field);
        break;
    case pbm_status::pam_repeated_line:
        std::snprintf(out, size, "PAM header with two %s lines", field);
        break;
    case pbm_status::pam_unknown_line:
        std::snprintf(out, size, "PAM header line '%s' is not known", fault.text);
        break;
    case pbm_status::pam_bad_tuple_type:
        std::snprintf(out, size,
                      "PAM TUPLTYPE '%s' is not BLACKANDWHITE, GRAYSCALE or RGB, or one of them "
                      "with _ALPHA",
                      fault.text);
        break;
    // For this fault and the next, field holds the tuple type's name, value what the header gave
    // and limit what the type needs: RGB with a DEPTH of 4 gives "PAM DEPTH 4 does not match
    // TUPLTYPE RGB, which has depth 3".
    case pbm_status::pam_bad_depth:
        std::snprintf(out, size, "PAM DEPTH %ld does not match TUPLTYPE %s, which has depth %ld",
                      fault.value, field, fault.limit);
        break;
    case pbm_status::pam_bad_maxval:
        std::snprintf(out, size, "PAM TUPLTYPE %s needs MAXVAL %ld, not %ld", field, fault.limit,
                      fault.value);
        break;
    case pbm_status::pam_text_after_endhdr:
        std::snprintf(out, size,
                      "PAM header with %s after ENDHDR on its line; the raster starts on the "
                      "next line",
                      c);
        break;
    case pbm_status::pam_no_raster:
        std::snprintf(out, size, "PAM image without a raster: end of input right after ENDHDR");
        break;
    case pbm_status::read_error:
        std::snprintf(out, size, "%s", std::strerror(fault.system_error));
        break;
    case pbm_status::out_of_memory:
        std::snprintf(out, size, "out of memory");
        break;
    }
    return out;
}

// The other options keep their defaults, no fit and zero tones, so a bitmap is read as it is
// whatever the method.
pbm_status pbm_read_image(std::FILE* file, dither_method method, pbm_image* image,
                          pbm_fault* fault) {
    pbm_read_options options;
    options.method = method;
    return pbm_read_image(file, options, image, fault);
}

// Overwrites *image without freeing it, so an image that still holds pixels must go through
// pbm_release_image first.
pbm_status pbm_read_image(std::FILE* file, const pbm_read_options& options, pbm_image* image,
                          pbm_fault* fault) {
    *image = pbm_image{};
    *fault = pbm_fault{};
    // The buffer lives for this call alone. Bytes read ahead past the image are lost with it, so a
    // second call on the same stream may not start right after the first image.
    unsigned char buffer[BUFFER_BYTES];
    source in{file, buffer};
    in.descriptor = sys::descriptor_of(file);
    const pbm_status status = read_image(in, options, image, fault);
    // The one place that cleans up after a fault: the readers return from the middle of a raster
    // with the sizes already set and rows perhaps allocated.
    if (status != pbm_status::ok)
        pbm_release_image(image);
    return status;
}
