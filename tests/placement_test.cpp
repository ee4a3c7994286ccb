#include "placement.h"
#include "support.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// An image whose rows are separate allocations of exactly its width, so that
// a read past a row is caught by the sanitizers rather than landing in the
// next row.
struct separate_rows {
    std::vector<std::unique_ptr<pixel[]>> storage;
    std::vector<pixel*> rows;

    explicit separate_rows(const test::bitmap& image) {
        for (int r = 0; r < image.height; ++r) {
            storage.emplace_back(new pixel[static_cast<std::size_t>(image.width)]);
            std::copy_n(&image.pixels[static_cast<std::size_t>(r) * image.width], image.width,
                        storage.back().get());
            rows.push_back(storage.back().get());
        }
    }
};

// A page of separate rows, first filled with a byte that must not survive.
struct page_buffer {
    test::bitmap content{PAGE_COLUMNS, PAGE_ROWS, 0xA5};
    std::vector<pixel*> rows;

    page_buffer() {
        for (int r = 0; r < PAGE_ROWS; ++r)
            rows.push_back(&content.pixels[static_cast<std::size_t>(r) * PAGE_COLUMNS]);
    }
};

test::bitmap compose(const test::bitmap& image, int top, int left, int bottom, int right) {
    separate_rows source(image);
    page_buffer page;
    compose_page(page.rows.data(), source.rows.data(), top, left, bottom, right);
    return page.content;
}

struct placement_case {
    int width, height;
    int left_margin, top_margin;
};

// Each selection is the whole of an image of its size; the picture must sit
// at the given margins with white everywhere else, odd leftovers going right
// and down.
TEST(ComposePage, CentresTheSelection) {
    const std::vector<placement_case> cases = {
        {576, 720, 0, 0},    {575, 719, 0, 0}, {574, 718, 1, 1}, {101, 51, 237, 334},
        {100, 50, 238, 335}, {576, 2, 0, 359}, {2, 720, 287, 0}, {3, 3, 286, 358},
        {2, 2, 287, 359},    {1, 1, 287, 359},
    };
    for (const placement_case& c : cases) {
        const test::bitmap image = test::noise_bitmap(c.width, c.height, c.width);
        const test::bitmap page = compose(image, 0, 0, c.height - 1, c.width - 1);
        for (int r = 0; r < PAGE_ROWS; ++r) {
            for (int col = 0; col < PAGE_COLUMNS; ++col) {
                const int ir = r - c.top_margin, ic = col - c.left_margin;
                const bool inside = ir >= 0 && ir < c.height && ic >= 0 && ic < c.width;
                ASSERT_EQ(page.at(r, col), inside ? image.at(ir, ic) : 0)
                    << c.width << "x" << c.height << " at page (" << r << ", " << col << ")";
            }
        }
    }
}

TEST(ComposePage, SelectionAwayFromTheCorner) {
    test::bitmap image = test::noise_bitmap(300, 200, 3);
    // Pixels outside the selection carry a value the page must never show.
    for (int r = 0; r < 200; ++r)
        for (int c = 0; c < 300; ++c)
            if (r < 20 || r > 69 || c < 30 || c > 129)
                image.at(r, c) = 0x77;
    image.at(20, 30) = 127;
    image.at(30, 35) = 255;
    image.at(69, 129) = 9;

    const test::bitmap page = compose(image, 20, 30, 69, 129);
    EXPECT_EQ(page.at(335, 238), 127);
    EXPECT_EQ(page.at(345, 243), 255);
    EXPECT_EQ(page.at(384, 337), 9);
    const test::bitmap model = test::expected_page(image, 30, 129, 20, 69);
    for (std::size_t i = 0; i < page.pixels.size(); ++i) {
        ASSERT_NE(page.pixels[i], 0x77) << "pixel " << i << " comes from outside the selection";
        ASSERT_EQ(page.pixels[i] != 0, model.pixels[i] != 0) << "pixel " << i;
    }
}

TEST(ComposePage, SelectionEndingAtTheImageEdge) {
    const test::bitmap image = test::noise_bitmap(40, 30, 5);
    const test::bitmap page = compose(image, 28, 38, 29, 39);
    EXPECT_EQ(page.at(359, 287), image.at(28, 38));
    EXPECT_EQ(page.at(360, 288), image.at(29, 39));
}

} // namespace
