/*
 * Makes test images, encodes them as PBM, and turns finished documents back into bitmaps for
 * comparison. Encoded rows carry no length of their own, so decode_document keeps one offset and
 * moves it by the byte count that unpack_row returns for each row. Its page and the one from
 * expected_page hold only 0 and 1, which lets bitmap's byte-by-byte equality compare them.
 */
#include "support.h"
#include "common.h"
#include "random.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace test {

bitmap noise_bitmap(int width, int height, std::uint32_t seed) {
    bitmap image(width, height);
    // Unsigned arithmetic wraps modulo 2^32; seed 0 gives the state 1 and seed 1 gives 2654435762.
    std::uint32_t state = seed * 2654435761u + 1;
    for (int r = 0; r < height; ++r) {
        for (int c = 0; c < width; ++c) {
            test::next_random(state);
            image.at(r, c) = (state >> 28) & 1;
        }
        // In an image taller than it is wide, the diagonal ends at the last column.
        if (r < width)
            image.at(r, r) = 1;
    }
    return image;
}

std::string to_p4(const bitmap& image) {
    std::string out =
        "P4\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n";
    for (int r = 0; r < image.height; ++r) {
        for (int c = 0; c < image.width; c += 8) {
            unsigned byte = 0;
            // The leftmost pixel lands in the high bit, and columns past the width become 0 bits:
            // a row of 10 set pixels gives FF C0. The width is tested first, so at is never asked
            // for a column outside the row.
            for (int bit = 0; bit < 8; ++bit)
                byte = (byte << 1) | (c + bit < image.width && image.at(r, c + bit) ? 1u : 0u);
            out += static_cast<char>(byte);
        }
    }
    return out;
}

std::string to_p1(const bitmap& image) {
    std::string out =
        "P1\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n";
    for (int r = 0; r < image.height; ++r) {
        for (int c = 0; c < image.width; ++c)
            out += image.at(r, c) ? '1' : '0';
        out += '\n';
    }
    return out;
}

std::optional<std::size_t> unpack_row(const unsigned char* data, std::size_t size,
                                      std::size_t row_bytes, unsigned char* out) {
    std::size_t in = 0;
    std::size_t filled = 0;
    while (filled < row_bytes) {
        if (in >= size)
            return std::nullopt;
        // Read as signed, 0x02 copies the next 3 bytes, 0xFE (-2) repeats the next byte 3 times,
        // and 0x80 (-128) is skipped without output. A packet that would cross the end of the row
        // is refused before anything of it is written.
        const int count = static_cast<signed char>(data[in++]);
        if (count >= 0) {
            const std::size_t n = static_cast<std::size_t>(count) + 1;
            if (in + n > size || filled + n > row_bytes)
                return std::nullopt;
            for (std::size_t i = 0; i < n; ++i)
                out[filled++] = data[in++];
        } else if (count != -128) {
            const std::size_t n = static_cast<std::size_t>(1 - count);
            if (in >= size || filled + n > row_bytes)
                return std::nullopt;
            for (std::size_t i = 0; i < n; ++i)
                out[filled++] = data[in];
            ++in;
        }
    }
    return in;
}

bool has_writer_count_bytes(const unsigned char* data, std::size_t size) {
    for (std::size_t i = 0; i < size;) {
        const unsigned char count = data[i];
        if (!(count <= 0x44 || count == 0x47 || (count >= 0xB9 && count <= 0xFE)))
            return false;
        // A literal takes its count byte and count + 1 data bytes, so 0x02 advances by 4; a repeat
        // is always 2 bytes.
        i += count <= 0x47 ? count + 2u : 2u;
    }
    return true;
}

std::optional<bitmap> decode_document(const std::string& document, std::string* why) {
    auto fail = [why](const std::string& reason) -> std::optional<bitmap> {
        if (why != nullptr)
            *why = reason;
        return std::nullopt;
    };
    if (document.size() < HEADER_BYTES)
        return fail("shorter than the header");
    for (std::size_t i = 0; i < HEADER_BYTES; ++i)
        if (document[i] != '\0')
            return fail("header byte " + std::to_string(i) + " is not zero");

    const auto* data = reinterpret_cast<const unsigned char*>(document.data());
    std::size_t at = HEADER_BYTES;
    bitmap page(PAGE_COLUMNS, PAGE_ROWS);
    for (int r = 0; r < PAGE_ROWS; ++r) {
        unsigned char packed[ROW_BYTES];
        const auto used = unpack_row(data + at, document.size() - at, ROW_BYTES, packed);
        if (!used)
            return fail("row " + std::to_string(r) + " does not decode");
        at += *used;
        // Column 10 is bit 5 of byte 1, as the high bit is the leftmost pixel.
        for (int c = 0; c < PAGE_COLUMNS; ++c)
            page.at(r, c) = (packed[c / 8] >> (7 - c % 8)) & 1;
    }
    if (at != document.size())
        return fail(std::to_string(document.size() - at) + " bytes after the last row");
    return page;
}

bitmap expected_page(const bitmap& image, int left, int right, int top, int bottom) {
    const int width = right - left + 1;
    const int height = bottom - top + 1;
    // The bounds are inclusive, and an odd spare column or row falls to the right or the bottom:
    // columns 10 to 110 are 101 wide, leaving 237 on the left of a 576 page and 238 on the right.
    // The selection must fit the page, because at does not check its indices.
    const int left_margin = (PAGE_COLUMNS - width) / 2;
    const int top_margin = (PAGE_ROWS - height) / 2;
    bitmap page(PAGE_COLUMNS, PAGE_ROWS);
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c)
            page.at(top_margin + r, left_margin + c) = image.at(top + r, left + c) ? 1 : 0;
    return page;
}

void write_file(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary);
    out << data;
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

// A file that cannot be opened reads as an empty string, just as an empty file does.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream data;
    data << in.rdbuf();
    return data.str();
}

} // namespace test
