// Fuzzes the row encoder: any page row must encode to 2..73 bytes, with only
// the count bytes the writer may produce, that the tests' PackBits decoder
// expands back to the row's packed bytes, consuming them all.
//
//   build/fuzz/fuzz/fuzz_encoder -max_total_time=60
#include "document.h"
#include "support.h"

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
    const auto used =
        test::unpack_row(encoded, static_cast<std::size_t>(length), ROW_BYTES, expanded);
    if (!used || *used != static_cast<std::size_t>(length) ||
        !test::has_writer_count_bytes(encoded, static_cast<std::size_t>(length)) ||
        std::memcmp(expanded, packed, ROW_BYTES) != 0)
        std::abort();
    return 0;
}
