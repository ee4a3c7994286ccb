/*
 * Builds the page row by row: rows above and below the selection are cleared whole, the others are
 * a white margin, the copied pixels and a second white margin.
 */
#include "placement.h"

#include <cstring>

void compose_page(raster page, const_raster image, std::int32_t top, std::int32_t left,
                  std::int32_t bottom, std::int32_t right) {
    const int width = right - left + 1;
    const int height = bottom - top + 1;
    // The halving rounds down, so an odd leftover falls to the right and bottom.
    const int left_margin = (PAGE_COLUMNS - width) / 2;
    const int top_margin = (PAGE_ROWS - height) / 2;
    // The three widths add up to PAGE_COLUMNS: a selection 101 wide gets 237 on the left and 238
    // on the right.
    const int right_margin = PAGE_COLUMNS - left_margin - width;

    for (int r = 0; r < PAGE_ROWS; ++r) {
        pixel* out = page[r];
        const int source = r - top_margin;
        if (source < 0 || source >= height) {
            std::memset(out, 0, PAGE_COLUMNS);
            continue;
        }
        std::memset(out, 0, static_cast<std::size_t>(left_margin));
        std::memcpy(out + left_margin, image[top + source] + left, static_cast<std::size_t>(width));
        std::memset(out + left_margin + width, 0, static_cast<std::size_t>(right_margin));
    }
}
