// The MacPaint document's format, for the image library, the converter,
// mac-disk and the web page's build alike. A page is 576 pixels across and
// 720 rows down; a document is a header of HEADER_BYTES bytes, then the
// rows, each packed eight pixels to a byte (ROW_BYTES bytes) and
// PackBits-encoded.
//
// The header takes one of two forms: all zeros, as the converter writes it
// and as many programs leave it, or as MacPaint itself saves it, a 32-bit
// big-endian version (0, 2 or 3), 38 patterns of 8 bytes and padding. The
// patterns may be any bytes, so the version tells the forms from other data.
//
// The web page's build reads these lines too, so each constant keeps the
// form "constexpr int NAME = VALUE;" on a line of its own.
#ifndef MACPAINT_MACPAINT_H
#define MACPAINT_MACPAINT_H

#include <cstddef>

constexpr int PAGE_COLUMNS = 576;
constexpr int PAGE_ROWS = 720;
constexpr int ROW_BYTES = PAGE_COLUMNS / 8;
constexpr int HEADER_BYTES = 512;

// Whether the size bytes of data hold, after the header, PAGE_ROWS encoded
// rows that each unpack by PackBits to exactly ROW_BYTES bytes, as every
// MacPaint document does; what follows them does not matter. The no-op count
// byte 0x80 is skipped, as PackBits readers do. Data of another kind fails
// within a few rows, since most count bytes then overrun the row.
inline bool macpaint_rows_unpack(const unsigned char* data, std::size_t size) {
    std::size_t at = HEADER_BYTES;
    for (int row = 0; row < PAGE_ROWS; ++row) {
        for (int filled = 0; filled < ROW_BYTES;) {
            if (at >= size)
                return false;
            const int count = static_cast<signed char>(data[at++]);
            if (count == -128)
                continue;
            const int n = count >= 0 ? count + 1 : 1 - count;
            const std::size_t carried = count >= 0 ? static_cast<std::size_t>(n) : 1;
            if (filled + n > ROW_BYTES || size - at < carried)
                return false;
            filled += n;
            at += carried;
        }
    }
    return true;
}

// Whether the header at data, of size bytes, begins as a document's does:
// with a version of 0 (all zeros is one), 2 or 3.
inline bool macpaint_header_form(const unsigned char* data, std::size_t size) {
    return size >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 0 &&
           (data[3] == 0 || data[3] == 2 || data[3] == 3);
}

// Whether the size bytes of data are a MacPaint document: a header of
// either form, then rows that all unpack.
inline bool macpaint_is_document(const unsigned char* data, std::size_t size) {
    return macpaint_header_form(data, size) && macpaint_rows_unpack(data, size);
}

#endif
