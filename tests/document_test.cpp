/*
 * Checks the path from pixels to a MacPaint document at three levels: packing a row into bits,
 * encoding that row, and writing a page behind its 512-byte header. Row tests start from packed
 * bytes, expand them to pixels with row_of and pass them to encode, which also watches for writes
 * past the result. Page tests point the global output_stream at a temporary file while
 * write_document runs, then compare the bytes with literal strings or decode them again. The last
 * test gives whole and damaged documents to macpaint_is_document.
 */
#include "document.h"
#include "macpaint.h"
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

using bytes = std::vector<unsigned char>;

bytes repeat(const bytes& part, int times) {
    bytes out;
    for (int i = 0; i < times; ++i)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

bytes operator+(bytes a, const bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The page row whose packed form is packed, black pixels given as black.
std::vector<pixel> row_of(const bytes& packed, pixel black = 1) {
    std::vector<pixel> row(PAGE_COLUMNS);
    // Pixel 9, for example, is bit 6 of byte 1. at() throws when packed is too short for the row.
    for (int c = 0; c < PAGE_COLUMNS; ++c)
        row[c] = (packed.at(c / 8) >> (7 - c % 8)) & 1 ? black : 0;
    return row;
}

bytes encode(const std::vector<pixel>& row) {
    // The 16 spare bytes and the 0xEE fill make a write past the returned length show up.
    bytes out(MAX_ENCODED_ROW + 16, 0xEE);
    const int n = encode_row(out.data(), row.data());
    EXPECT_TRUE(std::all_of(out.begin() + n, out.end(), [](unsigned char b) { return b == 0xEE; }))
        << "encode_row wrote past its result";
    out.resize(static_cast<std::size_t>(n));
    return out;
}

struct encoder_case {
    const char* name;
    bytes packed;
    bytes encoded;
};

// A count byte n below 128 announces n + 1 literal bytes, and one above 128 repeats the next byte
// 257 - n times: 0xB9 is 185, so 72 copies; 0x47 is 71, so 72 literals. The cases also pin down
// that two equal bytes stay in a literal while three become a repeat.
TEST(EncodeRow, WorkedExamples) {
    const std::vector<encoder_case> cases = {
        {"white", repeat({0x00}, 72), {0xB9, 0x00}},
        {"black", repeat({0xFF}, 72), {0xB9, 0xFF}},
        {"alternating pixels", repeat({0xAA}, 72), {0xB9, 0xAA}},
        {"no run at all", repeat({0xFF, 0x00}, 36), bytes{0x47} + repeat({0xFF, 0x00}, 36)},
        {"short mark",
         repeat({0x00}, 30) + bytes{0x18, 0x3C, 0x3C, 0x18} + repeat({0x00}, 38),
         {0xE3, 0x00, 0x03, 0x18, 0x3C, 0x3C, 0x18, 0xDB, 0x00}},
        {"pair then triple",
         bytes{0x00, 0x00, 0xFF, 0xFF, 0xFF} + repeat({0x00}, 67),
         {0x01, 0x00, 0x00, 0xFE, 0xFF, 0xBE, 0x00}},
        {"pair inside a literal",
         bytes{0x12, 0x34, 0x34, 0x56} + repeat({0x00}, 68),
         {0x03, 0x12, 0x34, 0x34, 0x56, 0xBD, 0x00}},
        {"pair at the end", repeat({0x00}, 70) + bytes{0x01, 0x01}, {0xBB, 0x00, 0x01, 0x01, 0x01}},
        {"single at the end", repeat({0x00}, 71) + bytes{0x80}, {0xBA, 0x00, 0x00, 0x80}},
        {"mixed packets",
         bytes{0x00, 0x00, 0x5A, 0xFF, 0xFF, 0xFF, 0xFF, 0x12, 0x34, 0x34, 0xAA, 0xAA, 0xAA, 0x55,
               0x55} +
             repeat({0x00}, 57),
         {0x02, 0x00, 0x00, 0x5A, 0xFD, 0xFF, 0x02, 0x12, 0x34, 0x34, 0xFE, 0xAA, 0x01, 0x55, 0x55,
          0xC8, 0x00}},
        // 69 bytes without a run leave 3 equal ones: a literal of 69, then a repeat.
        {"longest literal before a repeat",
         repeat({0x0F, 0xF0}, 34) + bytes{0x0F, 0xAA, 0xAA, 0xAA},
         bytes{0x44} + repeat({0x0F, 0xF0}, 34) + bytes{0x0F, 0xFE, 0xAA}},
    };
    for (const encoder_case& c : cases) {
        // row_of would silently ignore the extra bytes of a case that is too long.
        ASSERT_EQ(c.packed.size(), 72u) << c.name;
        EXPECT_EQ(encode(row_of(c.packed)), c.encoded) << c.name;
    }
}

// The first pixel of each byte goes to its high bit, and any pixel that is
// not 0 is black, whatever its value.
TEST(PackRow, FirstPixelInTheHighBit) {
    std::vector<pixel> row(PAGE_COLUMNS, 0);
    row[0] = 1;
    // 200 has its low bit clear and 127 its high bit, so a packer that looked at a single bit of
    // the pixel would fail here.
    row[9] = 200;
    row[575] = 127;
    unsigned char packed[ROW_BYTES];
    pack_row(packed, row.data());
    EXPECT_EQ(packed[0], 0x80);
    EXPECT_EQ(packed[1], 0x40);
    EXPECT_EQ(packed[71], 0x01);
    for (int k = 2; k < 71; ++k)
        EXPECT_EQ(packed[k], 0x00) << k;
    for (pixel black : {1, 7, 127, 255}) {
        std::fill(row.begin(), row.end(), black);
        pack_row(packed, row.data());
        EXPECT_EQ(std::count(packed, packed + ROW_BYTES, 0xFF), ROW_BYTES) << int(black);
    }
}

// Rows built from runs of random lengths and values, so that every packet
// shape turns up; each must decode back to its packed row, use only the count
// bytes the format allows, and stay within 2 to 73 bytes.
TEST(EncodeRow, RoundTripsThroughAPackBitsDecoder) {
    // A fixed seed gives the same rows in each run, so a failing trial can be repeated.
    std::mt19937 random(12345);
    int longest = 0;
    for (int trial = 0; trial < 20000; ++trial) {
        bytes packed;
        const int max_run = 1 + trial % 6;
        while (packed.size() < 72) {
            // Every third trial draws from 0 and 1 alone, so neighbouring runs often merge into
            // longer ones.
            const unsigned char value =
                trial % 3 == 0 ? static_cast<unsigned char>(random() & 1) : random() & 0xFF;
            const int run = 1 + static_cast<int>(random() % max_run);
            for (int i = 0; i < run && packed.size() < 72; ++i)
                packed.push_back(value);
        }
        const bytes encoded = encode(row_of(packed));
        ASSERT_GE(encoded.size(), 2u);
        // The worst row is one literal packet: a count byte and 72 bytes.
        ASSERT_LE(encoded.size(), 73u);
        longest = std::max(longest, static_cast<int>(encoded.size()));

        unsigned char unpacked[72];
        const auto used = test::unpack_row(encoded.data(), encoded.size(), 72, unpacked);
        ASSERT_TRUE(used.has_value());
        // The decoder must use up the whole encoding, so leftover bytes after the last packet fail
        // too.
        ASSERT_EQ(*used, encoded.size());
        ASSERT_EQ(bytes(unpacked, unpacked + 72), packed);

        ASSERT_TRUE(test::has_writer_count_bytes(encoded.data(), encoded.size()))
            << "a count byte the writer must not produce";
    }
    // Proves that the random rows did reach the upper bound.
    EXPECT_EQ(longest, 73);
}

// Runs write_document into a temporary file and returns what it wrote.
std::string document_of(const test::bitmap& page) {
    // The page must hold PAGE_ROWS rows of PAGE_COLUMNS pixels, since the row pointers are
    // computed from those sizes.
    std::vector<const pixel*> rows(PAGE_ROWS);
    for (int r = 0; r < PAGE_ROWS; ++r)
        rows[r] = &page.pixels[static_cast<std::size_t>(r) * PAGE_COLUMNS];
    std::FILE* file = std::tmpfile();
    output_stream = file;
    write_document(rows.data());
    // Cleared before the file is closed, so that output_stream never keeps a dead handle.
    output_stream = nullptr;
    // The position after writing is the length. The rewind is also what allows the stream to
    // change from writing to reading.
    std::string out(static_cast<std::size_t>(std::ftell(file)), '\0');
    std::rewind(file);
    EXPECT_EQ(std::fread(out.data(), 1, out.size(), file), out.size());
    std::fclose(file);
    return out;
}

std::string header_then(const std::string& rows) {
    return std::string(512, '\0') + rows;
}

std::string times(const std::string& part, int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += part;
    return out;
}

// The s suffix keeps zero bytes inside the literals: "\xB9\x00"s has two characters, where a plain
// C string would end after the first.
TEST(WriteDocument, WholePages) {
    test::bitmap white(576, 720, 0);
    EXPECT_EQ(document_of(white), header_then(times("\xB9\x00"s, 720)));

    test::bitmap black(576, 720, 255);
    EXPECT_EQ(document_of(black), header_then(times("\xB9\xFF"s, 720)));

    test::bitmap top_left = white;
    // The first row becomes a literal of one byte, 0x80, and a repeat of 71 zeros, as 257 - 0xBA
    // is 71.
    top_left.at(0, 0) = 1;
    EXPECT_EQ(document_of(top_left), header_then("\x00\x80\xBA\x00"s + times("\xB9\x00"s, 719)));

    test::bitmap bottom_right = white;
    bottom_right.at(719, 575) = 7;
    EXPECT_EQ(document_of(bottom_right),
              header_then(times("\xB9\x00"s, 719) + "\xBA\x00\x00\x01"s));

    test::bitmap stripes(576, 720);
    for (int r = 0; r < 720; ++r)
        for (int c = 0; c < 576; ++c)
            stripes.at(r, c) = (c / 8) % 2 == 0;
    const std::string longest = document_of(stripes);
    // Alternating bytes leave no run, so each row takes 73 bytes: 512 + 720 * 73 = 53072.
    EXPECT_EQ(longest.size(), 53072u);
    EXPECT_EQ(test::decode_document(longest), stripes);
}

TEST(WriteDocument, DecodesToThePage) {
    const test::bitmap page = test::noise_bitmap(576, 720, 7);
    std::string why;
    const auto decoded = test::decode_document(document_of(page), &why);
    ASSERT_TRUE(decoded.has_value()) << why;
    EXPECT_EQ(*decoded, page);
}

// The format's document check, which mac-disk asks of every file it puts on
// a disk: the header's two forms, and rows that must all unpack.
TEST(MacPaintFormat, TellsDocumentsByTheirHeaderAndRows) {
    const std::string rows = document_of(test::noise_bitmap(576, 720, 3)).substr(HEADER_BYTES);
    // 304 bytes of pattern and 204 zeros make 508, which the four version bytes bring to 512.
    const std::string patterns = times("\x55\xAA"s, 152) + std::string(204, '\0');
    const std::string version = "\0\0\0"s;
    // The version is read from all four bytes: 0, 0, 1, 2 is 258, though its last byte alone would
    // pass as 2. The count 0x48 asks for 73 literals, one more than a row holds.
    const struct {
        const char* what;
        std::string bytes;
        bool document;
    } cases[] = {
        {"the zero header", std::string(HEADER_BYTES, '\0') + rows, true},
        {"version 2 and patterns", version + "\x02"s + patterns + rows, true},
        {"version 3 and patterns", version + "\x03"s + patterns + rows, true},
        {"version 0 and patterns", version + "\x00"s + patterns + rows, true},
        {"trailing bytes", std::string(HEADER_BYTES, '\0') + rows + "tail", true},
        {"version 1", version + "\x01"s + patterns + rows, false},
        {"a version above 255", "\0\0\x01\x02"s + patterns + rows, false},
        {"a row short", std::string(HEADER_BYTES, '\0') + rows.substr(0, rows.size() - 1), false},
        {"a count past the row", std::string(HEADER_BYTES, '\0') + "\x48"s + rows, false},
        {"the header alone", std::string(HEADER_BYTES, '\0'), false},
        {"three bytes", "\0\0\0"s, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(macpaint_is_document(reinterpret_cast<const unsigned char*>(c.bytes.data()),
                                       c.bytes.size()),
                  c.document)
            << c.what;
}

} // namespace
