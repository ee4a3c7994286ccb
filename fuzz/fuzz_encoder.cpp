// Fuzzes the row encoder: any page row must encode to 2..73 bytes that a
// PackBits decoder expands back to the row's packed bytes, consuming them all.
//
//   build/fuzz/fuzz/fuzz_encoder -max_total_time=60
#include "document.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    pixel row[PAGE_COLUMNS] = {};
    std::memcpy(row, data, size < sizeof row ? size : sizeof row);

    unsigned char packed[ROW_BYTES];
    unsigned char encoded[MAX_ENCODED_ROW];
    pack_row(packed, row);
    const int length = encode_row(encoded, row);
    if (length < 2 || length > MAX_ENCODED_ROW)
        std::abort();

    unsigned char expanded[ROW_BYTES];
    int in = 0, out = 0;
    while (out < ROW_BYTES) {
        if (in >= length)
            std::abort();
        const int count = static_cast<signed char>(encoded[in++]);
        const int n = count >= 0 ? count + 1 : 1 - count;
        if (count == -128 || count == -1 || out + n > ROW_BYTES)
            std::abort();
        for (int i = 0; i < n; ++i)
            expanded[out++] = count >= 0 ? encoded[in++] : encoded[in];
        if (count < 0)
            ++in;
    }
    if (in != length || std::memcmp(expanded, packed, ROW_BYTES) != 0)
        std::abort();
    return 0;
}
