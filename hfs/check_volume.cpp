// The reader's checks of the volume's own structures: the MDB, the bitmap,
// extent records, the B-tree files and their header nodes, and the
// allocation blocks against the extents (the overflow file's among them).
#include "btree.h"
#include "errors.h"
#include "extents.h"
#include "volume.h"

namespace hfs::detail {

using namespace format;
using check = volume_check;
using part = structure;

// The size test comes before any read: 1024 + 2 * 512 makes 2048 bytes the least, so the MDB's
// sector at byte 1024 lies inside the image.
error check_signature(const volume& v) {
    if (v.size % sector_bytes != 0 || v.size < mdb_offset + 2 * sector_bytes)
        return volume_fault(fault::not_a_volume, part::image, check::image_size).found(v.size);
    const unsigned char* m = v.mdb();
    const std::uint16_t signature = get16(m + mdb::signature);
    // An MFS volume passes here with nothing else examined, so success does not yet mean HFS;
    // check_mdb tests the signature again before it reads HFS fields.
    if (signature == mdb::mfs_signature)
        return {};
    if (signature != mdb::hfs_signature)
        return volume_fault(fault::not_a_volume, part::mdb, check::no_signature);
    // An HFS Plus wrapper carries the ordinary HFS signature, so only the embedded one tells it
    // apart. It is reported as unsupported, not as damaged.
    if (get16(m + mdb::embedded_signature) == mdb::plus_signature)
        return unsupported(part::mdb, check::hfs_plus);
    return {};
}

error check_mdb(volume& v) {
    if (error e = check_signature(v))
        return e;
    const unsigned char* m = v.mdb();
    // An MFS volume is read by its own reader (mfs_reader.cpp).
    if (get16(m + mdb::signature) != mdb::hfs_signature)
        return volume_fault(fault::not_a_volume, part::mdb, check::no_signature);
    v.block_size = get32(m + mdb::block_size);
    v.blocks = get16(m + mdb::blocks);
    const std::uint32_t bitmap_start = get16(m + mdb::bitmap_start);
    const std::uint32_t first_block = get16(m + mdb::first_block);
    // Node layout relies on this multiple of 512: a 512-byte node then never straddles two blocks.
    // A zero size fails here too.
    if (v.block_size == 0 || v.block_size % sector_bytes != 0)
        return damaged(part::mdb, check::block_size).found(v.block_size);
    if (v.blocks == 0)
        return damaged(part::mdb, check::no_blocks);
    // One 512-byte sector holds 4096 bits, rounded up: 1594 blocks need (1594 + 4095) / 4096 = 1
    // sector, 4097 need 2.
    const std::uint32_t bitmap_sectors = (v.blocks + 4095) / 4096;
    // Sectors 0 to 2 are the boot blocks and the MDB, so the bitmap starts at 3 or later and must
    // end by the first allocation block. With one bitmap sector at 3, block 0 may start at sector
    // 4.
    if (bitmap_start < 3 || first_block < bitmap_start + bitmap_sectors)
        return damaged(part::mdb, check::bitmap_overlap).found(bitmap_start).wanted(first_block);
    v.bitmap_offset = std::size_t{bitmap_start} * sector_bytes;
    v.first_block_offset = std::size_t{first_block} * sector_bytes;
    // The last two sectors are kept out of the blocks. An 800 KiB image just fits: 4 * 512 + 1594
    // * 512 = 818176 = 819200 - 1024. The product needs 64 bits, and the subtraction cannot wrap
    // because check_signature has required 2048 bytes.
    if (v.first_block_offset + std::uint64_t{v.blocks} * v.block_size > v.size - 2 * sector_bytes)
        return damaged(part::mdb, check::blocks_past_end);

    volume_info& info = v.info;
    const std::size_t label_length = m[mdb::label];
    if (label_length == 0 || label_length > mdb::max_label_bytes)
        return damaged(part::mdb, check::label_length).found(label_length);
    info.label.assign(reinterpret_cast<const char*>(m + mdb::label + 1), label_length);
    info.created = get32(m + mdb::created);
    info.modified = get32(m + mdb::modified);
    info.block_bytes = v.block_size;
    info.first_block_offset = v.first_block_offset;
    info.total_blocks = v.blocks;
    info.next_id = get32(m + mdb::next_id);
    return {};
}

// Needs the block count and bitmap offset that check_mdb sets. It counts the clear bits itself;
// despite its name, counted is the number stored in the MDB, and the two must agree.
error check_bitmap(volume& v) {
    std::uint32_t free_blocks = 0;
    for (std::uint32_t b = 0; b < v.blocks; ++b)
        free_blocks += v.block_in_use(b) ? 0 : 1;
    const std::uint16_t counted = get16(v.mdb() + mdb::free_blocks);
    if (free_blocks != counted)
        return damaged(part::volume_bitmap, check::free_count).found(counted).wanted(free_blocks);
    v.info.free_bytes = std::uint64_t{free_blocks} * v.block_size;
    return {};
}

error read_extent_record(const volume& v, const extent_record& record, structure what,
                         std::uint32_t item, std::vector<extent>& out) {
    out.clear();
    for (const extent& e : record) {
        // An empty extent is skipped, not taken as the end, so a used one after it still counts.
        if (e.count == 0)
            continue;
        // The end may equal the block count: of 1594 blocks, start 1590 with count 4 passes and
        // count 5 fails. Code that later indexes by block depends on this bound.
        if (e.start + e.count > v.blocks)
            return damaged(what, check::extent_past_end)
                .item(item)
                .block(e.start)
                .found(e.count)
                .wanted(v.blocks);
        out.push_back(e);
    }
    return {};
}

// The caller fills in tree's extents and part names first. The file's length must equal what its
// extents allocate, with no slack at the end.
error open_tree(const volume& v, tree_file& tree, std::uint32_t bytes, std::uint16_t max_key) {
    std::uint64_t extent_bytes = 0;
    for (const extent& e : tree.extents)
        extent_bytes += std::uint64_t{e.count} * v.block_size;
    if (bytes != extent_bytes)
        return damaged(tree.file, check::file_length).found(bytes).wanted(extent_bytes);
    // A length of 0 with no extents passes the test above, but would leave no node 0 for
    // check_tree_header to read.
    if (bytes < node::bytes)
        return damaged(tree.file, check::file_empty);
    // The division is exact, as bytes equals a sum of whole blocks, each a multiple of 512.
    tree.nodes = bytes / node::bytes;
    lay_out_nodes(v, tree, bytes);
    if (error e = check_tree_header(v, tree, max_key))
        return e;
    return read_map(v, tree);
}

error check_tree_header(const volume& v, tree_file& tree, std::uint16_t max_key) {
    const part what = tree.tree;
    const unsigned char* h = v.image + tree.node_offset[0];
    if (h[node::kind] != node::header || h[node::height] != 0 || get16(h + node::records) != 3)
        return damaged(what, check::not_header);
    // The header's fields are read at fixed offsets, so its records must lie exactly at 14, 120
    // and 248, with free space at 504.
    if (get16(h + node::offset_slot(0)) != header::header_record ||
        get16(h + node::offset_slot(1)) != header::reserved_record ||
        get16(h + node::offset_slot(2)) != header::map_record ||
        get16(h + node::offset_slot(3)) != header::free_space)
        return damaged(what, check::header_offsets);
    if (get16(h + header::node_size) != node::bytes)
        return unsupported(what, check::node_size).found(get16(h + header::node_size));
    if (get16(h + header::max_key) != max_key)
        return damaged(what, check::max_key).found(get16(h + header::max_key)).wanted(max_key);
    if (get32(h + header::nodes) != tree.nodes)
        return damaged(what, check::node_count).found(get32(h + header::nodes)).wanted(tree.nodes);
    return {};
}

// Run this once fork_extents holds every fork's extents, the bad-block file's included, or their
// blocks look unowned. The extents must already be bounded by the block count, since owned is
// indexed without a check.
error check_blocks(const volume& v) {
    std::vector<bool> owned(v.blocks, false);
    for (const auto* list : {&v.extents.extents, &v.catalog.extents, &v.fork_extents}) {
        for (const extent& e : *list) {
            for (std::uint32_t b = e.start; b < e.start + e.count; ++b) {
                if (owned[b])
                    return damaged(part::allocation_block, check::claimed_twice).block(b);
                if (!v.block_in_use(b))
                    return damaged(part::allocation_block, check::used_but_free).block(b);
                owned[b] = true;
            }
        }
    }
    // The reverse direction: the loop above shows that owned blocks are marked, this one that
    // marked blocks are owned.
    for (std::uint32_t b = 0; b < v.blocks; ++b)
        if (v.block_in_use(b) && !owned[b])
            return damaged(part::allocation_block, check::marked_unowned).block(b);
    return {};
}

} // namespace hfs::detail
