// The HFS volume format as this library writes and reads it: every record's
// layout, the constants of the two floppy sizes, and big-endian helpers.
//
// All integers on disk are big-endian. They are read and written byte by
// byte, so the host's byte order never matters; no structure is ever laid
// over the bytes.
#ifndef HFS_FORMAT_H
#define HFS_FORMAT_H

#include <cstddef>
#include <cstdint>

namespace hfs::format {

inline std::uint16_t get16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}
inline std::uint32_t get32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}
inline void put16(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v >> 8);
    p[1] = static_cast<unsigned char>(v);
}
inline void put32(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

constexpr std::size_t sector_bytes = 512;

// Volume layout. The boot blocks (sectors 0 and 1) stay zero on a data disk.
//
//   sector 0-1     boot blocks, zero
//   sector 2       master directory block (MDB)
//   sector 3       volume bitmap, one bit per allocation block, MSB first
//   sector 4...    allocation blocks 0 to N-1, 512 bytes each
//   size - 1024    alternate MDB, a copy of the MDB
//   size - 512     unused, zero
//
// Allocation blocks 0 to C-1 hold the extents overflow B-tree, C to 2C-1 the
// catalog B-tree, and files follow from block 2C, C = N / 128.
constexpr std::size_t mdb_offset = 1024;
constexpr std::uint16_t bitmap_sector = 3;
constexpr std::uint16_t first_block_sector = 4;
constexpr std::uint32_t block_bytes = 512;
constexpr std::uint32_t file_clump_bytes = 2048;

// The two floppies.
struct geometry {
    std::uint32_t sectors;      // image size / 512
    std::uint16_t blocks;       // allocation blocks, N
    std::uint16_t btree_blocks; // blocks (and 512-byte nodes) of each B-tree file, C
};
constexpr geometry floppy_800k{1600, 1594, 12};
constexpr geometry floppy_1440k{2880, 2874, 22};

// Master directory block, offsets from its start (byte 1024). 162 bytes used;
// the rest of the sector is zero.
//
//   off size  field
//     0   2   signature 0x4244 ("BD")
//     2   4   creation date
//     6   4   last modification date
//    10   2   attributes: 0x0100 unmounted cleanly, 0x8000 software lock
//    12   2   files directly in the root folder
//    14   2   first sector of the volume bitmap (3)
//    16   2   where the next allocation search starts (a hint)
//    18   2   allocation blocks, N
//    20   4   allocation block size (512)
//    24   4   default clump size (2048)
//    28   2   sector of allocation block 0 (4)
//    30   4   next unused catalog node ID
//    34   2   free allocation blocks
//    36  28   volume name: length byte, up to 27 bytes, zero-filled
//    64   4   last backup date (0)
//    68   2   backup sequence number (0)
//    70   4   write count
//    74   4   clump size of the extents file (C * 512)
//    78   4   clump size of the catalog file (C * 512)
//    82   2   folders directly in the root
//    84   4   files on the volume
//    88   4   folders on the volume, the root not counted
//    92  32   Finder information, 8 longs (0)
//   124   2   embedded volume signature (0; 0x482B for an HFS Plus wrapper)
//   126   2   embedded volume start (0)
//   128   2   embedded volume count (0)
//   130   4   extents file length in bytes
//   134  12   extents file's first three extents
//   146   4   catalog file length in bytes
//   150  12   catalog file's first three extents
namespace mdb {
constexpr std::size_t signature = 0, created = 2, modified = 6, attributes = 10, root_files = 12,
                      bitmap_start = 14, allocation_hint = 16, blocks = 18, block_size = 20,
                      clump_size = 24, first_block = 28, next_id = 30, free_blocks = 34, label = 36,
                      backup = 64, sequence = 68, write_count = 70, extents_clump = 74,
                      catalog_clump = 78, root_folders = 82, file_count = 84, folder_count = 88,
                      finder_info = 92, embedded_signature = 124, extents_bytes = 130,
                      extents_extents = 134, catalog_bytes = 146, catalog_extents = 150;
constexpr std::size_t used_bytes = 162;
constexpr std::uint16_t hfs_signature = 0x4244;
constexpr std::uint16_t mfs_signature = 0xD2D7;
constexpr std::uint16_t plus_signature = 0x482B;
constexpr std::uint16_t unmounted_cleanly = 0x0100;
constexpr std::uint16_t software_lock = 0x8000;
constexpr std::size_t max_label_bytes = 27;
} // namespace mdb

// An extent record: three (first block, block count) pairs of 2 + 2 bytes.
constexpr std::size_t extent_record_bytes = 12;
constexpr int extents_per_record = 3;

// B-tree files: arrays of 512-byte nodes, node i at byte 512 i of the file.
//
// Node descriptor, the first 14 bytes of every node:
//
//   off size  field
//     0   4   next node of the same level, 0 = none
//     4   4   previous node of the same level, 0 = none
//     8   1   kind: 0xFF leaf, 0 index, 1 header, 2 map
//     9   1   height: 0 header, 1 leaf, 2 the index above the leaves, ...
//    10   2   number of records
//    12   2   reserved, 0
//
// Records are packed upward from byte 14, each at an even offset. The node's
// last 2 (records + 1) bytes hold their 16-bit offsets stored backwards: the
// word at 510 is the offset of record 0, at 508 of record 1, and the last one
// the offset of the free space.
namespace node {
constexpr std::size_t bytes = 512;
constexpr std::size_t forward = 0, backward = 4, kind = 8, height = 9, records = 10;
constexpr std::size_t descriptor_bytes = 14;
constexpr unsigned char leaf = 0xFF, index = 0, header = 1, map = 2;
// A map node holds one record, its bits, from byte 14. The writer makes it
// 492 bytes long, as hfsutils does (whose reader takes no other length) and
// Apple's checker takes, two bytes short of the offset table; a reader
// takes the length that the node's offsets give, up to the table.
constexpr std::size_t map_node_record_bytes = 492;
constexpr std::size_t map_node_record_most = bytes - descriptor_bytes - 2 * 2;
// Where the offset of record i is kept.
constexpr std::size_t offset_slot(std::size_t i) {
    return bytes - 2 * (i + 1);
}
} // namespace node

// The header node (node 0) holds three records: the header record at 14, a
// 128-byte reserved record at 120, and the 256-byte map record at 248, with
// the free space at 504. Header record, offsets within the node:
//
//   off size  field
//    14   2   depth of the tree, 0 = empty
//    16   4   root node
//    20   4   records in the leaves
//    24   4   first leaf
//    28   4   last leaf
//    32   2   node size (512)
//    34   2   maximum key length (7 extents, 37 catalog)
//    36   4   nodes in the file
//    40   4   unused nodes
//    44  76   reserved, 0
//
// Map record: bit i (MSB first) set where node i is in use. It covers 2048
// nodes; larger trees chain map nodes from the header's forward link.
namespace header {
constexpr std::size_t depth = 14, root = 16, leaf_records = 20, first_leaf = 24, last_leaf = 28,
                      node_size = 32, max_key = 34, nodes = 36, free_nodes = 40;
constexpr std::size_t header_record = 14, reserved_record = 120, map_record = 248, free_space = 504;
constexpr std::size_t map_bytes = 256;
constexpr std::uint16_t extents_max_key = 7;
constexpr std::uint16_t catalog_max_key = 37;
} // namespace header

// Key of an extents overflow record, 8 bytes, then (in a leaf) one 12-byte
// extent record, or (in an index node) the child's node number:
//
//   off size  field
//     0   1   key length, 7
//     1   1   fork type: 0x00 data, 0xFF resource
//     2   4   file ID
//     6   2   the fork's allocation block where the record's extents start
namespace overflow {
constexpr std::size_t key_length = 0, fork = 1, file = 2, first_block = 6;
constexpr std::size_t key_bytes = 8;
constexpr std::size_t leaf_record_bytes = key_bytes + 12, index_record_bytes = key_bytes + 4;
constexpr unsigned char data_fork = 0x00, resource_fork = 0xFF;
} // namespace overflow

// Catalog key of a leaf record:
//
//   off size  field
//     0   1   key length: the bytes that follow, 6 + name length, counted
//             with the pad byte and so odd (readers accept 6 + n as well)
//     1   1   reserved, 0
//     2   4   parent folder ID
//     6   1   name length n, 0-31
//     7   n   name, Mac Roman
//   7+n 0/1   pad to an even offset
//
// An index record is the child's first key with the name zero-filled to 31
// bytes (key length 37), then the child's node number: 1 + 37 + 4 = 42 bytes.
namespace key {
constexpr std::size_t length = 0, parent = 2, name_length = 6, name = 7;
constexpr std::size_t min_length = 6;
constexpr std::size_t index_record_bytes = 42;
} // namespace key
constexpr std::size_t max_name_bytes = 31;

// Catalog data records, after the key at an even offset; the first byte is
// the record's type.
namespace record {
constexpr unsigned char folder = 1, file = 2, folder_thread = 3, file_thread = 4;
constexpr std::size_t folder_bytes = 70, file_bytes = 102, thread_bytes = 46;
} // namespace record

// Folder record, 70 bytes:
//
//   off size  field
//     0   1   type 1
//     1   1   reserved
//     2   2   flags (0)
//     4   2   valence: files and folders directly inside
//     6   4   folder ID
//    10   4   creation date (the root's equals the volume's)
//    14   4   modification date
//    18   4   backup date (0)
//    22  16   Finder information: window rectangle, flags, location, view (0)
//    38  16   extended Finder information (0)
//    54  16   reserved (0)
namespace folder {
constexpr std::size_t flags = 2, valence = 4, id = 6, created = 10, modified = 14, backup = 18,
                      finder_flags = 30;
} // namespace folder

// File record, 102 bytes:
//
//   off size  field
//     0   1   type 2
//     1   1   reserved
//     2   1   flags: bit 0 locked, bit 1 a file thread exists
//     3   1   file type, always 0
//     4   4   Finder type, e.g. PNTG
//     8   4   Finder creator, e.g. MPNT
//    12   2   Finder flags (0: not yet placed by the Finder, visible)
//    14   4   icon position, vertical then horizontal (0, 0)
//    18   2   window holding the icon (0)
//    20   4   file ID
//    24   2   first block of the data fork (0 if empty)
//    26   4   data fork logical length
//    30   4   data fork physical length, blocks * 512
//    34   2   first block of the resource fork
//    36   4   resource fork logical length
//    40   4   resource fork physical length
//    44   4   creation date
//    48   4   modification date
//    52   4   backup date (0)
//    56  16   extended Finder information (0)
//    72   2   clump size (0)
//    74  12   data fork's first three extents
//    86  12   resource fork's first three extents
//    98   4   reserved
namespace file {
constexpr std::size_t flags = 2, type = 4, creator = 8, finder_flags = 12, id = 20, data_start = 24,
                      data_logical = 26, data_physical = 30, resource_start = 34,
                      resource_logical = 36, resource_physical = 40, created = 44, modified = 48,
                      backup = 52, clump = 72, data_extents = 74, resource_extents = 86;
constexpr unsigned char thread_flag = 0x02;
} // namespace file

// Thread record, 46 bytes, keyed by (the item's own ID, empty name):
//
//   off size  field
//     0   1   type 3 (folder thread) or 4 (file thread)
//     1   9   reserved
//    10   4   parent ID of the item
//    14  32   the item's name: length byte, 31 bytes zero-filled
namespace thread {
constexpr std::size_t parent = 10, name = 14;
} // namespace thread

// Catalog node IDs: 1 is the root's parent, 2 the root folder, 3 the
// extents overflow file, 4 the catalog file, 5 the bad-block file (its
// extents only in the overflow file), 6 to 15 are reserved, and the volume's
// own files and folders start at 16.
namespace id {
constexpr std::uint32_t root_parent = 1, root = 2, extents_file = 3, catalog_file = 4,
                        bad_blocks = 5, first_user = 16;
} // namespace id

// MacBinary's 128-byte header, before the forks, each padded with zeros to a
// multiple of 128 bytes:
//
//   off size  field
//     0   1   old version, 0
//     1   1   name length, 1-63
//     2  63   name
//    65   4   Finder type
//    69   4   Finder creator
//    73   1   Finder flags, high byte
//    74   1   0
//    75   6   icon position and window
//    81   1   protected flag
//    82   1   0
//    83   4   data fork length
//    87   4   resource fork length
//    91   4   creation date
//    95   4   modification date
//    99  21   (MacBinary I: zero to the end of the header)
//    99   2   length of a Get Info comment (0)
//   101   1   Finder flags, low byte (MacBinary II)
//   120   2   length of a secondary header, after this one
//   122   1   version of the writer (129: MacBinary II)
//   123   1   version a reader needs (129)
//   124   2   CRC-16/XMODEM of bytes 0 to 123
//   126   2   0
namespace macbinary {
constexpr std::size_t old_version = 0, name_length = 1, name = 2, type = 65, creator = 69,
                      finder_flags_high = 73, finder_flags_low = 101, zero_74 = 74, zero_82 = 82,
                      data_length = 83, resource_length = 87, created = 91, modified = 95,
                      first_v1_zero = 99, secondary_header = 120, version = 122, min_version = 123,
                      crc = 124;
constexpr std::size_t header_bytes = 128;
constexpr std::size_t max_name_bytes = 63;
constexpr unsigned char version_2 = 129;
constexpr std::uint32_t max_fork_bytes = 0x7FFFFFFF;
} // namespace macbinary

// Disk Copy 4.2: an 84-byte header, the volume's sectors, then 12 bytes of
// tags a sector (or none). Checksums: each big-endian 16-bit word added to
// a 32-bit sum, which is then rotated right by one bit; the tags' sum
// leaves out their first 12 bytes.
namespace disk_copy {
constexpr std::size_t name_length = 0, name = 1, data_bytes = 64, tag_bytes = 68,
                      data_checksum = 72, tag_checksum = 76, encoding = 80, format_byte = 81,
                      magic = 82;
constexpr std::size_t header_bytes = 84;
constexpr std::size_t max_name_bytes = 63;
constexpr std::uint16_t magic_word = 0x0100;
constexpr std::size_t tag_bytes_per_sector = 12;
constexpr std::size_t tags_skipped = 12;
// As Disk Copy writes them: an 800 KiB disk is GCR, double-sided (encoding
// 1, format byte 0x22); a 400 KiB one GCR, single-sided (encoding 0, format
// byte 0x02); a 1440 KiB one MFM high density (encoding 3).
constexpr unsigned char gcr_400k = 0, gcr_800k = 1, mfm_1440k = 3, double_sided = 0x22,
                        single_sided = 0x02;
} // namespace disk_copy

// The Apple partition map: block 0 the driver descriptor map, then one
// entry a block from block 1, in blocks of 512 bytes.
namespace partition_map {
constexpr std::size_t block_bytes = 512;
constexpr std::uint16_t descriptor_signature = 0x4552; // "ER"
constexpr std::uint16_t entry_signature = 0x504D;      // "PM"
constexpr std::size_t signature = 0, map_entries = 4, start = 8, blocks = 12, name = 16, type = 48;
constexpr std::size_t name_bytes = 32, type_bytes = 32;
constexpr const char* hfs_type = "Apple_HFS";
constexpr const char* mfs_type = "Apple_MFS";
} // namespace partition_map

} // namespace hfs::format

#endif
