// Page geometry and the raster type shared by the converter's subsystems.
#ifndef PBM2PNTG_COMMON_H
#define PBM2PNTG_COMMON_H

#include <cstdint>

// A MacPaint page is 576 pixels across and 720 rows down. Rows are packed
// eight pixels to a byte, and the document starts with a zero header.
constexpr int PAGE_COLUMNS = 576;
constexpr int PAGE_ROWS = 720;
constexpr int ROW_BYTES = PAGE_COLUMNS / 8;
constexpr int HEADER_BYTES = 512;

// One pixel per byte: 0 is white, any other value is black.
using pixel = unsigned char;

// A raster is an array of row pointers, indexed by row and then column, with
// row 0 at the top. Rows are reached only through their pointers; nothing is
// assumed about where they lie relative to one another.
using raster = pixel**;
using const_raster = const pixel* const*;

#endif
