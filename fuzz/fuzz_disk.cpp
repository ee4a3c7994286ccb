// Fuzzes the disk reader with arbitrary images. Every input must either be
// refused with a fault and a message, or read; a volume that reads must then
// either refuse one small document and stay byte for byte as it was, or take
// it and give a volume that reads again with one file more.
//
//   cmake --workflow --preset fuzz
//   build/fuzz/fuzz/fuzz_disk -timeout=5 CORPUS tests/data/disks tests/data/bad-disks
//
// The seeds are small volumes that tests/make_disks.cpp makes, a good one
// and damaged ones; the reader takes a volume of any size.
#include "hfs.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    hfs::volume_info info;
    const hfs::error read = hfs::read_volume(data, size, info);
    if (read) {
        if (read.message.empty())
            std::abort();
        return 0;
    }
    const std::vector<unsigned char> original(data, data + size);
    std::vector<unsigned char> image = original;
    // A name that no disk can hold twice: the reader accepts the volume, so
    // the name may already be there, and a refusal is then right.
    const hfs::error added = hfs::add_documents(image, {{"Fuzzed page", std::string(600, 'x')}}, 1);
    if (added) {
        if (added.message.empty() || image != original)
            std::abort();
        return 0;
    }
    hfs::volume_info after;
    if (hfs::read_volume(image.data(), image.size(), after) ||
        after.file_count != info.file_count + 1 || after.files.size() != info.files.size() + 1)
        std::abort();
    return 0;
}
