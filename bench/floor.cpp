// The floor for converting a raw PBM: read the file into memory and expand
// it into a freshly allocated width x height byte raster through a 256-entry
// table, nothing else. The converter cannot be faster than this, since it
// keeps the whole image as one byte per pixel.
//
//   floor [--huge-pages] FILE.pbm
//
// With --huge-pages the raster asks Linux for transparent huge pages, as the
// converter's reader does for its large blocks.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef __linux__
#include <sys/mman.h>
#endif

int main(int argc, char* argv[]) {
    const bool huge_pages = argc == 3 && std::strcmp(argv[1], "--huge-pages") == 0;
    if (argc != 2 && !huge_pages) {
        std::fprintf(stderr, "usage: floor [--huge-pages] FILE.pbm\n");
        return 2;
    }
    // One read of the whole file into a buffer of its size.
    std::FILE* file = std::fopen(argv[argc - 1], "rb");
    if (file == nullptr || std::fseek(file, 0, SEEK_END) != 0)
        return 1;
    const long size = std::ftell(file);
    std::rewind(file);
    auto* data = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(size) + 1));
    if (std::fread(data, 1, static_cast<std::size_t>(size), file) != static_cast<std::size_t>(size))
        return 1;
    std::fclose(file);

    // A header of the simple form "P4\nW H\n", as the benchmark writes it.
    long width = 0, height = 0;
    int offset = 0;
    if (std::sscanf(reinterpret_cast<const char*>(data), "P4 %ld %ld%n", &width, &height,
                    &offset) != 2)
        return 1;
    const unsigned char* in = data + offset + 1;
    const std::size_t row_bytes = static_cast<std::size_t>((width + 7) / 8);
    if (static_cast<std::size_t>(size) < static_cast<std::size_t>(offset) + 1 + row_bytes * height)
        return 1;

    static unsigned char table[256][8];
    for (int b = 0; b < 256; ++b)
        for (int i = 0; i < 8; ++i)
            table[b][i] = (b >> (7 - i)) & 1;

    auto* raster = static_cast<unsigned char*>(std::malloc(width * height + 8));
    if (raster == nullptr)
        return 1;
#ifdef __linux__
    if (huge_pages) {
        const std::uintptr_t page = std::uintptr_t{1} << 21;
        const auto start = (reinterpret_cast<std::uintptr_t>(raster) + page - 1) & ~(page - 1);
        const auto end = (reinterpret_cast<std::uintptr_t>(raster) + width * height) & ~(page - 1);
        if (end > start)
            madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
    }
#endif
    unsigned char* out = raster;
    for (long r = 0; r < height; ++r, in += row_bytes) {
        for (std::size_t k = 0; k + 1 < row_bytes; ++k, out += 8)
            std::memcpy(out, table[in[k]], 8);
        const long rest = width - static_cast<long>(row_bytes - 1) * 8;
        std::memcpy(out, table[in[row_bytes - 1]], static_cast<std::size_t>(rest));
        out += rest;
    }
    // Keep the work from being optimised away.
    unsigned sum = 0;
    for (long i = 0; i < width * height; i += 4093)
        sum += raster[i];
    return sum == 0xFFFFFFFF;
}
