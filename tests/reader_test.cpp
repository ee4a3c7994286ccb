#include "reader.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

struct read_result {
    pbm_status status;
    pbm_fault fault;
    test::bitmap image;
    bool has_rows = false;
};

read_result read(const std::string& data, dither_method method = dither_method::none) {
    std::FILE* file = std::tmpfile();
    std::fwrite(data.data(), 1, data.size(), file);
    std::rewind(file);
    pbm_image image;
    read_result result;
    result.status = pbm_read_image(file, method, &image, &result.fault);
    std::fclose(file);
    result.image = test::bitmap(image.columns, image.rows);
    result.has_rows = image.row != nullptr;
    if (image.row != nullptr)
        for (int r = 0; r < image.rows; ++r)
            for (int c = 0; c < image.columns; ++c)
                result.image.at(r, c) = image.row[r][c];
    pbm_release_image(&image);
    return result;
}

test::bitmap rows_of(std::vector<std::string> rows) {
    test::bitmap image(static_cast<int>(rows.at(0).size()), static_cast<int>(rows.size()));
    for (int r = 0; r < image.height; ++r)
        for (int c = 0; c < image.width; ++c)
            image.at(r, c) = rows[r][c] == '#';
    return image;
}

struct good_case {
    const char* name;
    std::string input;
    test::bitmap expected;
};

TEST(ReadImage, AcceptsBothEncodings) {
    const test::bitmap f = rows_of({"###.", "#...", "##..", "#..."});
    const std::vector<good_case> cases = {
        {"plain", "P1\n4 4\n1 1 1 0\n1 0 0 0\n1 1 0 0\n1 0 0 0\n", f},
        {"plain without spaces", "P1 4 4 1110100011001000", f},
        {"plain with odd white space", "P1\t4\v4\f1110\r\n1000 1100\t1 0 0 0", f},
        {"raw", "P4\n4 4\n\xE0\x80\xC0\x80"s, f},
        {"raw padding ignored", "P4\n4 4\n\xEF\x8F\xCF\x8F"s, f},
        {"comments in the header", "P1#a\n#b\r4 # c\n4#d\n1110100011001000", f},
        {"plain after a comment line", "P1 4 4\n# pixels\n1110100011001000", f},
        {"raw after a comment line", "P4 4 4#end\n\xE0\x80\xC0\x80"s, f},
        {"raw raster starts with white space bytes", "P4 8 2 \x0A\x20"s,
         rows_of({"....#.#.", "..#....."})},
        {"raw rows longer than a byte", "P4 10 1\n\xFF\xC0"s, rows_of({"##########"})},
        {"comments in a plain raster", "P1 4 4\n1110 # row 0\n1000\n# own line\r1100#x\n1 0 0 0",
         f},
        {"plain comment ends the image's last line", "P1 4 4\n1110100011001000# done", f},
        {"trailing junk ignored", "P1 1 1 1 junk", rows_of({"#"})},
        {"second image ignored", "P4 1 1\n\x80P4 1 1\n\x00"s, rows_of({"#"})},
    };
    for (const good_case& c : cases) {
        const read_result r = read(c.input);
        ASSERT_EQ(r.status, pbm_status::ok) << c.name;
        EXPECT_EQ(r.image, c.expected) << c.name;
    }
}

// A plain raster with a space after every digit and a line end after every
// per_line digits, regardless of where the rows end.
std::string spaced_p1(const test::bitmap& image, int per_line) {
    std::string out = "P1\n" + std::to_string(image.width) + " " + std::to_string(image.height);
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        out += i % per_line == 0 ? '\n' : ' ';
        out += image.pixels[i] ? '1' : '0';
    }
    return out + "\n";
}

TEST(ReadImage, LargeImagesMatchTheirSource) {
    const test::bitmap image = test::noise_bitmap(1001, 333, 11);
    for (const std::string& encoded :
         {test::to_p4(image), test::to_p1(image), spaced_p1(image, 35), spaced_p1(image, 8)}) {
        const read_result r = read(encoded);
        ASSERT_EQ(r.status, pbm_status::ok);
        EXPECT_EQ(r.image, image);
    }
}

// Comment lines among the pixel rows, as other programs write them, and one
// comment longer than the read buffer.
TEST(ReadImage, PlainRasterWithComments) {
    const test::bitmap image = test::noise_bitmap(200, 200, 5);
    const std::string plain = test::to_p1(image);
    std::string commented;
    for (std::size_t at = 0, row = 0; at < plain.size(); ++row) {
        const std::size_t end = plain.find('\n', at) + 1;
        commented += plain.substr(at, end - at);
        if (row >= 2)
            commented += "# row " + std::to_string(row - 2) + " ends here\n";
        at = end;
    }
    const std::size_t middle = plain.size() / 2;
    const std::string long_comment =
        plain.substr(0, middle) + "#" + std::string(200000, 'c') + "\r" + plain.substr(middle);
    for (const std::string& encoded : {commented, long_comment}) {
        const read_result r = read(encoded);
        ASSERT_EQ(r.status, pbm_status::ok);
        EXPECT_EQ(r.image, image);
    }
}

TEST(ReadImage, BadCharacterInALongRow) {
    std::string spaced = spaced_p1(test::noise_bitmap(40, 3, 2), 40);
    spaced[spaced.find('\n', spaced.find('\n', 3) + 1) + 27] = '2'; // row 1, column 13
    EXPECT_EQ(read(spaced).status, pbm_status::bad_raster_character);
    EXPECT_EQ(read(spaced).fault.row, 1);

    std::string packed = test::to_p1(test::noise_bitmap(40, 3, 2));
    packed[packed.size() - 5] = 'x';
    EXPECT_EQ(read(packed).fault.character, 'x');
    EXPECT_EQ(read(packed).fault.row, 2);
}

TEST(ReadImage, EmptyImagesHaveNoRows) {
    for (const char* input : {"P4 0 5\n", "P1 7 0\n", "P4 0 0"}) {
        const read_result r = read(input);
        ASSERT_EQ(r.status, pbm_status::ok) << input;
        EXPECT_FALSE(r.has_rows) << input;
    }
}

struct bad_case {
    const char* name;
    std::string input;
    pbm_status status;
    std::string description;
};

TEST(ReadImage, DescribesFaults) {
    const std::vector<bad_case> cases = {
        {"empty", "", pbm_status::empty_input, "empty input"},
        {"grey map", "P2 1 1 1", pbm_status::not_pbm,
         std::string("a PGM (greyscale) image, not a PBM bitmap; ") + PBM_DITHER_ADVICE},
        {"text", "Plain text\n", pbm_status::not_pbm, "not a PBM file"},
        {"no height", "P1 4 ", pbm_status::truncated_header,
         "truncated header: end of input before the height"},
        {"letter for the width", "P4 x", pbm_status::bad_number, "bad width: 'x' is not a digit"},
        {"huge width", "P4 3333333333 1\n", pbm_status::too_large,
         "width 3333333333 is too large (the limit is 16777216)"},
        {"short raw raster", "P4 8 3\n\x01\x02"s, pbm_status::truncated_raster,
         "truncated raster: end of input in row 2"},
        {"digit 2 in a plain raster", "P1 2 2\n1 0\n2 1", pbm_status::bad_raster_character,
         "bad character '2' in raster row 1"},
        {"plain raster ends in a comment", "P1 2 2\n1 0\n1 # no line end",
         pbm_status::truncated_raster, "truncated raster: end of input in row 1"},
        {"control byte in a plain raster", "P1 2 2\n\x01"s, pbm_status::bad_raster_character,
         "bad character '\\x01' in raster row 0"},
    };
    for (const bad_case& c : cases) {
        const read_result r = read(c.input);
        EXPECT_EQ(r.status, c.status) << c.name;
        char text[160];
        EXPECT_EQ(pbm_describe(r.status, r.fault, text, sizeof text), c.description) << c.name;
    }
}

} // namespace
