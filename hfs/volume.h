// A volume as the reader finds it, and the reader's checks, one for each of
// its structures. Each check returns the first fault it finds; the reader
// (reader.cpp) runs them in order, each relying on those before it.
#ifndef HFS_VOLUME_H
#define HFS_VOLUME_H

#include "format.h"
#include "hfs.h"
#include "records.h"

#include <cstdint>
#include <string>
#include <vector>

namespace hfs::detail {

// A B-tree file: where its nodes are in the image.
struct tree_file {
    structure file = structure::none;      // extents_file or catalog_file
    structure tree = structure::none;      // extents_tree or catalog_tree
    structure node_part = structure::none; // what a fault of one node names: extents_tree
                                           // or catalog_node
    std::vector<extent> extents;           // all of them, those in the overflow file too
    std::uint32_t nodes = 0;
    std::vector<std::size_t> node_offset; // byte offset of each node in the image
    std::vector<bool> in_map;             // each node's bit in the map
    std::vector<std::uint32_t> map_nodes; // the map nodes chained from the header, in order
};

// A record of the extents overflow file: the fork it continues (file ID,
// fork type, and the fork's block where its three extents start), where it
// lies, and whether a fork claimed it.
struct overflow_record {
    std::uint32_t file = 0;
    unsigned char fork = 0; // format::fork::data or resource
    std::uint32_t first_block = 0;
    extent_record extents{};
    std::uint32_t node = 0;
    std::uint32_t record = 0;
    bool claimed = false;
};

// A catalog leaf record as read, with its key.
struct leaf_entry {
    std::string bytes;
    std::size_t data = 0; // offset of the data record within bytes
    catalog_key key;
    const unsigned char* data_record() const {
        return reinterpret_cast<const unsigned char*>(bytes.data()) + data;
    }
    std::size_t data_bytes() const { return bytes.size() - data; }
};

struct volume {
    const unsigned char* image = nullptr;
    std::size_t size = 0;
    std::uint32_t block_size = 0;
    std::uint32_t blocks = 0;
    std::size_t first_block_offset = 0;
    std::size_t bitmap_offset = 0;
    tree_file extents;
    tree_file catalog;
    std::vector<leaf_entry> records;       // in key order
    std::size_t root_record = 0;           // the root folder's
    std::vector<extent> fork_extents;      // every file's forks', and the bad-block file's
    std::vector<overflow_record> overflow; // the extents overflow file's records, in key order
    volume_info info;

    const unsigned char* mdb() const { return image + format::mdb_offset; }
    bool block_in_use(std::uint32_t b) const {
        return (image[bitmap_offset + b / 8] & (0x80u >> (b % 8))) != 0;
    }
};

// Reads and checks the whole volume.
error read_whole(const unsigned char* image, std::size_t size, volume& v);

// The image's size and the MDB's signature, HFS or MFS: the first of
// check_mdb's checks.
error check_signature(const volume& v);

// The image's size, the MDB's signature, geometry and label.
error check_mdb(volume& v);
// The MDB's free count against the bitmap.
error check_bitmap(volume& v);
// An extent record of what (item: the file's ID, for a fork) inside the
// allocation blocks; out receives its extents that are not empty.
error read_extent_record(const volume& v, const extent_record& record, structure what,
                         std::uint32_t item, std::vector<extent>& out);
// A B-tree file of bytes (the MDB's length field) over tree.extents, all of
// them: its length against them, its nodes laid out, then its header node
// (max_key the key length it must give) and its map.
error open_tree(const volume& v, tree_file& tree, std::uint32_t bytes, std::uint16_t max_key);
error check_tree_header(const volume& v, tree_file& tree, std::uint16_t max_key);
// The extents overflow file: its B-tree walked and checked as the
// catalog's is, its extents past the MDB's three among its own records;
// fills v.overflow (extents.cpp).
error check_extents_tree(volume& v);
// The catalog B-tree: every node reached once from the root, each node's
// records and keys in order, the levels' sibling links and the header's
// counts; fills v.records.
error check_catalog_tree(volume& v);
// Every leaf record: its type and size, IDs, forks, threads, folders'
// counts and the MDB's counts; fills v.info's lists.
error check_records(volume& v);
// Every block of an extent marked in the bitmap and in one extent only,
// and every block marked in the bitmap in an extent.
error check_blocks(const volume& v);

} // namespace hfs::detail

#endif
