// Fuzzes the reader core with arbitrary input. The input's length chooses
// the dither method (none, so bitmaps only, or one of the table's), so that
// any image file is a seed as it is and each method meets every format.
//
//   cmake --workflow --preset fuzz
//   build/fuzz/fuzz/fuzz_reader -rss_limit_mb=512 -timeout=5 CORPUS tests/data/bad examples
//
// Every input must either decode to an image within the size limits whose
// pixels are all 0 or 1, or fail with a code that has a description.
#include "dither.h"
#include "reader.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0; // fmemopen needs a byte; the tests cover empty input
    const std::size_t choice = size % (std::size(DITHER_METHODS) + 1);
    const dither_method method =
        choice == 0 ? dither_method::none : DITHER_METHODS[choice - 1].method;
    std::FILE* file = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
    if (file == nullptr)
        return 0;
    pbm_image image;
    pbm_fault fault;
    const pbm_status status = pbm_read_image(file, method, &image, &fault);
    std::fclose(file);

    if (status == pbm_status::ok) {
        if (image.columns < 0 || image.columns > PBM_MAX_SIDE || image.rows < 0 ||
            image.rows > PBM_MAX_SIDE)
            std::abort();
        if (image.row != nullptr)
            for (int r = 0; r < image.rows; ++r)
                for (int c = 0; c < image.columns; ++c)
                    if (image.row[r][c] > 1)
                        std::abort();
    } else {
        char text[160];
        if (pbm_describe(status, fault, "program", text, sizeof text)[0] == '\0' ||
            image.row != nullptr)
            std::abort();
    }
    pbm_release_image(&image);
    return 0;
}
