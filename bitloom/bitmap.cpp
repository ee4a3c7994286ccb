// PBM bitmaps: a header of the width and the height, then P1 digits or P4
// packed bytes.
//   P1: the raster starts at the first digit after the height. It is width x
//       height digits '0' (white) and '1' (black), white space between them
//       optional; a '#' starts a comment to the end of its line, which counts
//       as white space. Nothing else is allowed.
//   P4: the raster starts after one byte: white space, or a comment whose
//       line end takes its place. Each row is packed eight pixels to a byte,
//       first pixel in the high bit, padded to a whole byte; the padding bits
//       are ignored. A raster byte is pixels whatever its value, 0x0A and
//       0x20 included.
#include "formats.h"
#include "levels.h"

#include <cstdint>
#include <cstring>

namespace {

// The eight pixels of every raw byte, high bit first.
struct expand_table {
    unsigned char pixels[256][8];
};

constexpr expand_table make_expand_table() {
    expand_table table{};
    for (int byte = 0; byte < 256; ++byte)
        for (int bit = 0; bit < 8; ++bit)
            table.pixels[byte][bit] = static_cast<unsigned char>((byte >> (7 - bit)) & 1);
    return table;
}

constexpr expand_table EXPAND = make_expand_table();

// Expands raw bytes into the row's pixels, up to the row's end; the padding
// bits of its last byte are dropped. Returns where it stopped.
const unsigned char* expand_raw(const unsigned char* p, const unsigned char* end,
                                unsigned char*& out, std::size_t& left) {
    std::size_t n = static_cast<std::size_t>(end - p);
    if (n > (left + 7) / 8)
        n = (left + 7) / 8;
    // bytes whose eight pixels all belong to the row, then the padded last one
    const std::size_t whole = n * 8 <= left ? n : n - 1;
    for (std::size_t i = 0; i < whole; ++i, out += 8)
        std::memcpy(out, EXPAND.pixels[p[i]], 8);
    left -= whole * 8;
    if (whole < n) {
        std::memcpy(out, EXPAND.pixels[p[whole]], left);
        out += left;
        left = 0;
    }
    return p + n;
}

std::uint64_t load8(const void* p) {
    std::uint64_t x;
    std::memcpy(&x, p, 8);
    return x;
}

// Eight bytes of plain raster, as they lie in memory: eight digits in a row,
// or four digits each followed by a space. Loading the patterns from strings
// keeps them right on machines of either byte order.
const std::uint64_t EIGHT_ZEROS = load8("00000000");
const std::uint64_t DIGIT_MASK = load8("\xFE\xFE\xFE\xFE\xFE\xFE\xFE\xFE");
const std::uint64_t SPACED_ZEROS = load8("0 0 0 0 ");
const std::uint64_t SPACED_MASK = load8("\xFE\xFF\xFE\xFF\xFE\xFF\xFE\xFF");

// What each byte is in a plain raster.
enum : unsigned char { WHITE, BLACK, SEPARATOR, COMMENT, BAD };

struct class_table {
    unsigned char of[256];
};

constexpr class_table make_class_table() {
    class_table table{};
    for (int c = 0; c < 256; ++c)
        table.of[c] = BAD;
    table.of[static_cast<unsigned char>('0')] = WHITE;
    table.of[static_cast<unsigned char>('1')] = BLACK;
    for (int c = 0; c < 256; ++c)
        if (is_space(c))
            table.of[c] = SEPARATOR;
    table.of[static_cast<unsigned char>('#')] = COMMENT;
    return table;
}

constexpr class_table PLAIN = make_class_table();

// The comment scan below writes out the line ends; this holds it to them.
constexpr bool line_ends_are_lf_and_cr() {
    for (int c = 0; c < 256; ++c)
        if (is_line_end(c) != (c == '\n' || c == '\r'))
            return false;
    return true;
}
static_assert(line_ends_are_lf_and_cr(), "the comment scan's line ends are is_line_end's");

// Scans plain digits into the row's pixels, up to the row's end. A comment
// may go on past the end of the buffer, so the decoder remembers it from one
// call to the next.
struct plain_decoder {
    bool in_comment = false;

    // Returns where it stopped: short of the end with pixels left only at a
    // bad byte.
    const unsigned char* operator()(const unsigned char* p, const unsigned char* end,
                                    unsigned char*& out, std::size_t& left) {
        while (p < end && left > 0) {
            if (in_comment) {
                // is_line_end, written out: the call form costs the hot loop
                // about 15% (the compiler lays the loop out differently).
                while (p < end && *p != '\n' && *p != '\r')
                    ++p;
                if (p == end)
                    return p;
                in_comment = false;
                ++p;
                continue;
            }
            // the common layouts, eight bytes at a time
            if (end - p >= 8 && left >= 8) {
                const std::uint64_t x = load8(p);
                if ((x & DIGIT_MASK) == EIGHT_ZEROS) {
                    const std::uint64_t pixels = x - EIGHT_ZEROS;
                    std::memcpy(out, &pixels, 8);
                    out += 8, left -= 8, p += 8;
                    continue;
                }
                if ((x & SPACED_MASK) == SPACED_ZEROS) {
                    out[0] = static_cast<unsigned char>(p[0] - '0');
                    out[1] = static_cast<unsigned char>(p[2] - '0');
                    out[2] = static_cast<unsigned char>(p[4] - '0');
                    out[3] = static_cast<unsigned char>(p[6] - '0');
                    out += 4, left -= 4, p += 8;
                    continue;
                }
            }
            // anything else, a byte at a time
            const unsigned char kind = PLAIN.of[*p];
            if (kind == BAD)
                return p;
            if (kind == COMMENT)
                in_comment = true;
            else if (kind != SEPARATOR)
                *out++ = kind, --left;
            ++p;
        }
        return p;
    }
};

// Decodes the next left pixels of row r into out from the buffered bytes,
// reading on as needed.
template <typename Decode>
pbm_status decode_pixels(source& in, Decode& decode, unsigned char* out, std::size_t left, long r,
                         pbm_fault* fault) {
    while (left > 0) {
        if (in.begin == in.end && !refill(in))
            return record_fault(fault, ran_out(in, pbm_status::truncated_raster, fault), in_row{r});
        const unsigned char* end = in.data + in.end;
        const unsigned char* stop = decode(in.data + in.begin, end, out, left);
        in.begin = static_cast<std::size_t>(stop - in.data);
        if (left > 0 && stop < end)
            return record_fault(fault, pbm_status::bad_raster_character, in_row{r},
                                at_character{*stop});
    }
    return pbm_status::ok;
}

// Reads the raster row by row, allocating storage as the rows are reached;
// decode turns the buffered bytes into the current row's pixels.
template <typename Decode>
pbm_status read_raster(source& in, pbm_image* image, long width, long height, pbm_fault* fault,
                       Decode decode) {
    row_store store{image, width, height};
    for (long r = 0; r < height; ++r) {
        if (r == store.allocated && !add_rows(store))
            return pbm_status::out_of_memory;
        const pbm_status status =
            decode_pixels(in, decode, image->row[r], static_cast<std::size_t>(width), r, fault);
        if (status != pbm_status::ok)
            return status;
    }
    return pbm_status::ok;
}

// Reads the raster as levels, a piece of a row at a time: black is 0 and
// white GREY_WHITE, for the fit, the tones and the dither. A piece is a
// multiple of 8 pixels, so that a piece of a raw row ends with a whole byte.
template <typename Decode>
pbm_status read_raster_levels(source& in, const pbm_read_options& options, pbm_image* image,
                              long width, long height, pbm_fault* fault, Decode decode) {
    constexpr long PIECE = 4096;
    static_assert(PIECE % 8 == 0, "a piece ends with a whole byte");
    unsigned char pixels[PIECE];
    std::uint16_t levels[PIECE];
    level_rows rows;
    pbm_status status = rows.start(options, width, height, image);
    for (long r = 0; status == pbm_status::ok && r < height; ++r) {
        for (long x = 0; x < width;) {
            const long n = width - x < PIECE ? width - x : PIECE;
            status = decode_pixels(in, decode, pixels, static_cast<std::size_t>(n), r, fault);
            if (status != pbm_status::ok)
                return status;
            for (long i = 0; i < n; ++i)
                levels[i] = pixels[i] != 0 ? 0 : GREY_WHITE;
            rows.put(levels, n);
            x += n;
        }
        status = rows.end_row();
    }
    return status;
}

} // namespace

pbm_status read_bitmap_image(source& in, const image_format& format,
                             const pbm_read_options& options, pbm_image* image, pbm_fault* fault) {
    long width = 0;
    long height = 0;
    pbm_status status = read_number(in, "width", PBM_MAX_SIDE, &width, fault);
    if (status == pbm_status::ok)
        status = read_number(in, "height", PBM_MAX_SIDE, &height, fault);
    if (status != pbm_status::ok)
        return status;
    image->columns = static_cast<int>(width);
    image->rows = static_cast<int>(height);
    if (width == 0 || height == 0)
        return pbm_status::ok;
    const bool levels = changes_levels(options);

    if (format.plain) {
        status = skip_separators(in, fault);
        if (status == pbm_status::truncated_header)
            return record_fault(fault, pbm_status::truncated_raster, in_row{0});
        if (status != pbm_status::ok)
            return status;
        if (levels)
            return read_raster_levels(in, options, image, width, height, fault, plain_decoder{});
        return read_raster(in, image, width, height, fault, plain_decoder{});
    }
    status = end_raw_header(in, fault);
    if (status != pbm_status::ok)
        return status;
    if (levels)
        return read_raster_levels(in, options, image, width, height, fault, expand_raw);
    return read_raster(in, image, width, height, fault, expand_raw);
}
