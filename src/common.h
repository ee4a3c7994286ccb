// Page geometry and the raster type shared by the converter's subsystems.
#ifndef PBM2PNTG_COMMON_H
#define PBM2PNTG_COMMON_H

// The page's constants, PAGE_COLUMNS, PAGE_ROWS, ROW_BYTES and HEADER_BYTES,
// come from the format's own header, macpaint/macpaint.h, so that the
// converter, the library and mac-disk share one definition of them.
#include "macpaint.h"

// One pixel per byte: 0 is white, any other value is black.
using pixel = unsigned char;

// A raster is an array of row pointers, indexed by row and then column, with
// row 0 at the top. Rows are reached only through their pointers; nothing is
// assumed about where they lie relative to one another.
using raster = pixel**;
using const_raster = const pixel* const*;

#endif
