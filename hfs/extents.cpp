// The extents overflow file read and checked, and each fork's extents
// assembled from its first three and the overflow file's records.
#include "extents.h"

#include "btree.h"
#include "errors.h"

#include <algorithm>

namespace hfs::detail {

using namespace format;
using check = volume_check;
using part = structure;

// Fork types compare as unsigned bytes, so a file's data fork (0x00) sorts before its resource
// fork (0xFF), whatever their first blocks.
int compare_overflow_keys(std::uint32_t file_a, unsigned char fork_a, std::uint32_t block_a,
                          std::uint32_t file_b, unsigned char fork_b, std::uint32_t block_b) {
    if (file_a != file_b)
        return file_a < file_b ? -1 : 1;
    if (fork_a != fork_b)
        return fork_a < fork_b ? -1 : 1;
    if (block_a != block_b)
        return block_a < block_b ? -1 : 1;
    return 0;
}

// Entry i becomes the image offset of node i. With block 0 at byte 2048 and 512-byte blocks, an
// extent starting at block 12 puts its first node at 2048 + 12 * 512 = 8192 and the next at 8704.
// The list is rebuilt from empty, so this can be called again as the extents grow.
void lay_out_nodes(const volume& v, tree_file& tree, std::uint64_t bytes) {
    tree.node_offset.clear();
    for (const extent& e : tree.extents)
        for (std::uint64_t at = 0; at < std::uint64_t{e.count} * v.block_size; at += node::bytes) {
            // Stops once the nodes cover the length, even inside an extent. If the extents run out
            // first, the list is simply shorter, and callers must check a node number against its
            // size.
            if (std::uint64_t{tree.node_offset.size()} * node::bytes >= bytes)
                return;
            tree.node_offset.push_back(v.first_block_offset + std::size_t{e.start} * v.block_size +
                                       static_cast<std::size_t>(at));
        }
}

namespace {

// Summed in 64 bits, since a count times the block size can pass 32 bits.
std::uint64_t extent_bytes(const volume& v, const std::vector<extent>& extents) {
    std::uint64_t bytes = 0;
    for (const extent& e : extents)
        bytes += std::uint64_t{e.count} * v.block_size;
    return bytes;
}

// The sum is also the fork's block at which its next overflow record has to start.
std::uint32_t extent_blocks(const std::vector<extent>& extents) {
    std::uint32_t blocks = 0;
    for (const extent& e : extents)
        blocks += e.count;
    return blocks;
}

// An overflow key read from a record of len bytes.
struct overflow_key {
    std::uint32_t file = 0;
    unsigned char fork = 0;
    // Counted from the start of the fork, not a block of the volume. It is 16 bits on disk but
    // kept in 32, to compare with running block totals.
    std::uint32_t first_block = 0;
};

// The key length of 7 leaves out its own byte, hence 8 bytes in all. A record too short for them
// gives the same fault. The error has no node or record number; callers add what they know.
error read_key(const unsigned char* r, std::size_t len, overflow_key& key) {
    if (r[overflow::key_length] != header::extents_max_key || len < overflow::key_bytes)
        return damaged(part::extents_tree, check::key_length).found(r[overflow::key_length]);
    key = {get32(r + overflow::file), r[overflow::fork], get16(r + overflow::first_block)};
    return {};
}

int compare(const overflow_key& a, const overflow_key& b) {
    return compare_overflow_keys(a.file, a.fork, a.first_block, b.file, b.fork, b.first_block);
}

// The extents file's own extents past the MDB's three. Its ID, 3, is the
// lowest that has records, so they come first: down the leftmost path to
// the first leaf and along the leaves while the records are its own. Each
// record found lays out more nodes for the next; the walk that follows
// checks the tree, and then that it holds these records and no others of
// the file.
error own_extents(volume& v, tree_file& tree, std::uint32_t bytes) {
    const unsigned char* h = node_bytes(v, tree, 0);
    std::uint32_t number = get32(h + header::root);
    std::uint32_t blocks = extent_blocks(tree.extents);
    // Gives null for node 0, which is the header and also the "no next node" link, and for nodes
    // beyond those laid out so far, whose place in the image is not known yet.
    auto reach = [&](std::uint32_t n) -> const unsigned char* {
        return n != 0 && n < tree.node_offset.size() ? node_bytes(v, tree, n) : nullptr;
    };
    auto unreachable = [&](std::uint32_t n) {
        return damaged(part::extents_file, check::in_overflow).node(n);
    };
    std::uint32_t steps = 0; // a bound on nodes visited, against a loop
    // The header has not been checked yet, so this depth may be any 16-bit value; the step bound
    // below ends the descent. A depth of 1 skips the loop, the root being the leaf.
    for (std::uint32_t height = get16(h + header::depth); height > 1; --height) {
        const unsigned char* n = reach(number);
        if (n == nullptr || ++steps > max_tree_depth || get16(n + node::records) == 0)
            return unreachable(number);
        // The first record starts at byte 14 and its key takes 8 bytes, so the leftmost child's
        // number is at byte 22.
        number = get32(n + node::descriptor_bytes + overflow::key_bytes);
    }
    while (extent_bytes(v, tree.extents) < bytes) {
        const unsigned char* n = reach(number);
        // The steps of the descent count here too: no path without a repeat visits more nodes than
        // the file has, so a forward link that loops back ends in an error.
        if (n == nullptr || ++steps > bytes / node::bytes)
            return unreachable(number);
        std::vector<span> spans;
        if (error e = node_records(tree, n, number, spans))
            return e;
        for (const span& s : spans) {
            overflow_key key;
            if (error e = read_key(n + s.at, s.bytes, key)) {
                e.node = number;
                return e;
            }
            if (key.file != id::extents_file || key.fork != overflow::data_fork)
                return unreachable(number);
            // A record must continue at the block where the extents so far end. If the MDB's three
            // hold 12 blocks, the first record starts at 12; if it adds 4, the next starts at 16.
            if (key.first_block != blocks || s.bytes != overflow::leaf_record_bytes)
                return damaged(part::extents_file, check::overflow_gap)
                    .item(id::extents_file)
                    .found(key.first_block)
                    .wanted(blocks);
            std::vector<extent> more;
            if (error e = read_extent_record(v, unpack_extents(n + s.at + overflow::key_bytes),
                                             part::extents_file, id::extents_file, more))
                return e;
            tree.extents.insert(tree.extents.end(), more.begin(), more.end());
            blocks += extent_blocks(more);
        }
        // Has to precede the next step: the following leaf may lie in the extents just added, and
        // reach refuses it until it is laid out.
        lay_out_nodes(v, tree, bytes);
        number = get32(n + node::forward);
    }
    return {};
}

// Walks the extents tree from its root, depth first, so that the leaves'
// records come in key order.
class walker {
  public:
    walker(volume& v, const tree_file& tree) : v_(v), tree_(tree), nodes_(v, tree) {}
    error walk(std::uint32_t number, std::uint32_t height, overflow_key& first);
    const tree_walk& nodes() const { return nodes_; }

  private:
    volume& v_;
    const tree_file& tree_;
    tree_walk nodes_;
    bool have_last_ = false;
    // The key of the last leaf record visited, shared by all levels of the recursion, so that
    // order is checked across node borders and not just within a node.
    overflow_key last_;
};

// Calls itself for each index record with the height one lower, down to 1 at the leaves. Through
// first it hands back the lowest leaf key below this node, for the parent to compare with its own
// key.
error walker::walk(std::uint32_t number, std::uint32_t height, overflow_key& first) {
    const unsigned char* n = nullptr;
    if (error e = nodes_.enter(number, height, n))
        return e;
    std::vector<span> spans;
    if (error e = node_records(tree_, n, number, spans))
        return e;
    for (std::size_t i = 0; i < spans.size(); ++i) {
        auto at_record = [&](check c) {
            return damaged(part::extents_tree, c).node(number).record(i);
        };
        const unsigned char* r = n + spans[i].at;
        overflow_key key;
        if (error e = read_key(r, spans[i].bytes, key)) {
            e.node = number;
            e.record = static_cast<std::uint32_t>(i);
            return e;
        }
        // Strictly ascending, so a duplicate key fails. For an index record, the last leaf key
        // comes from the subtree to its left, and the index key must lie above it.
        const bool in_order = !have_last_ || compare(last_, key) < 0;
        if (height == 1) {
            if (!in_order)
                return at_record(check::keys_order);
            if (spans[i].bytes != overflow::leaf_record_bytes)
                return at_record(check::record_size)
                    .found(spans[i].bytes)
                    .wanted(overflow::leaf_record_bytes);
            overflow_record o;
            o.file = key.file;
            o.fork = key.fork;
            o.first_block = key.first_block;
            o.extents = unpack_extents(r + overflow::key_bytes);
            o.node = number;
            o.record = static_cast<std::uint32_t>(i);
            // Appending in walk order after the order check leaves v.overflow sorted, which the
            // binary search in fork_extents needs.
            v_.overflow.push_back(o);
            have_last_ = true;
            last_ = key;
        } else {
            if (!in_order)
                return at_record(check::index_order);
            if (spans[i].bytes != overflow::index_record_bytes)
                return at_record(check::index_record).found(spans[i].bytes);
            overflow_key child;
            if (error e = walk(get32(r + overflow::key_bytes), height - 1, child))
                return e;
            // An index key may be lower than its child's first key but not higher: over a child
            // that starts at (16, 0, 20), the key (16, 0, 10) passes and (16, 0, 30) fails.
            if (compare(key, child) > 0)
                return at_record(check::index_above_child);
            // Passes the real leaf key upward, so each higher level is compared with the leaves
            // themselves and not with another index key.
            key = child;
        }
        if (i == 0)
            first = key;
    }
    return {};
}

} // namespace

// Needs v.overflow filled and sorted by the walk. A fork without overflow records simply gets its
// first extents.
error fork_extents(volume& v, std::uint32_t file, unsigned char fork, const extent_record& first,
                   structure what, std::vector<extent>& out) {
    if (error e = read_extent_record(v, first, what, file, out))
        return e;
    std::uint32_t blocks = extent_blocks(out);
    // The 0 searched for is a dummy that the comparison ignores. The target is (file, fork, 0),
    // the lowest key the fork can have, so the search lands on its first record if there is one.
    auto at = std::lower_bound(
        v.overflow.begin(), v.overflow.end(), 0, [&](const overflow_record& r, int) {
            return compare_overflow_keys(r.file, r.fork, r.first_block, file, fork, 0) < 0;
        });
    for (; at != v.overflow.end() && at->file == file && at->fork == fork; ++at) {
        // Catches gaps and overlaps alike: after first extents of 5 + 3 + 2 blocks the record must
        // start at 10, and neither 9 nor 11 will do.
        if (at->first_block != blocks)
            return damaged(what, check::overflow_gap)
                .item(file)
                .found(at->first_block)
                .wanted(blocks);
        std::vector<extent> more;
        if (error e = read_extent_record(v, at->extents, what, file, more))
            return e;
        out.insert(out.end(), more.begin(), more.end());
        blocks += extent_blocks(more);
        // Set only once the record's extents have passed; check_overflow_claims reports the
        // records that stay unmarked.
        at->claimed = true;
    }
    return {};
}

error check_extents_tree(volume& v) {
    tree_file& tree = v.extents;
    tree.file = part::extents_file;
    tree.tree = part::extents_tree;
    tree.node_part = part::extents_tree;
    const unsigned char* m = v.mdb();
    const extent_record mdb_extents = unpack_extents(m + mdb::extents_extents);
    if (error e = read_extent_record(v, mdb_extents, part::extents_file, 0, tree.extents))
        return e;
    const std::uint32_t bytes = get32(m + mdb::extents_bytes);
    // Both tests are needed for node 0 to be laid out, as own_extents reads the header from it.
    if (bytes < node::bytes || extent_bytes(v, tree.extents) < node::bytes)
        return damaged(part::extents_file, check::file_empty);
    lay_out_nodes(v, tree, bytes);
    // Extents that fall short of the length must continue in the tree itself, so the rest is found
    // before open_tree, which requires the two to match.
    if (bytes > extent_bytes(v, tree.extents))
        if (error e = own_extents(v, tree, bytes))
            return e;
    const std::vector<extent> own = tree.extents;
    if (error e = open_tree(v, tree, bytes, header::extents_max_key))
        return e;

    const unsigned char* h = node_bytes(v, tree, 0);
    const std::uint32_t depth = get16(h + header::depth);
    walker w(v, tree);
    // An empty tree has no root or leaves to walk, so the header's numbers for them must all be
    // zero.
    if (depth == 0) {
        if (get32(h + header::root) != 0 || get32(h + header::leaf_records) != 0 ||
            get32(h + header::first_leaf) != 0 || get32(h + header::last_leaf) != 0)
            return damaged(part::extents_tree, check::leaf_records)
                .found(get32(h + header::leaf_records))
                .wanted(0);
    } else {
        // Tested before the walk, which recurses once for each level.
        if (depth > max_tree_depth)
            return damaged(part::extents_tree, check::depth).found(depth).wanted(max_tree_depth);
        overflow_key first;
        if (error e = w.walk(get32(h + header::root), depth, first))
            return e;
        if (error e = w.nodes().check_levels(depth, v.overflow.size()))
            return e;
    }
    // The records of the file's own extents, as the walk found them, are
    // those it was laid out by.
    std::vector<extent> found;
    // Starts again from the MDB's extents, now with the walked records. It also marks the file's
    // own records claimed, so that check_overflow_claims does not report them.
    if (error e = fork_extents(v, id::extents_file, overflow::data_fork, mdb_extents,
                               part::extents_file, found))
        return e;
    auto same = [](const extent& a, const extent& b) {
        return a.start == b.start && a.count == b.count;
    };
    // Giving both ends makes lists of different lengths unequal, so a missing or extra extent
    // fails as well.
    if (!std::equal(found.begin(), found.end(), own.begin(), own.end(), same))
        return damaged(part::extents_file, check::in_overflow);
    return {};
}

// Has to follow the fork_extents calls for all other forks, since a record not yet claimed counts
// as an error.
error check_overflow_claims(volume& v) {
    std::vector<extent> bad;
    // The bad-block file has no first extents, so an empty record is passed and its first overflow
    // record must start at block 0.
    if (error e = fork_extents(v, id::bad_blocks, overflow::data_fork, extent_record{},
                               part::extents_tree, bad))
        return e;
    // Lets check_blocks count the bad blocks as owned; otherwise they would be marked in the
    // bitmap with no owner.
    v.fork_extents.insert(v.fork_extents.end(), bad.begin(), bad.end());
    for (const extent& e : bad)
        v.info.bad_blocks.push_back({e.start, e.count});
    for (const overflow_record& r : v.overflow)
        if (!r.claimed)
            return damaged(part::extents_tree, check::overflow_unclaimed)
                .item(r.file)
                .node(r.node)
                .record(r.record);
    return {};
}

} // namespace hfs::detail
