// Test helpers: bitmaps and their PBM encodings, and an independent PackBits
// decoder for documents.
#ifndef PBM2PNTG_TESTS_SUPPORT_H
#define PBM2PNTG_TESTS_SUPPORT_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace test {

// A bitmap of one byte per pixel, row by row.
struct bitmap {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> pixels;

    bitmap() = default;
    bitmap(int w, int h, unsigned char fill = 0)
        : width(w), height(h), pixels(static_cast<std::size_t>(w) * h, fill) {}
    unsigned char& at(int row, int column) {
        return pixels[static_cast<std::size_t>(row) * width + column];
    }
    unsigned char at(int row, int column) const {
        return pixels[static_cast<std::size_t>(row) * width + column];
    }
    bool operator==(const bitmap& other) const {
        return width == other.width && height == other.height && pixels == other.pixels;
    }
};

// A bitmap without symmetry: a seeded noise with a distinct diagonal, so that a
// flip, a shift or a transposition of any part of it shows.
bitmap noise_bitmap(int width, int height, std::uint32_t seed = 1);

std::string to_p4(const bitmap& image);
std::string to_p1(const bitmap& image);

// Expands one PackBits row of row_bytes bytes from data. Returns the number of
// bytes consumed, or nothing where the data is malformed or runs short.
std::optional<std::size_t> unpack_row(const unsigned char* data, std::size_t size,
                                      std::size_t row_bytes, unsigned char* out);

// Whether every packet of an encoded row starts with a count byte that the
// writer may produce: literals of 1 to 69 or 72 bytes, repeats of 3 to 72.
bool has_writer_count_bytes(const unsigned char* data, std::size_t size);

// Decodes a whole document: checks the zero header, expands the 720 rows and
// checks that nothing follows. Returns the page as a 576 x 720 bitmap of 0
// and 1, or nothing where the document is malformed (with the reason in why).
std::optional<bitmap> decode_document(const std::string& document, std::string* why = nullptr);

// The page that a selection of image must give: centred, with white around.
bitmap expected_page(const bitmap& image, int left, int right, int top, int bottom);

void write_file(const std::string& path, const std::string& data);
std::string read_file(const std::string& path);

} // namespace test

#endif
