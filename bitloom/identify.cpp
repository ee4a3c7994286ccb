// Telling formats apart, for the messages about wrong input: pictures that
// people give by mistake, compressed files, and MacPaint documents, which
// need no conversion at all.
#include "formats.h"
#include "macpaint.h"

#include <cstring>

namespace {

struct signature {
    std::size_t at;
    const char* bytes;
    std::size_t length;
    other_format format;
};

const signature SIGNATURES[] = {
    {0, "\x89PNG\r\n\x1a\n", 8, {"a PNG image", pbm_advice::convert, nullptr}},
    {0, "\xFF\xD8\xFF", 3, {"a JPEG image", pbm_advice::convert, nullptr}},
    {0, "GIF87a", 6, {"a GIF image", pbm_advice::convert, nullptr}},
    {0, "GIF89a", 6, {"a GIF image", pbm_advice::convert, nullptr}},
    {0, "II*\0", 4, {"a TIFF image", pbm_advice::convert, nullptr}},
    {0, "MM\0*", 4, {"a TIFF image", pbm_advice::convert, nullptr}},
    {8, "WEBP", 4, {"a WebP image", pbm_advice::convert, nullptr}},
    {0, "\x1F\x8B", 2, {"gzip-compressed data", pbm_advice::decompress, "zcat"}},
    {0, "BZh", 3, {"bzip2-compressed data", pbm_advice::decompress, "bzcat"}},
    {0,
     "\xFD"
     "7zXZ\0",
     6,
     {"xz-compressed data", pbm_advice::decompress, "xzcat"}},
    {0, "\x28\xB5\x2F\xFD", 4, {"zstd-compressed data", pbm_advice::decompress, "zstdcat"}},
};

} // namespace

other_format identify(source& in) {
    fill_to(in, 16);
    const unsigned char* d = in.data;
    const std::size_t n = in.end;
    auto starts = [d, n](std::size_t at, const char* bytes, std::size_t length) {
        return n >= at + length && std::memcmp(d + at, bytes, length) == 0;
    };
    for (const signature& s : SIGNATURES)
        if (starts(s.at, s.bytes, s.length) && (s.at == 0 || starts(0, "RIFF", 4)))
            return s.format;
    if (starts(0, "BM", 2) && starts(6, "\0\0\0\0", 4)) // the reserved field
        return {"a BMP image", pbm_advice::convert, nullptr};
    if (starts(0, "\xEF\xBB\xBFP", 4))
        return {"a UTF-8 byte-order mark", pbm_advice::remove_bom, nullptr};
    // A greymap, pixmap or PAM image, read without a dither method.
    if (n >= 3 && d[0] == 'P' && (is_space(d[2]) || d[2] == '#')) {
        const image_format* format = image_format_for(d[1]);
        if (format != nullptr && format->name != nullptr)
            return {format->name, pbm_advice::dither, nullptr};
    }
    // MacBinary: a 128-byte header with a name of 1 to 63 bytes, the file
    // type at offset 65, and zeros at offsets 0, 74 and 82.
    if (n >= 2 && d[0] == 0 && d[1] >= 1 && d[1] <= 63) {
        fill_to(in, 128);
        if (in.end >= 128 && in.data[74] == 0 && in.data[82] == 0 &&
            std::memcmp(in.data + 65, "PNTG", 4) == 0)
            return {"a MacPaint document in MacBinary", pbm_advice::none, nullptr};
    }
    // A bare document: a version of 0, 2 or 3 in its first four bytes.
    if (n >= 4 && d[0] == 0 && d[1] == 0 && d[2] == 0 && (d[3] == 0 || d[3] == 2 || d[3] == 3)) {
        fill_to(in, HEADER_BYTES + PAGE_ROWS * (ROW_BYTES + 1));
        if (macpaint_rows_unpack(in.data, in.end))
            return {"a MacPaint document", pbm_advice::none, nullptr};
    }
    return {};
}
