// Fuzzes the reader core with arbitrary input. The input's length modulo 5
// chooses the dither method (none, so bitmaps only, or one of the four), so
// that any image file is a seed as it is and each method meets every format.
//
//   cmake --workflow --preset fuzz
//   build/fuzz/fuzz/fuzz_reader -rss_limit_mb=512 -timeout=5 CORPUS tests/data/bad examples
//
// Every input must either decode to an image within the size limits whose
// pixels are all 0 or 1, or fail with a code that has a description.
#include "reader.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0; // fmemopen needs a byte; the tests cover empty input
    static const dither_method METHODS[] = {dither_method::none, dither_method::atkinson,
                                            dither_method::floyd_steinberg, dither_method::bayer,
                                            dither_method::threshold};
    const dither_method method = METHODS[size % 5];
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
        if (pbm_describe(status, fault, text, sizeof text)[0] == '\0' || image.row != nullptr)
            std::abort();
    }
    pbm_release_image(&image);
    return 0;
}
