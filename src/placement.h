// Page composition: the selection, centred on a white page.
#ifndef PBM2PNTG_PLACEMENT_H
#define PBM2PNTG_PLACEMENT_H

#include "common.h"

#include <cstdint>

// Writes every pixel of the PAGE_ROWS x PAGE_COLUMNS page exactly once: the
// image's rows top..bottom and columns left..right (inclusive) go to the middle
// of the page, and everything around them is set to 0. Where the leftover
// width or height is odd, the extra white column goes to the right and the
// extra row to the bottom. Pixel values are copied unchanged.
//
// The caller guarantees that the selection is 1 to PAGE_COLUMNS columns wide,
// 1 to PAGE_ROWS rows high and lies inside the image; nothing is checked here.
// Only the selected image pixels are read, and no reference is kept.
void compose_page(raster page, const_raster image, std::int32_t top, std::int32_t left,
                  std::int32_t bottom, std::int32_t right);

#endif
