// Sampled images: greymaps (PGM), pixmaps (PPM) and PAM images, whose pixels
// are samples up to a maxval, dithered into a bitmap as they are read.
//
// Headers: P2, P5 (grey) and P3, P6 (colour) carry the width, the height and
// the maxval as decimal numbers, like a bitmap's. P7 (PAM) carries lines of a
// keyword and its value, up to ENDHDR, each line ended by LF (a CR is white
// space there, and a comment runs to the LF): WIDTH, HEIGHT, DEPTH and
// MAXVAL once each, and TUPLTYPE, whose lines, where there are several, join
// with a space, naming one of
//     BLACKANDWHITE (depth 1, maxval 1, 0 black and 1 white),
//     GRAYSCALE (depth 1), RGB (depth 3),
//     or any of them with _ALPHA and one more channel for the opacity;
// without a TUPLTYPE line, a DEPTH of 1 to 4 names GRAYSCALE,
// GRAYSCALE_ALPHA, RGB and RGB_ALPHA.
// After ENDHDR its line holds only white space and perhaps a comment; the
// raster starts after the line's end.
// The maxval is 1 to 65535; samples of a maxval below 256 take one byte in a
// raw raster and the others two, high byte first. A plain raster (P2, P3)
// holds decimal samples between white space and comments.
//
// Each pixel becomes a grey level from 0 to GREY_WHITE:
//   every sample is scaled first: s x 65535 / maxval, rounded to nearest
//   (halves upward);
//   colour becomes grey by Rec. 601 luma on the scaled values as they stand,
//   (299 R + 587 G + 114 B) / 1000, rounded the same way;
//   an opacity a composites the grey g over white:
//   (g a + 65535 (65535 - a)) / 65535, rounded the same way.
// No gamma is applied anywhere. The rows of levels then go through the fit
// and the tones (levels.h) and are dithered (dither.h). Only one row of
// levels, or under the fit a piece of one and two rows of sums, and the
// dither's error rows are held beside the bitmap.
#include "dither.h"
#include "formats.h"
#include "levels.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

struct sampled_header {
    long width = 0;
    long height = 0;
    long maxval = 0;
    int depth = 1;      // samples a pixel
    bool plain = false; // decimal samples between white space
};

// Reads the maxval, which must be 1 to PBM_MAX_MAXVAL.
pbm_status read_maxval(source& in, const char* field, long* maxval, pbm_fault* fault) {
    const pbm_status status = read_number(in, field, PBM_MAX_MAXVAL, maxval, fault);
    if (status == pbm_status::too_large)
        return pbm_status::bad_maxval;
    if (status == pbm_status::ok && *maxval == 0)
        return record_fault(fault, pbm_status::bad_maxval, in_field{field}, with_text{"0", 1});
    return status;
}

// The header of P2, P3, P5 and P6: the width, the height and the maxval.
pbm_status read_sizes_header(source& in, const image_format& format, sampled_header* h,
                             pbm_fault* fault) {
    h->plain = format.plain;
    h->depth = format.depth;
    pbm_status status = read_number(in, "width", PBM_MAX_SIDE, &h->width, fault);
    if (status == pbm_status::ok)
        status = read_number(in, "height", PBM_MAX_SIDE, &h->height, fault);
    if (status == pbm_status::ok)
        status = read_maxval(in, "maxval", &h->maxval, fault);
    if (status != pbm_status::ok || h->plain || h->width == 0 || h->height == 0)
        return status;
    return end_raw_header(in, fault);
}

// A PAM header is read in two steps: its lines, each by its keyword, and
// then what they say together, by the tuple type's rules.
enum class pam_keyword { width, height, depth, maxval, tuple_type, end };

struct pam_keyword_name {
    pam_keyword keyword;
    const char* name;
};

// The keywords, the lines that a header needs in the order that their
// absence is reported, then ENDHDR.
constexpr pam_keyword_name PAM_KEYWORDS[] = {
    {pam_keyword::width, "WIDTH"},         {pam_keyword::height, "HEIGHT"},
    {pam_keyword::depth, "DEPTH"},         {pam_keyword::maxval, "MAXVAL"},
    {pam_keyword::tuple_type, "TUPLTYPE"}, {pam_keyword::end, "ENDHDR"},
};

// The field that names a truncation between the lines and inside a TUPLTYPE.
constexpr char PAM_HEADER_FIELD[] = "ENDHDR line";

const char* keyword_name(pam_keyword keyword) {
    for (const pam_keyword_name& k : PAM_KEYWORDS)
        if (k.keyword == keyword)
            return k.name;
    return "";
}

// The lines of a PAM header as they are read, before they are checked
// against one another.
struct pam_lines {
    unsigned seen = 0; // a bit for each keyword given
    long width = 0;
    long height = 0;
    long depth = 0;
    long maxval = 0;
    // The TUPLTYPE lines' values, joined by a space, cut at 31 bytes.
    char tuple_type[32] = {};
    std::size_t tuple_type_length = 0;
    int tuple_types = 0; // TUPLTYPE lines read

    bool has(pam_keyword keyword) const { return (seen & bit(keyword)) != 0; }
    static unsigned bit(pam_keyword keyword) { return 1u << static_cast<unsigned>(keyword); }
};

// What the tuple types are: the depth of each and the maxval it needs.
struct tuple_type {
    const char* name;
    long depth;
    long maxval; // the one maxval it takes, or 0 for any
};

constexpr tuple_type TUPLE_TYPES[] = {
    {"BLACKANDWHITE", 1, 1}, {"BLACKANDWHITE_ALPHA", 2, 1},
    {"GRAYSCALE", 1, 0},     {"GRAYSCALE_ALPHA", 2, 0},
    {"RGB", 3, 0},           {"RGB_ALPHA", 4, 0},
};

// The types, in TUPLE_TYPES, of a header without a TUPLTYPE line, by its
// DEPTH of 1 to 4: GRAYSCALE, GRAYSCALE_ALPHA, RGB and RGB_ALPHA.
constexpr int DEPTH_TYPES[] = {2, 3, 4, 5};

// Reads the rest of a header line, without the white space around it, after
// the *length bytes that word holds already (of which the first size - 1 are
// kept); adds the line's length to *length.
pbm_status read_line(source& in, char* word, std::size_t size, std::size_t* length,
                     pbm_fault* fault) {
    std::size_t kept = *length < size - 1 ? *length : size - 1;
    bool started = false;
    std::size_t spaces = 0; // white space inside the line, not yet kept
    for (;;) {
        const int c = peek(in);
        if (c < 0)
            return ran_out(in, pbm_status::truncated_header, fault);
        ++in.begin;
        if (ends_line(in, c))
            break;
        if (is_space(c)) {
            spaces += started;
            continue;
        }
        for (; spaces > 0; --spaces, ++*length)
            if (kept + 1 < size)
                word[kept++] = ' ';
        started = true;
        if (kept + 1 < size)
            word[kept++] = static_cast<char>(c);
        ++*length;
    }
    word[kept] = '\0';
    return pbm_status::ok;
}

// Reads the keyword that starts a line, up to white space or a comment.
pbm_status read_keyword(source& in, pam_keyword* keyword, pbm_fault* fault) {
    char word[KEPT_TEXT + 1];
    std::size_t length = 0;
    for (int c = peek(in); c >= 0 && !is_space(c) && c != '#'; c = peek(in)) {
        ++in.begin;
        if (length < sizeof word - 1)
            word[length] = static_cast<char>(c);
        ++length;
    }
    for (const pam_keyword_name& k : PAM_KEYWORDS) {
        if (length == std::strlen(k.name) && std::memcmp(word, k.name, length) == 0) {
            *keyword = k.keyword;
            return pbm_status::ok;
        }
    }
    return record_fault(fault, pbm_status::pam_unknown_line, with_text{word, length});
}

// Reads the value of a keyword's line.
pbm_status read_value(source& in, pam_keyword keyword, pam_lines* lines, pbm_fault* fault) {
    const char* name = keyword_name(keyword);
    switch (keyword) {
    case pam_keyword::width:
        return read_number(in, name, PBM_MAX_SIDE, &lines->width, fault);
    case pam_keyword::height:
        return read_number(in, name, PBM_MAX_SIDE, &lines->height, fault);
    case pam_keyword::depth:
        return read_number(in, name, PBM_MAX_DEPTH, &lines->depth, fault);
    case pam_keyword::maxval:
        return read_maxval(in, name, &lines->maxval, fault);
    case pam_keyword::tuple_type: {
        // Each further TUPLTYPE line adds its value after a space.
        if (lines->tuple_types > 1) {
            if (lines->tuple_type_length < sizeof lines->tuple_type - 1)
                lines->tuple_type[lines->tuple_type_length] = ' ';
            ++lines->tuple_type_length;
        }
        const pbm_status status = read_line(in, lines->tuple_type, sizeof lines->tuple_type,
                                            &lines->tuple_type_length, fault);
        if (status != pbm_status::ok)
            return record_fault(fault, status, in_field{PAM_HEADER_FIELD});
        return pbm_status::ok;
    }
    case pam_keyword::end:
        break;
    }
    return pbm_status::ok;
}

// Reads the rest of the ENDHDR line: white space, and perhaps a comment, up
// to its end. Sets *ended where the input ends first.
pbm_status end_pam_header(source& in, bool* ended, pbm_fault* fault) {
    bool comment = false;
    for (;;) {
        const int c = peek(in);
        if (c < 0) {
            *ended = true;
            return ran_out(in, pbm_status::ok, fault);
        }
        ++in.begin;
        if (ends_line(in, c))
            return pbm_status::ok;
        if (c == '#')
            comment = true;
        else if (!comment && !is_space(c))
            return record_fault(fault, pbm_status::pam_text_after_endhdr, at_character{c});
    }
}

// Reads a PAM header's lines, after "P7", up to the end of the ENDHDR line.
pbm_status read_pam_lines(source& in, pam_lines* lines, pbm_fault* fault) {
    for (;;) {
        pbm_status status = skip_separators(in, fault);
        if (status != pbm_status::ok)
            return record_fault(fault, status, in_field{PAM_HEADER_FIELD});
        pam_keyword keyword = pam_keyword::end;
        status = read_keyword(in, &keyword, fault);
        if (status != pbm_status::ok)
            return status;
        if (keyword == pam_keyword::end)
            break;
        if (keyword == pam_keyword::tuple_type)
            ++lines->tuple_types;
        else if (lines->has(keyword))
            return record_fault(fault, pbm_status::pam_repeated_line,
                                in_field{keyword_name(keyword)});
        lines->seen |= pam_lines::bit(keyword);
        status = read_value(in, keyword, lines, fault);
        if (status != pbm_status::ok)
            return status;
    }
    bool ended = false;
    const pbm_status status = end_pam_header(in, &ended, fault);
    if (status != pbm_status::ok || !ended)
        return status;
    // The input ends on the ENDHDR line: an image with pixels has no raster,
    // and the header of one without them lacks its last line end.
    if (lines->has(pam_keyword::width) && lines->has(pam_keyword::height) && lines->width > 0 &&
        lines->height > 0)
        return pbm_status::pam_no_raster;
    return record_fault(fault, pbm_status::truncated_header, in_field{PAM_HEADER_FIELD});
}

// Checks what a PAM header's lines say together and takes the image's sizes
// from them.
pbm_status check_pam_lines(const pam_lines& lines, sampled_header* h, pbm_fault* fault) {
    const tuple_type* type = nullptr;
    for (const pam_keyword_name& k : PAM_KEYWORDS) {
        if (k.keyword == pam_keyword::end || lines.has(k.keyword))
            continue;
        // Without a TUPLTYPE line, the depth names the type where it can.
        if (k.keyword == pam_keyword::tuple_type && lines.depth >= 1 && lines.depth <= 4) {
            type = &TUPLE_TYPES[DEPTH_TYPES[lines.depth - 1]];
            continue;
        }
        return record_fault(fault, pbm_status::pam_missing_line, in_field{k.name});
    }
    for (const tuple_type& t : TUPLE_TYPES)
        if (type == nullptr && lines.tuple_type_length == std::strlen(t.name) &&
            std::memcmp(lines.tuple_type, t.name, lines.tuple_type_length) == 0)
            type = &t;
    if (type == nullptr)
        return record_fault(fault, pbm_status::pam_bad_tuple_type,
                            with_text{lines.tuple_type, lines.tuple_type_length});
    if (lines.depth != type->depth)
        return record_fault(fault, pbm_status::pam_bad_depth, in_field{type->name},
                            with_value{lines.depth}, with_limit{type->depth});
    if (type->maxval != 0 && lines.maxval != type->maxval)
        return record_fault(fault, pbm_status::pam_bad_maxval, in_field{type->name},
                            with_value{lines.maxval}, with_limit{type->maxval});
    h->width = lines.width;
    h->height = lines.height;
    h->maxval = lines.maxval;
    h->depth = static_cast<int>(type->depth);
    h->plain = false;
    return pbm_status::ok;
}

// A PAM header, after "P7". Where the image has pixels, the raster must
// follow it.
pbm_status read_pam_header(source& in, sampled_header* h, pbm_fault* fault) {
    in.lf_lines = true;
    pam_lines lines;
    pbm_status status = read_pam_lines(in, &lines, fault);
    if (status == pbm_status::ok)
        status = check_pam_lines(lines, h, fault);
    if (status != pbm_status::ok || h->width == 0 || h->height == 0)
        return status;
    if (peek(in) < 0)
        return ran_out(in, pbm_status::pam_no_raster, fault);
    return pbm_status::ok;
}

// A pixel's grey level from its samples, already scaled to 0..GREY_WHITE: the
// depth says which they are (grey, grey and opacity, colour, colour and
// opacity).
template <int DEPTH>
std::uint16_t grey_level(const std::uint32_t* s) {
    std::uint32_t g = DEPTH >= 3 ? (299 * s[0] + 587 * s[1] + 114 * s[2] + 500) / 1000 : s[0];
    if (DEPTH == 2 || DEPTH == 4) {
        // At most 65535 x 65535 + 32767: within 32 bits.
        const std::uint32_t a = s[DEPTH - 1];
        g = (g * a + 65535 * (65535 - a) + 32767) / 65535;
    }
    return static_cast<std::uint16_t>(g);
}

std::uint16_t plain_grey_level(const std::uint32_t* s, int depth) {
    switch (depth) {
    case 2:
        return grey_level<2>(s);
    case 3:
        return grey_level<3>(s);
    case 4:
        return grey_level<4>(s);
    default:
        return grey_level<1>(s);
    }
}

// Decodes count whole raw pixels from p into grey; returns how many it
// decoded, fewer only at a sample above the maxval, which the fault then
// holds.
// FULL is for a maxval of 255 or 65535, which every sample meets and whose
// scaling is exact: a multiplication by 257 or by 1.
template <int BYTES, int DEPTH, bool FULL>
long decode_raw(const unsigned char* p, long count, std::uint32_t maxval,
                const std::uint16_t* scale, std::uint16_t* grey, pbm_fault* fault) {
    std::uint32_t s[DEPTH];
    for (long x = 0; x < count; ++x) {
        for (int c = 0; c < DEPTH; ++c, p += BYTES) {
            const std::uint32_t v = BYTES == 1 ? p[0] : (std::uint32_t{p[0]} << 8) | p[1];
            if (FULL) {
                s[c] = BYTES == 1 ? v * 257 : v;
                continue;
            }
            if (v > maxval) {
                char digits[8];
                const int length =
                    std::snprintf(digits, sizeof digits, "%lu", static_cast<unsigned long>(v));
                record_fault(fault, pbm_status::bad_sample,
                             with_text{digits, static_cast<std::size_t>(length)},
                             with_limit{static_cast<long>(maxval)});
                return x;
            }
            s[c] = scale[v];
        }
        grey[x] = grey_level<DEPTH>(s);
    }
    return count;
}

using raw_decoder = long (*)(const unsigned char*, long, std::uint32_t, const std::uint16_t*,
                             std::uint16_t*, pbm_fault*);

// The decoder for one or two bytes a sample, a depth of 1 to 4, and a maxval
// of the full range or not.
raw_decoder raw_decoder_for(int bytes, int depth, bool full) {
    static const raw_decoder DECODERS[2][2][4] = {
        {{decode_raw<1, 1, false>, decode_raw<1, 2, false>, decode_raw<1, 3, false>,
          decode_raw<1, 4, false>},
         {decode_raw<1, 1, true>, decode_raw<1, 2, true>, decode_raw<1, 3, true>,
          decode_raw<1, 4, true>}},
        {{decode_raw<2, 1, false>, decode_raw<2, 2, false>, decode_raw<2, 3, false>,
          decode_raw<2, 4, false>},
         {decode_raw<2, 1, true>, decode_raw<2, 2, true>, decode_raw<2, 3, true>,
          decode_raw<2, 4, true>}},
    };
    return DECODERS[bytes - 1][full][depth - 1];
}

// How the pixels of an image lie in its raster, and what their samples
// scale to.
struct raster_layout {
    const sampled_header& header;
    const std::uint16_t* scale; // each sample's level
    raw_decoder decode;         // for a raw raster
    std::size_t pixel_bytes;    // of a raw pixel
};

// Reads a plain sample: a decimal number after white space and comments, at
// most maxval.
pbm_status read_plain_sample(source& in, long maxval, long* value, pbm_fault* fault) {
    switch (const pbm_status status = read_number(in, "sample", maxval, value, fault)) {
    case pbm_status::truncated_header:
    case pbm_status::truncated_comment:
        return pbm_status::truncated_raster;
    case pbm_status::bad_number:
        return pbm_status::bad_raster_character;
    case pbm_status::too_large:
        return pbm_status::bad_sample;
    default:
        return status;
    }
}

// Reads count pixels of a plain raster into grey.
pbm_status read_plain_pixels(source& in, const raster_layout& layout, std::uint16_t* grey,
                             long count, pbm_fault* fault) {
    const sampled_header& h = layout.header;
    for (long x = 0; x < count; ++x) {
        std::uint32_t s[4] = {}; // depth of them are read
        for (int c = 0; c < h.depth; ++c) {
            long v = 0;
            const pbm_status status = read_plain_sample(in, h.maxval, &v, fault);
            if (status != pbm_status::ok)
                return status;
            s[c] = layout.scale[v];
        }
        grey[x] = plain_grey_level(s, h.depth);
    }
    return pbm_status::ok;
}

// Reads count pixels of a raw raster into grey, as many at a time as the
// buffer holds whole.
pbm_status read_raw_pixels(source& in, const raster_layout& layout, std::uint16_t* grey, long count,
                           pbm_fault* fault) {
    const auto maxval = static_cast<std::uint32_t>(layout.header.maxval);
    while (count > 0) {
        if (!ensure(in, layout.pixel_bytes))
            return ran_out(in, pbm_status::truncated_raster, fault);
        long n = static_cast<long>((in.end - in.begin) / layout.pixel_bytes);
        if (n > count)
            n = count;
        const long done = layout.decode(in.data + in.begin, n, maxval, layout.scale, grey, fault);
        in.begin += static_cast<std::size_t>(done) * layout.pixel_bytes;
        if (done < n)
            return pbm_status::bad_sample;
        grey += n;
        count -= n;
    }
    return pbm_status::ok;
}

pbm_status read_rows(source& in, const sampled_header& h, const pbm_read_options& options,
                     pbm_image* image, pbm_fault* fault) {
    std::vector<std::uint16_t> scale(static_cast<std::size_t>(h.maxval) + 1);
    for (long s = 0; s <= h.maxval; ++s)
        scale[static_cast<std::size_t>(s)] =
            static_cast<std::uint16_t>((s * GREY_WHITE + h.maxval / 2) / h.maxval);
    const int bytes = h.maxval < 256 ? 1 : 2;
    const bool full = h.maxval == 255 || h.maxval == 65535;
    const raster_layout layout{h, scale.data(), raw_decoder_for(bytes, h.depth, full),
                               static_cast<std::size_t>(bytes * h.depth)};
    const auto read_pixels = h.plain ? read_plain_pixels : read_raw_pixels;

    level_rows rows;
    pbm_status status = rows.start(options, h.width, h.height, image);
    for (long r = 0; status == pbm_status::ok && r < h.height; ++r) {
        for (long x = 0; x < h.width;) {
            long count = 0;
            std::uint16_t* grey = rows.room(h.width - x, &count);
            status = read_pixels(in, layout, grey, count, fault);
            if (status != pbm_status::ok)
                return record_fault(fault, status, in_row{r});
            rows.take(count);
            x += count;
        }
        status = rows.end_row();
    }
    return status;
}

} // namespace

pbm_status read_sampled_image(source& in, const image_format& format,
                              const pbm_read_options& options, pbm_image* image, pbm_fault* fault) {
    sampled_header h;
    const pbm_status status = format.kind == image_kind::pam
                                  ? read_pam_header(in, &h, fault)
                                  : read_sizes_header(in, format, &h, fault);
    if (status != pbm_status::ok)
        return status;
    image->columns = static_cast<int>(h.width);
    image->rows = static_cast<int>(h.height);
    if (h.width == 0 || h.height == 0)
        return pbm_status::ok;
    return read_rows(in, h, options, image, fault);
}
