// The MFS tests' own view of a volume: a checker of the format's facts as
// Apple's own disks hold them, written apart from the library's reader.
#ifndef PBM2PNTG_TESTS_MFS_CHECK_H
#define PBM2PNTG_TESTS_MFS_CHECK_H

#include <cstdint>
#include <string>
#include <vector>

namespace test {

// A directory entry as the checker found it.
struct mfs_file {
    std::size_t offset = 0; // its first byte in the image
    std::size_t bytes = 0;  // its length, padding included
    std::string name;
    std::uint32_t number = 0;
    std::vector<std::uint32_t> data_blocks, resource_blocks; // each fork's chain
    std::uint32_t data_length = 0, resource_length = 0;      // logical
};

// What the checker found: problems, each one line, in the order found
// (empty where the volume is as it must be), and the directory's entries.
struct mfs_check {
    std::vector<std::string> problems;
    std::vector<mfs_file> files;
};

// Checks an MFS volume of any geometry: the volume information, every
// block map entry and chain (each ending in 1, never looping or shared, the
// chained blocks exactly the map's nonzero entries, the free count the zero
// ones), the directory (entries from byte 0 of each sector, none crossing
// into the next, each in use, version 0, names of 1 to 31 bytes, file
// numbers from 1 each used once and below the next number, the count of
// files, physical lengths of whole chains holding the logical ones) and the
// zeros after each sector's last entry and after the block map.
//
// With apple_400k the volume must also have every value that Apple's own
// 400 KiB disks hold: 409600 bytes, drAtrb 0, the directory in sectors 4
// to 15, 391 blocks of 1024 bytes from sector 16, drClpSiz 8192, drNxtFNum
// the highest file number + 1, boot blocks zero, the copy of the volume
// information as at initialisation in sector 798 (no files, every block
// free, drLsBkUp = drCrDate, the same name) with the rest of it and the last
// sector zero. With ours, as this project writes: every byte that no fork
// holds, in the blocks and after each fork's end, zero.
mfs_check check_mfs(const std::vector<unsigned char>& image, bool apple_400k, bool ours);

} // namespace test

#endif
