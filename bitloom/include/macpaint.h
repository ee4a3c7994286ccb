// The MacPaint document's geometry, for the library and the programs that
// use it alike. A page is 576 pixels across and 720 rows down; a document is
// a header of HEADER_BYTES bytes, then the rows, each packed eight pixels to
// a byte (ROW_BYTES bytes) and PackBits-encoded.
//
// The build reads these lines for the web page too, so each constant keeps
// the form "constexpr int NAME = VALUE;" on a line of its own.
#ifndef BITLOOM_MACPAINT_H
#define BITLOOM_MACPAINT_H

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

#endif
