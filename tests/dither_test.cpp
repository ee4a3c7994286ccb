// The dithers, one row at a time, and the grey levels that greymaps, pixmaps
// and PAM images give them.
#include "dither.h"

#include <gtest/gtest.h>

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

} // namespace
