#include "document.h"

std::FILE* output_stream = nullptr;

namespace {

// Writes the HEADER_BYTES zero bytes of the header.
void write_header() {
    for (int i = 0; i < HEADER_BYTES; ++i)
        std::putc(0x00, output_stream);
}

// Writes the first count bytes of buffer to output_stream.
void write_bytes(const unsigned char* buffer, int count) {
    for (int i = 0; i < count; ++i)
        std::putc(buffer[i], output_stream);
}

} // namespace

void write_document(const_raster page) {
    unsigned char encoded[MAX_ENCODED_ROW];

    write_header();
    for (int r = 0; r < PAGE_ROWS; ++r)
        write_bytes(encoded, encode_row(encoded, page[r]));
}

void pack_row(unsigned char* out, const pixel* row) {
    for (int k = 0; k < ROW_BYTES; ++k) {
        unsigned byte = 0;
        for (int bit = 0; bit < 8; ++bit)
            byte = (byte << 1) | (row[8 * k + bit] != 0 ? 1u : 0u);
        out[k] = static_cast<unsigned char>(byte);
    }
}

int encode_row(unsigned char* out, const pixel* row) {
    unsigned char packed[ROW_BYTES];
    pack_row(packed, row);

    int count = 0;
    int literal = -1; // index in out of the open literal packet's count byte
    for (int i = 0; i < ROW_BYTES;) {
        // find the run that starts here; it never reaches past the row
        const unsigned char value = packed[i];
        int length = 1;
        while (i + length < ROW_BYTES && packed[i + length] == value)
            ++length;

        if (length >= 3) {
            // repeat packet: count byte 1 - length as a signed byte
            out[count++] = static_cast<unsigned char>(257 - length);
            out[count++] = value;
            literal = -1;
        } else {
            // one or two bytes open a literal packet or join the open one
            if (literal < 0) {
                literal = count;
                out[count++] = static_cast<unsigned char>(length - 1);
            } else {
                out[literal] = static_cast<unsigned char>(out[literal] + length);
            }
            for (int j = 0; j < length; ++j)
                out[count++] = value;
        }
        i += length;
    }
    return count;
}
