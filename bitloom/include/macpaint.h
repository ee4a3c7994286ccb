// The MacPaint document's geometry, for the library and the programs that
// use it alike. A page is 576 pixels across and 720 rows down; a document is
// a header of HEADER_BYTES bytes, then the rows, each packed eight pixels to
// a byte (ROW_BYTES bytes) and PackBits-encoded.
//
// The build reads these lines for the web page too, so each constant keeps
// the form "constexpr int NAME = VALUE;" on a line of its own.
#ifndef BITLOOM_MACPAINT_H
#define BITLOOM_MACPAINT_H

constexpr int PAGE_COLUMNS = 576;
constexpr int PAGE_ROWS = 720;
constexpr int ROW_BYTES = PAGE_COLUMNS / 8;
constexpr int HEADER_BYTES = 512;

#endif
