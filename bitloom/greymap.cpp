// The rasters of greymaps (PGM), pixmaps (PPM) and PAM images, dithered into
// a bitmap as they are read.
//
// Headers: P2, P5 (grey) and P3, P6 (colour) carry the width, the height and
// the maxval as decimal numbers, like a bitmap's. P7 (PAM) carries lines of a
// keyword and its value, up to ENDHDR: WIDTH, HEIGHT, DEPTH and MAXVAL once
// each, and TUPLTYPE once, one of
//     BLACKANDWHITE (depth 1, maxval 1, 0 black and 1 white),
//     GRAYSCALE (depth 1), RGB (depth 3),
//     or any of them with _ALPHA and one more channel for the opacity.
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
// No gamma is applied anywhere. The rows of levels are then dithered (see
// dither.h). Only one row of levels and the dither's error rows are held
// beside the bitmap.
#include "dither.h"
#include "formats.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace {

struct greymap_header {
    long width = 0;
    long height = 0;
    long maxval = 0;
    int depth = 1; // samples a pixel
    bool colour = false;
    bool alpha = false;
    bool plain = false;
};

// Reads the maxval, which must be 1 to PBM_MAX_MAXVAL.
pbm_status read_maxval(source& in, const char* field, long* maxval, pbm_fault* fault) {
    pbm_status status = read_number(in, field, PBM_MAX_MAXVAL, maxval, fault);
    if (status == pbm_status::too_large)
        return pbm_status::bad_maxval;
    if (status == pbm_status::ok && *maxval == 0) {
        fault->field = field;
        std::memcpy(fault->text, "0", 2);
        return pbm_status::bad_maxval;
    }
    return status;
}

// The header of P2, P3, P5 and P6: the width, the height and the maxval.
pbm_status read_sizes_header(source& in, int format, greymap_header* h, pbm_fault* fault) {
    h->plain = format == '2' || format == '3';
    h->depth = format == '3' || format == '6' ? 3 : 1;
    pbm_status status = read_number(in, "width", PBM_MAX_SIDE, &h->width, fault);
    if (status == pbm_status::ok)
        status = read_number(in, "height", PBM_MAX_SIDE, &h->height, fault);
    if (status == pbm_status::ok)
        status = read_maxval(in, "maxval", &h->maxval, fault);
    return status;
}

// Copies a word into the fault's text, cut short with "..." where it is long.
void keep_word(pbm_fault* fault, const char* word, std::size_t length) {
    const std::size_t kept = sizeof fault->text - 4;
    const std::size_t n = length < kept ? length : kept;
    std::memcpy(fault->text, word, n);
    std::memcpy(fault->text + n, length > kept ? "..." : "", length > kept ? 4 : 1);
}

// Reads the rest of a header line, without the white space around it, into
// word (cut at size - 1 bytes); returns its full length.
pbm_status read_line(source& in, char* word, std::size_t size, std::size_t* length,
                     pbm_fault* fault) {
    *length = 0;
    std::size_t kept = 0;
    bool started = false;
    std::size_t spaces = 0; // white space inside the line, not yet kept
    for (;;) {
        const int c = peek(in);
        if (c < 0)
            return ran_out(in, pbm_status::truncated_header, fault);
        ++in.begin;
        if (c == '\n' || c == '\r')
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

// A PAM header, after "P7": keyword lines up to ENDHDR.
pbm_status read_pam_header(source& in, greymap_header* h, pbm_fault* fault) {
    static const char* const KEYWORDS[] = {"WIDTH", "HEIGHT", "DEPTH", "MAXVAL", "TUPLTYPE"};
    long value[4] = {};
    bool seen[5] = {};
    char tuple_type[32] = {};
    std::size_t tuple_length = 0;
    for (;;) {
        fault->field = "ENDHDR line";
        pbm_status status = skip_separators(in, fault);
        if (status != pbm_status::ok)
            return status;
        char keyword[sizeof fault->text];
        std::size_t length = 0;
        for (int c = peek(in); c >= 0 && !is_space(c) && c != '#'; c = peek(in)) {
            ++in.begin;
            if (length < sizeof keyword - 1)
                keyword[length] = static_cast<char>(c);
            ++length;
        }
        keyword[length < sizeof keyword ? length : sizeof keyword - 1] = '\0';
        if (length < sizeof keyword && std::strcmp(keyword, "ENDHDR") == 0) {
            // The raster starts after the end of this line.
            char rest[2];
            std::size_t rest_length = 0;
            status = read_line(in, rest, sizeof rest, &rest_length, fault);
            if (status != pbm_status::ok)
                return status;
            break;
        }
        int k = 0;
        while (k < 5 && (length >= sizeof keyword || std::strcmp(keyword, KEYWORDS[k]) != 0))
            ++k;
        if (k == 5) {
            keep_word(fault, keyword, length);
            return pbm_status::pam_unknown_line;
        }
        if (seen[k]) {
            fault->field = KEYWORDS[k];
            return pbm_status::pam_repeated_line;
        }
        seen[k] = true;
        if (k == 4) {
            status = read_line(in, tuple_type, sizeof tuple_type, &tuple_length, fault);
        } else if (k == 3) {
            status = read_maxval(in, "MAXVAL", &value[k], fault);
        } else {
            status = read_number(in, KEYWORDS[k], PBM_MAX_SIDE, &value[k], fault);
        }
        if (status != pbm_status::ok)
            return status;
    }
    fault->field = nullptr;
    for (int k = 0; k < 5; ++k) {
        if (!seen[k]) {
            fault->field = KEYWORDS[k];
            return pbm_status::pam_missing_line;
        }
    }
    h->width = value[0];
    h->height = value[1];
    h->maxval = value[3];

    static const struct {
        const char* name;
        int depth;
    } TYPES[] = {
        {"BLACKANDWHITE", 1}, {"BLACKANDWHITE_ALPHA", 2}, {"GRAYSCALE", 1}, {"GRAYSCALE_ALPHA", 2},
        {"RGB", 3},           {"RGB_ALPHA", 4},
    };
    for (const auto& type : TYPES) {
        if (tuple_length >= sizeof tuple_type || std::strcmp(tuple_type, type.name) != 0)
            continue;
        fault->field = type.name;
        if (value[2] != type.depth) {
            fault->value = value[2];
            fault->limit = type.depth;
            return pbm_status::pam_bad_depth;
        }
        if (std::strncmp(type.name, "BLACKANDWHITE", 13) == 0 && h->maxval != 1) {
            fault->value = h->maxval;
            return pbm_status::pam_bad_maxval;
        }
        fault->field = nullptr;
        h->depth = type.depth;
        return pbm_status::ok;
    }
    keep_word(fault, tuple_type, tuple_length);
    return pbm_status::pam_bad_tuple_type;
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

// Decodes up to count whole raw pixels from p into levels; returns how many
// it decoded, fewer only at a sample above the maxval (which fault then holds).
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
                std::snprintf(fault->text, sizeof fault->text, "%lu",
                              static_cast<unsigned long>(v));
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

// Reads pixels of the current row into grey, from x up to the row's end, as
// far as the buffer holds whole pixels (a plain raster: one pixel). Advances
// x; fault and status on a bad or missing sample.
pbm_status read_pixels(source& in, const greymap_header& h, const std::uint16_t* scale,
                       std::uint16_t* grey, long width, long* x, pbm_fault* fault) {
    if (h.plain) {
        std::uint32_t s[4];
        for (int c = 0; c < h.depth; ++c) {
            long v = 0;
            const pbm_status status = read_plain_sample(in, h.maxval, &v, fault);
            if (status != pbm_status::ok)
                return status;
            s[c] = scale[v];
        }
        grey[(*x)++] = plain_grey_level(s, h.depth);
        return pbm_status::ok;
    }
    const int bytes = h.maxval < 256 ? 1 : 2;
    const std::size_t pixel_bytes = static_cast<std::size_t>(bytes * h.depth);
    if (!ensure(in, pixel_bytes))
        return ran_out(in, pbm_status::truncated_raster, fault);
    long count = static_cast<long>((in.end - in.begin) / pixel_bytes);
    if (count > width - *x)
        count = width - *x;
    const unsigned char* p = in.data + in.begin;
    const bool full = h.maxval == 255 || h.maxval == 65535;
    const long done = raw_decoder_for(bytes, h.depth, full)(
        p, count, static_cast<std::uint32_t>(h.maxval), scale, grey + *x, fault);
    in.begin += static_cast<std::size_t>(done) * pixel_bytes;
    *x += done;
    return done < count ? pbm_status::bad_sample : pbm_status::ok;
}

pbm_status read_rows(source& in, const greymap_header& h, dither_method method, pbm_image* image,
                     pbm_fault* fault) {
    std::vector<std::uint16_t> scale(static_cast<std::size_t>(h.maxval) + 1);
    for (long s = 0; s <= h.maxval; ++s)
        scale[static_cast<std::size_t>(s)] =
            static_cast<std::uint16_t>((s * GREY_WHITE + h.maxval / 2) / h.maxval);

    // The row of levels grows with the first row's data, so that a header
    // that claims a wide image costs memory only as its pixels arrive.
    std::vector<std::uint16_t> grey;
    dither_state dither;
    row_store store{image, h.width, h.height};
    for (long r = 0; r < h.height; ++r) {
        if (r == store.allocated && !add_rows(store))
            return pbm_status::out_of_memory;
        for (long x = 0; x < h.width;) {
            if (r == 0 && grey.size() < static_cast<std::size_t>(h.width)) {
                const std::size_t size = grey.size() * 2 + BUFFER_BYTES;
                grey.resize(size < static_cast<std::size_t>(h.width)
                                ? size
                                : static_cast<std::size_t>(h.width));
            }
            const long limit = r == 0 ? static_cast<long>(grey.size()) : h.width;
            const pbm_status status =
                read_pixels(in, h, scale.data(), grey.data(), limit, &x, fault);
            if (status != pbm_status::ok) {
                fault->row = r;
                if (status == pbm_status::bad_sample)
                    fault->limit = h.maxval;
                return status;
            }
        }
        if (r == 0)
            dither = start_dither(method, h.width);
        dither_row(dither, grey.data(), image->row[r]);
    }
    return pbm_status::ok;
}

} // namespace

pbm_status read_greymap(source& in, int format, dither_method method, pbm_image* image,
                        pbm_fault* fault) {
    greymap_header h;
    pbm_status status =
        format == '7' ? read_pam_header(in, &h, fault) : read_sizes_header(in, format, &h, fault);
    if (status != pbm_status::ok)
        return status;
    image->columns = static_cast<int>(h.width);
    image->rows = static_cast<int>(h.height);
    if (h.width == 0 || h.height == 0)
        return pbm_status::ok;
    if (!h.plain && format != '7') {
        status = end_raw_header(in, fault);
        if (status != pbm_status::ok)
            return status;
    }
    try {
        return read_rows(in, h, method, image, fault);
    } catch (const std::bad_alloc&) {
        return pbm_status::out_of_memory;
    }
}
