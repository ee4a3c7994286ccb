// The dithers, one row at a time, and the grey levels that greymaps, pixmaps
// and PAM images give them.
#include "dither.h"
#include "random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

std::vector<std::vector<unsigned char>>
dither(dither_method method, const std::vector<std::vector<std::uint16_t>>& grey) {
    dither_state state = start_dither(method, static_cast<long>(grey.at(0).size()));
    std::vector<std::vector<unsigned char>> out;
    for (const std::vector<std::uint16_t>& row : grey) {
        out.emplace_back(row.size(), 9);
        dither_row(state, row.data(), out.back().data());
    }
    return out;
}

// The share of black pixels in a flat field of one level.
double black_share(dither_method method, std::uint16_t level, int side = 256) {
    dither_state state = start_dither(method, side);
    std::vector<std::uint16_t> grey(static_cast<std::size_t>(side), level);
    std::vector<unsigned char> out(static_cast<std::size_t>(side));
    long black = 0;
    for (int r = 0; r < side; ++r) {
        dither_row(state, grey.data(), out.data());
        for (unsigned char pixel : out)
            black += pixel;
    }
    return static_cast<double>(black) / (static_cast<double>(side) * side);
}

// Each method by its word from the table, and no method by a near miss: a
// word cut short or lengthened, or the label that the web page shows.
TEST(Dither, MethodsByName) {
    for (const dither_method_name& name : DITHER_METHODS) {
        const std::string word = name.word;
        EXPECT_EQ(dither_method_named(name.word), name.method) << word;
        for (const std::string& miss : {word + " ", word.substr(0, word.size() - 1), word + "8"})
            EXPECT_EQ(dither_method_named(miss.c_str()), dither_method::none) << miss;
        if (word != name.label) {
            EXPECT_EQ(dither_method_named(name.label), dither_method::none) << name.label;
        }
    }
    for (const char* word : {"", "floyd_steinberg", "none"})
        EXPECT_EQ(dither_method_named(word), dither_method::none) << word;
}

struct worked_case {
    const char* name;
    dither_method method;
    std::vector<std::vector<std::uint16_t>> grey;
    std::vector<std::vector<unsigned char>> expected;
};

// Small cases worked out by hand from the rules in dither.h.
TEST(Dither, WorkedExamples) {
    const std::vector<worked_case> cases = {
        {"threshold at half", dither_method::threshold, {{0, 32767, 32768, 65535}}, {{1, 1, 0, 0}}},
        // row 0 of the matrix: 0 32 8 40 give 512 33280 8704 41472; row 1:
        // 48 16 56 24 give 49664 16896 57856 25088
        {"bayer just below and at each level",
         dither_method::bayer,
         {{511, 33280, 8703, 41472}, {49663, 16896, 57855, 25088}},
         {{1, 0, 1, 0}, {1, 0, 1, 0}}},
        {"bayer repeats every eight columns",
         dither_method::bayer,
         {{511, 0, 0, 0, 0, 0, 0, 0, 511}},
         {{1, 1, 1, 1, 1, 1, 1, 1, 1}}},
        // row 0: white (error -32767, 7/16 to the right makes the next black),
        // and so on; row 1 takes 5/16 and 3/16 from above
        {"Floyd-Steinberg at half",
         dither_method::floyd_steinberg,
         {{32768, 32768, 32768}, {32768, 32768, 32768}},
         {{0, 1, 0}, {1, 0, 1}}},
        // 40000 is white with error -25535; 5/16 of it is -7980 below, which
        // makes 32020: black
        {"Floyd-Steinberg down a column",
         dither_method::floyd_steinberg,
         {{40000}, {40000}},
         {{0}, {1}}},
        // errors of -25535, -28727 and -32318 add up an eighth at a time,
        // rounded downward from -3191.375, -6782.25 and -7630.125
        {"atkinson along a row",
         dither_method::atkinson,
         {{40000, 40000, 40000, 40000}},
         {{0, 0, 0, 1}}},
        // the same sums reach down a column, the last from two rows above
        {"atkinson down a column",
         dither_method::atkinson,
         {{40000}, {40000}, {40000}, {40000}},
         {{0}, {0}, {0}, {1}}},
    };
    for (const worked_case& c : cases)
        EXPECT_EQ(dither(c.method, c.grey), c.expected) << c.name;
}

TEST(Dither, BlackAndWhiteStayAsTheyAre) {
    const std::vector<std::vector<std::uint16_t>> grey = {
        {0, 65535, 65535, 0, 0, 65535}, {65535, 0, 0, 65535, 65535, 0}, {0, 0, 65535, 65535, 0, 0}};
    for (const dither_method_name& name : DITHER_METHODS) {
        const auto out = dither(name.method, grey);
        for (std::size_t r = 0; r < grey.size(); ++r)
            for (std::size_t c = 0; c < grey[r].size(); ++c)
                EXPECT_EQ(out[r][c], grey[r][c] == 0) << r << "," << c;
    }
}

// A flat field is as dark as its level: within 1/64 for the methods that keep
// all the error or cover every level, and in the middle range for Atkinson,
// which drops a quarter of it and so pushes the ends to white and black: from
// 5/16 to 11/16 within 1/16.
TEST(Dither, FlatFieldsMatchTheirLevel) {
    for (int level = 0; level <= 65535; level += 2048) {
        const double darkness = 1.0 - level / 65535.0;
        SCOPED_TRACE(level);
        EXPECT_NEAR(black_share(dither_method::floyd_steinberg, static_cast<std::uint16_t>(level)),
                    darkness, 1.0 / 64);
        EXPECT_NEAR(black_share(dither_method::bayer, static_cast<std::uint16_t>(level)), darkness,
                    1.0 / 64);
        EXPECT_EQ(black_share(dither_method::threshold, static_cast<std::uint16_t>(level)),
                  level < 32768 ? 1.0 : 0.0);
        if (level >= 20480 && level <= 45056) {
            EXPECT_NEAR(black_share(dither_method::atkinson, static_cast<std::uint16_t>(level)),
                        darkness, 1.0 / 16);
        }
    }
}

TEST(Dither, LighterNeverDarker) {
    for (const dither_method_name& name : DITHER_METHODS) {
        double previous = 1.0;
        for (int level = 0; level <= 65535; level += 512) {
            const double share = black_share(name.method, static_cast<std::uint16_t>(level), 128);
            EXPECT_LE(share, previous) << name.word << ", level " << level;
            previous = share;
        }
        EXPECT_EQ(black_share(name.method, 0, 128), 1.0);
        EXPECT_EQ(black_share(name.method, 65535, 128), 0.0);
    }
}

// A picture of seeded noise over a diagonal ramp, with one flat dark and one
// flat light patch: tones, edges and grain at once.
std::vector<std::vector<std::uint16_t>> test_picture(long columns, long rows, std::uint32_t seed) {
    std::vector<std::vector<std::uint16_t>> grey(static_cast<std::size_t>(rows));
    for (long y = 0; y < rows; ++y)
        for (long x = 0; x < columns; ++x) {
            long level = (x + y) * 65535 / (columns + rows);
            if (x < columns / 4 && y < rows / 3)
                level = 3000;
            else if (x >= 3 * columns / 4 && y >= 2 * rows / 3)
                level = 62000;
            else
                level += static_cast<long>(test::next_random(seed) >> 20) - 2048;
            grey[static_cast<std::size_t>(y)].push_back(
                static_cast<std::uint16_t>(std::clamp(level, 0L, 65535L)));
        }
    return grey;
}

// A 64-bit FNV-1a hash of the pixels, row by row.
std::uint64_t pixel_hash(const std::vector<std::vector<unsigned char>>& pixels) {
    std::uint64_t hash = 14695981039346656037u;
    for (const auto& row : pixels)
        for (unsigned char pixel : row)
            hash = (hash ^ pixel) * 1099511628211u;
    return hash;
}

std::vector<std::vector<unsigned char>>
searched(const std::vector<std::vector<std::uint16_t>>& grey) {
    std::vector<std::vector<unsigned char>> page = dither(dither_method::search, grey);
    std::vector<unsigned char*> rows;
    std::vector<const std::uint16_t*> levels;
    for (std::size_t y = 0; y < page.size(); ++y) {
        rows.push_back(page[y].data());
        levels.push_back(grey[y].data());
    }
    search_page(rows.data(), levels.data(), static_cast<long>(grey[0].size()),
                static_cast<long>(grey.size()));
    return page;
}

// The search's rule as the manual gives it, worked the slow way: the error
// seen through the filter, E = G * e, over the page and the filter's reach
// around it, and each change weighed by how it changes the sum of E^2 there,
// from G itself rather than its autocorrelation.
class plain_search {
  public:
    plain_search(const std::vector<std::vector<std::uint16_t>>& grey,
                 std::vector<std::vector<unsigned char>> page)
        : grey_(grey), page_(std::move(page)), rows_(static_cast<long>(grey.size())),
          columns_(static_cast<long>(grey[0].size())) {}

    std::vector<std::vector<unsigned char>> run() {
        for (int sweep = 0; sweep < SEARCH_SWEEPS; ++sweep) {
            bool changed = false;
            for (long y = 0; y < rows_; ++y)
                for (long x = 0; x < columns_; ++x)
                    changed |= weigh(y, x);
            if (!changed)
                break;
        }
        return page_;
    }

  private:
    static constexpr int G[7] = {1, 9, 39, 64, 39, 9, 1};

    std::int64_t error(long y, long x) const {
        if (y < 0 || x < 0 || y >= rows_ || x >= columns_)
            return 0;
        const std::size_t r = static_cast<std::size_t>(y), c = static_cast<std::size_t>(x);
        return (page_[r][c] != 0 ? 0 : 65535) - grey_[r][c];
    }

    std::int64_t seen(long y, long x) const {
        std::int64_t sum = 0;
        for (int i = -3; i <= 3; ++i)
            for (int j = -3; j <= 3; ++j)
                sum += G[i + 3] * G[j + 3] * error(y + i, x + j);
        return sum;
    }

    static std::int64_t weight(long dy, long dx) {
        return dy < -3 || dy > 3 || dx < -3 || dx > 3 ? 0 : G[dy + 3] * G[dx + 3];
    }

    // The change of the sum of E^2, divided by 65535, where the pixels
    // (y, x) and, for a swap, (qy, qx) change colour; each E changes by a
    // multiple of 65535.
    std::int64_t change(long y, long x, bool swap, long qy, long qx) const {
        const std::int64_t d =
            page_[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] ? 65535 : -65535;
        std::int64_t sum = 0;
        for (long py = std::min(y, qy) - 3; py <= std::max(y, qy) + 3; ++py)
            for (long px = std::min(x, qx) - 3; px <= std::max(x, qx) + 3; ++px) {
                const std::int64_t step =
                    weight(py - y, px - x) - (swap ? weight(py - qy, px - qx) : 0);
                const std::int64_t before = seen(py, px);
                sum += d / 65535 * step * (2 * before + d * step);
            }
        return sum;
    }

    bool weigh(long y, long x) {
        const unsigned char colour =
            page_[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
        std::int64_t best = change(y, x, false, y, x);
        long by = -1, bx = -1;
        for (long dy = -1; dy <= 1; ++dy)
            for (long dx = -1; dx <= 1; ++dx) {
                const long qy = y + dy, qx = x + dx;
                if ((dy == 0 && dx == 0) || qy < 0 || qx < 0 || qy >= rows_ || qx >= columns_ ||
                    page_[static_cast<std::size_t>(qy)][static_cast<std::size_t>(qx)] == colour)
                    continue;
                const std::int64_t cost = change(y, x, true, qy, qx);
                if (cost < best)
                    best = cost, by = qy, bx = qx;
            }
        if (best >= 0)
            return false;
        page_[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] ^= 1;
        if (by >= 0)
            page_[static_cast<std::size_t>(by)][static_cast<std::size_t>(bx)] ^= 1;
        return true;
    }

    const std::vector<std::vector<std::uint16_t>>& grey_;
    std::vector<std::vector<unsigned char>> page_;
    long rows_, columns_;
};

// The search makes the changes that its rule makes, pixel for pixel, on
// pictures wider than a segment of its book-keeping and at the page's edges:
// it keeps A = C * e right through every change and passes over only what
// no change reached.
TEST(Search, FollowsItsRule) {
    for (const auto& size : {std::pair<long, long>{37, 11}, {18, 16}, {6, 4}}) {
        const auto grey = test_picture(size.first, size.second, 77);
        const auto expected = plain_search(grey, dither(dither_method::search, grey)).run();
        EXPECT_EQ(searched(grey), expected) << size.first << " x " << size.second;
        EXPECT_NE(expected, dither(dither_method::floyd_steinberg, grey));
    }
}

// Its rows are floyd-steinberg's, white paper and solid black are left as
// they are, and a page that a search has finished is finished.
TEST(Search, StartsFromFloydSteinbergAndStops) {
    const auto grey = test_picture(40, 24, 5);
    EXPECT_EQ(dither(dither_method::search, grey), dither(dither_method::floyd_steinberg, grey));
    for (std::uint16_t level : {0, 65535}) {
        const std::vector<std::vector<std::uint16_t>> flat(6,
                                                           std::vector<std::uint16_t>(20, level));
        EXPECT_EQ(searched(flat), dither(dither_method::threshold, flat)) << level;
    }
    const auto once = searched(grey);
    std::vector<unsigned char*> rows;
    std::vector<const std::uint16_t*> levels;
    auto again = once;
    for (std::size_t y = 0; y < again.size(); ++y) {
        rows.push_back(again[y].data());
        levels.push_back(grey[y].data());
    }
    search_page(rows.data(), levels.data(), 40, 24);
    EXPECT_EQ(again, once);
}

// The bytes of each method on one picture, pinned: the rules are integer
// arithmetic, so every system gives these, and a change to a method's look
// (atkinson's above all, the classic one) shows here.
TEST(Dither, PinnedPixels) {
    const auto grey = test_picture(61, 43, 2024);
    const std::vector<std::pair<dither_method, std::uint64_t>> pinned = {
        {dither_method::atkinson, 1857584985235798528u},
        {dither_method::floyd_steinberg, 13666157850171605695u},
        {dither_method::bayer, 10686366430300757393u},
        {dither_method::threshold, 10170598886257804508u},
    };
    for (const auto& [method, hash] : pinned)
        EXPECT_EQ(pixel_hash(dither(method, grey)), hash) << static_cast<int>(method);
    EXPECT_EQ(pixel_hash(searched(grey)), 14493622692220412011u) << "search";
}

} // namespace
