// The fit to the page and the tones, on levels, worked out by hand from the
// rules in levels.h.
#include "levels.h"
#include "random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <tuple>
#include <vector>

namespace {

using level_picture = std::vector<std::vector<std::uint16_t>>;

// Fits a picture, given as rows, to columns x rows, feeding each row in
// pieces of piece levels.
level_picture fitted(const level_picture& in, long columns, long rows, long piece = 1) {
    area_fit fit;
    const long width = static_cast<long>(in.at(0).size());
    fit.start(width, static_cast<long>(in.size()), columns, rows);
    level_picture out;
    for (const std::vector<std::uint16_t>& row : in) {
        for (long x = 0; x < width; x += piece)
            fit.add(row.data() + x, std::min(piece, width - x));
        const pbm_status status = fit.end_row([&](std::uint16_t* levels) {
            out.emplace_back(levels, levels + columns);
            return pbm_status::ok;
        });
        EXPECT_EQ(status, pbm_status::ok);
    }
    return out;
}

// A 3 x 3 picture to 2 x 2: on the grid of 6, input columns and rows span 2
// and output ones 3, so the first output column takes 2 of column 0 and 1
// of column 1, and the second 1 of column 1 and 2 of column 2; rows alike.
// Column sums, rows from the top: (900, 4500), (18000, 0), (0, 182). Output
// (0, 0) is (2 x 900 + 18000) / 9 = 2200; (1, 0) is 2 x 4500 / 9 = 1000;
// (0, 1) is 18000 / 9 = 2000; (1, 1) is 2 x 182 / 9 = 40.4, so 40.
TEST(Fit, WorkedExamples) {
    const level_picture in = {{0, 900, 1800}, {9000, 0, 0}, {0, 0, 91}};
    const level_picture expected = {{2200, 1000}, {2000, 40}};
    EXPECT_EQ(fitted(in, 2, 2), expected);
    EXPECT_EQ(fitted(in, 2, 2, 2), expected) << "in pieces of two";

    // Halves round upward: 0.5 becomes 1, 65534.5 becomes 65535.
    EXPECT_EQ(fitted({{0, 1}}, 1, 1), level_picture{{1}});
    EXPECT_EQ(fitted({{65534, 65535}}, 1, 1), level_picture{{65535}});
    // Enlarged 2 x 1 to 3 x 2: output column 1 takes half of each input
    // column, (100 + 201) / 2 = 150.5, so 151.
    EXPECT_EQ(fitted({{100, 201}}, 3, 2), (level_picture{{100, 151, 201}, {100, 151, 201}}));
}

// At a whole ratio each output level is the plain mean of its block, and an
// enlarged picture repeats each level exactly.
TEST(Fit, ExactAtWholeRatios) {
    std::uint32_t seed = 41;
    for (const auto& [width, height, factor] :
         std::vector<std::tuple<long, long, long>>{{12, 6, 2}, {9, 15, 3}, {35, 7, 7}}) {
        level_picture in(static_cast<std::size_t>(height),
                         std::vector<std::uint16_t>(static_cast<std::size_t>(width)));
        for (auto& row : in)
            for (auto& g : row)
                g = static_cast<std::uint16_t>(test::next_random(seed) >> 16);
        const long columns = width / factor, rows = height / factor;
        level_picture means(static_cast<std::size_t>(rows),
                            std::vector<std::uint16_t>(static_cast<std::size_t>(columns)));
        for (long y = 0; y < rows; ++y) {
            for (long x = 0; x < columns; ++x) {
                std::uint64_t sum = 0;
                for (long j = 0; j < factor; ++j)
                    for (long i = 0; i < factor; ++i)
                        sum += in[y * factor + j][x * factor + i];
                const std::uint64_t n = factor * factor;
                means[y][x] = static_cast<std::uint16_t>((sum + n / 2) / n);
            }
        }
        EXPECT_EQ(fitted(in, columns, rows, 5), means) << width << "x" << height;
        level_picture repeated;
        for (const auto& row : means) {
            std::vector<std::uint16_t> wide;
            for (std::uint16_t g : row)
                wide.insert(wide.end(), static_cast<std::size_t>(factor), g);
            repeated.insert(repeated.end(), static_cast<std::size_t>(factor), wide);
        }
        EXPECT_EQ(fitted(means, width, height), repeated) << "enlarged " << factor << " times";
    }
}

// A picture three rows high and 10000 wide fits in 576 x 2, not 576 x 0.
// On the grid of 6, the first output row takes 2 of row 0 and 1 of row 1,
// the second 1 of row 1 and 2 of row 2: (0 + 30000) / 3 and (30000 +
// 120000) / 3.
TEST(Fit, VeryThinPicture) {
    long columns = 0, rows = 0;
    fit_size(fit_mode::shrink, 10000, 3, &columns, &rows);
    EXPECT_EQ(columns, 576);
    EXPECT_EQ(rows, 2);
    const level_picture in = {std::vector<std::uint16_t>(10000, 0),
                              std::vector<std::uint16_t>(10000, 30000),
                              std::vector<std::uint16_t>(10000, 60000)};
    EXPECT_EQ(fitted(in, columns, rows, 999),
              (level_picture{std::vector<std::uint16_t>(576, 10000),
                             std::vector<std::uint16_t>(576, 50000)}));
}

// A row of 2^24 white levels: each column sum reaches 65535 x 2^24, and
// the row still comes out white.
TEST(Fit, RowAtTheSideLimit) {
    const long width = PBM_MAX_SIDE;
    const std::vector<std::uint16_t> row(static_cast<std::size_t>(width), 65535);
    EXPECT_EQ(fitted({row}, 576, 2, 1 << 20),
              (level_picture(2, std::vector<std::uint16_t>(576, 65535))));
}

TEST(Fit, SizeRule) {
    struct size_case {
        const char* name;
        fit_mode fit;
        long width, height;
        long columns, rows;
    };
    const long side = PBM_MAX_SIDE;
    const std::vector<size_case> cases = {
        {"the page itself", fit_mode::shrink, 576, 720, 576, 720},
        {"the page itself, enlarged", fit_mode::enlarge, 576, 720, 576, 720},
        // 720 x 576 / 577 = 718.75
        {"one column more", fit_mode::shrink, 577, 720, 576, 719},
        // 576 x 720 / 721 = 575.2
        {"one row more", fit_mode::shrink, 576, 721, 575, 720},
        {"smaller, kept", fit_mode::shrink, 100, 50, 100, 50},
        {"smaller, enlarged", fit_mode::enlarge, 100, 50, 576, 288},
        // 300 x 720 / 500 = 432
        {"smaller and tall, enlarged", fit_mode::enlarge, 300, 500, 432, 720},
        {"no fit", fit_mode::none, 5000, 50, 5000, 50},
        {"wide and thin", fit_mode::shrink, 10000, 3, 576, 2},
        {"tall and thin", fit_mode::shrink, 3, 10000, 2, 720},
        {"square at the limit", fit_mode::shrink, side, side, 576, 576},
        // 576 - 576 / 2^24 rounds to 576
        {"one short of square at the limit", fit_mode::shrink, side, side - 1, 576, 576},
        // (2^24 / 3) x 576 / 2^24 = 191.99998
        {"a third as high at the limit", fit_mode::shrink, side, side / 3, 576, 192},
        {"one pixel high at the limit", fit_mode::shrink, side, 1, 576, 2},
        {"one pixel wide at the limit", fit_mode::enlarge, 1, side, 2, 720},
        {"one pixel, enlarged", fit_mode::enlarge, 1, 1, 576, 576},
    };
    for (const size_case& c : cases) {
        long columns = 0, rows = 0;
        fit_size(c.fit, c.width, c.height, &columns, &rows);
        EXPECT_EQ(columns, c.columns) << c.name;
        EXPECT_EQ(rows, c.rows) << c.name;
    }
}

// The tones at their ends and at points worked by hand.
TEST(Tones, WorkedPoints) {
    struct tone_case {
        int contrast, brightness;
        std::uint16_t level, expected;
    };
    const std::vector<tone_case> cases = {
        {0, 0, 0, 0},
        {0, 0, 12345, 12345},
        {0, 0, 65535, 65535},
        // -20 maps the scale onto 10 to 90 %: 32768 - 26214.4, 32768 + 26213.6
        {-20, 0, 0, 6554},
        {-20, 0, 65535, 58982},
        {-20, 0, 32768, 32768},
        // 100 doubles the distance from the middle
        {100, 0, 0, 0},
        {100, 0, 16384, 0},
        {100, 0, 16385, 2},
        {100, 0, 49151, 65534},
        {100, 0, 49152, 65535},
        {100, 0, 65535, 65535},
        {-100, 0, 0, 32768},
        {-100, 0, 65535, 32768},
        // halves round upward on either side of the middle: -0.5 to 0, 0.5 to 1
        {-50, 0, 32767, 32768},
        {-50, 0, 32769, 32769},
        {-50, 0, 0, 16384},
        {-50, 0, 65535, 49152},
        // brightness 50 is 32767.5, so 32768; -50 is -32767.5, so -32767
        {0, 50, 0, 32768},
        {0, 50, 40000, 65535},
        {0, -50, 65535, 32768},
        {0, -50, 1000, 0},
        {0, 1, 0, 655},
        {0, -1, 65535, 64880},
        {0, 100, 0, 65535},
        {0, -100, 65535, 0},
        // contrast first, then brightness: 6554 + 6554 (6553.5)
        {-20, 10, 0, 13108},
        // 49152 is 65535 after the contrast, then 32768; the other way round
        // it would be 16385 and then 2
        {100, -50, 49152, 32768},
    };
    for (const tone_case& c : cases)
        EXPECT_EQ(tone_table(c.contrast, c.brightness)[c.level], c.expected)
            << "contrast " << c.contrast << ", brightness " << c.brightness << ", level "
            << c.level;
}

TEST(Tones, RoundedQuotient) {
    EXPECT_EQ(rounded_quotient(5, 10), 1);
    EXPECT_EQ(rounded_quotient(-5, 10), 0);
    EXPECT_EQ(rounded_quotient(-6, 10), -1);
    EXPECT_EQ(rounded_quotient(-3, 3), -1);
    EXPECT_EQ(rounded_quotient(-4, 3), -1);
    EXPECT_EQ(rounded_quotient(-5, 3), -2);
    EXPECT_EQ(rounded_quotient(4, 3), 1);
    EXPECT_EQ(rounded_quotient(5, 3), 2);
}

} // namespace
