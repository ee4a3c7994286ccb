#include "formats.h"

#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#ifdef __linux__
#include <sys/mman.h>
#endif

// The blocks of an image's rows; 64 is more than the doubling ever needs.
struct pbm_storage {
    void* blocks[64] = {};
    int count = 0;
    std::vector<std::vector<std::uint16_t>> levels; // kept_levels' rows
    long levels_left = 0, levels_top = 0;
};

namespace {

// Blocks of rows start at about this size and then double the rows held so
// far, so a few allocations serve a large image and a short input costs little.
constexpr long FIRST_BLOCK_BYTES = 1L << 16;

#ifdef __linux__
constexpr std::uintptr_t HUGE_PAGE = std::uintptr_t{1} << 21;
constexpr std::size_t HUGE_BLOCK_BYTES = std::size_t{4} << 20;

// Large blocks are written once from start to end; huge pages spare most of
// the page faults, which otherwise cost more than the decoding.
void ask_for_huge_pages(void* block, std::size_t bytes) {
    if (bytes < HUGE_BLOCK_BYTES)
        return;
    const auto start = (reinterpret_cast<std::uintptr_t>(block) + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(block) + bytes) & ~(HUGE_PAGE - 1);
    if (end > start)
        madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}
#else
void ask_for_huge_pages(void*, std::size_t) {}
#endif

} // namespace

bool add_rows(row_store& store) {
    pbm_image* image = store.image;
    if (image->storage == nullptr) {
        image->storage = new (std::nothrow) pbm_storage;
        if (image->storage == nullptr)
            return false;
    }
    long rows = store.allocated;
    if (rows < FIRST_BLOCK_BYTES / store.width)
        rows = FIRST_BLOCK_BYTES / store.width;
    if (rows < 1)
        rows = 1;
    if (rows > store.height - store.allocated)
        rows = store.height - store.allocated;

    // Sizes are at most 2^24 each, but a block of them can pass the range of
    // a 32-bit size_t.
    const std::size_t row_bytes = static_cast<std::size_t>(store.width);
    const std::size_t total = static_cast<std::size_t>(store.allocated + rows);
    if (static_cast<std::size_t>(rows) > SIZE_MAX / row_bytes ||
        total > SIZE_MAX / sizeof *image->row)
        return false;
    const std::size_t bytes = static_cast<std::size_t>(rows) * row_bytes;
    auto* block = static_cast<unsigned char*>(std::malloc(bytes));
    if (block != nullptr)
        ask_for_huge_pages(block, bytes);
    auto* row = static_cast<unsigned char**>(std::realloc(image->row, total * sizeof *image->row));
    if (row != nullptr)
        image->row = row;
    if (block == nullptr || row == nullptr) {
        std::free(block);
        return false;
    }
    image->storage->blocks[image->storage->count++] = block;
    for (long i = 0; i < rows; ++i)
        row[store.allocated + i] = block + static_cast<std::size_t>(i) * row_bytes;
    store.allocated += rows;
    return true;
}

void keep_levels(pbm_image* image, long left, long top, const std::uint16_t* levels, long columns) {
    pbm_storage* storage = image->storage;
    if (storage->levels.empty()) {
        storage->levels_left = left;
        storage->levels_top = top;
    }
    storage->levels.emplace_back(levels, levels + columns);
}

const std::uint16_t* kept_levels(const pbm_image& image, long row, long* kept_left,
                                 long* kept_columns) {
    const pbm_storage* storage = image.storage;
    if (storage == nullptr || row < storage->levels_top ||
        row - storage->levels_top >= static_cast<long>(storage->levels.size()))
        return nullptr;
    const std::vector<std::uint16_t>& levels =
        storage->levels[static_cast<std::size_t>(row - storage->levels_top)];
    *kept_left = storage->levels_left;
    *kept_columns = static_cast<long>(levels.size());
    return levels.data();
}

void pbm_release_image(pbm_image* image) {
    if (image->storage != nullptr)
        for (int i = 0; i < image->storage->count; ++i)
            std::free(image->storage->blocks[i]);
    delete image->storage;
    std::free(image->row);
    *image = pbm_image{};
}
