// The MFS volume format, the flat file system of the first Macs, as this
// library reads and writes it: the volume information, the block map, the
// directory's entries, and the geometry of Apple's own 400 KiB disks.
//
// All integers are big-endian, read and written byte by byte (format.h's
// helpers).
//
//   sector 0-1      boot blocks, zero on a data disk
//   sector 2        the volume information (64 bytes), then the block map:
//                   12 bits an allocation block from block 2, into sector 3
//   sector 4-15     the directory, 12 sectors of entries
//   sector 16-797   allocation blocks 2 to 392, 1024 bytes each
//   sector 798      a copy of the volume information as at initialisation
//   sector 799      zero
#ifndef HFS_MFS_FORMAT_H
#define HFS_MFS_FORMAT_H

#include "format.h"

#include <cstddef>
#include <cstdint>

namespace hfs::mfs {

// The volume information, offsets from its start (byte 1024).
//
//   off size  field
//     0   2   signature 0xD2D7
//     2   4   creation date
//     6   4   last backup date, which holds the date of the last change
//    10   2   attributes: 0x0080 locked by hardware, 0x8000 by software
//    12   2   files in the directory
//    14   2   the directory's first sector
//    16   2   the directory's sectors
//    18   2   allocation blocks
//    20   4   allocation block size
//    24   4   clump size
//    28   2   the sector of allocation block 2
//    30   4   the next file number
//    34   2   free allocation blocks
//    36  28   volume name: length byte, up to 27 bytes
namespace info {
constexpr std::size_t signature = 0, created = 2, backup = 6, attributes = 10, files = 12,
                      directory_start = 14, directory_sectors = 16, blocks = 18, block_size = 20,
                      clump_size = 24, first_block = 28, next_file = 30, free_blocks = 34,
                      label = 36;
constexpr std::size_t bytes = 64;
constexpr std::uint16_t signature_word = 0xD2D7;
constexpr std::uint16_t locked = 0x8000 | 0x0080;
constexpr std::size_t max_label_bytes = 27;
} // namespace info

// The block map: right after the volume information, 12 bits an entry,
// packed big-endian, the first for block 2. 0 is a free block, 1 the last
// block of a fork, any other value the next block of the fork.
constexpr std::size_t map_offset = format::mdb_offset + info::bytes;
constexpr std::uint32_t first_block_number = 2;
constexpr std::uint16_t free_entry = 0, last_entry = 1;

inline std::uint16_t map_entry(const unsigned char* map, std::uint32_t index) {
    const unsigned char* p = map + index / 2 * 3;
    return index % 2 == 0 ? static_cast<std::uint16_t>(p[0] << 4 | p[1] >> 4)
                          : static_cast<std::uint16_t>((p[1] & 0x0F) << 8 | p[2]);
}
inline void set_map_entry(unsigned char* map, std::uint32_t index, std::uint16_t value) {
    unsigned char* p = map + index / 2 * 3;
    if (index % 2 == 0) {
        p[0] = static_cast<unsigned char>(value >> 4);
        p[1] = static_cast<unsigned char>((p[1] & 0x0F) | (value & 0x0F) << 4);
    } else {
        p[1] = static_cast<unsigned char>((p[1] & 0xF0) | (value >> 8 & 0x0F));
        p[2] = static_cast<unsigned char>(value);
    }
}
// The bytes of a map of count entries.
constexpr std::size_t map_bytes(std::uint32_t count) {
    return (std::size_t{count} * 12 + 7) / 8;
}

// A directory entry, from an even byte of a directory sector; entries
// follow each other and never cross into the next sector, and a zero flags
// byte ends a sector's entries.
//
//   off size  field
//     0   1   flags: 0x80 in use, 0x01 locked
//     1   1   version (0)
//     2   4   type
//     6   4   creator
//    10   2   Finder flags
//    12   4   the icon's place in its window (v, h)
//    16   2   the Finder's folder (0: the disk window)
//    18   4   file number
//    22   2   the data fork's first block (0 where empty)
//    24   4   its logical length
//    28   4   its physical length: its blocks' bytes
//    32   2   the resource fork's first block
//    34   4   its logical length
//    38   4   its physical length
//    42   4   creation date
//    46   4   modification date
//    50   1   name length, then the name
namespace entry {
constexpr std::size_t flags = 0, version = 1, type = 2, creator = 6, finder_flags = 10,
                      location = 12, folder = 16, number = 18, data_start = 22, data_logical = 24,
                      data_physical = 28, resource_start = 32, resource_logical = 34,
                      resource_physical = 38, created = 42, modified = 46, name = 50;
constexpr unsigned char in_use = 0x80, locked = 0x01;
// The bytes of an entry with a name of length bytes: even.
constexpr std::size_t bytes(std::size_t length) {
    return (name + 1 + length + 1) & ~std::size_t{1};
}
} // namespace entry

// Apple's own 400 KiB disks, as they are initialised.
namespace k400 {
constexpr std::uint32_t sectors = 800;
constexpr std::uint16_t directory_start = 4, directory_sectors = 12, blocks = 391, first_block = 16;
constexpr std::uint32_t block_bytes = 1024, clump_bytes = 8192;
constexpr std::uint32_t alternate_sector = sectors - 2;
} // namespace k400

// The Finder's desktop file: its name on the disks it makes, its type and
// creator.
constexpr const char* desktop_name = "Desktop";
constexpr const char* desktop_type = "FNDR";
constexpr const char* desktop_creator = "ERIK";

} // namespace hfs::mfs

#endif
