// The reader's checks of the catalog B-tree: each node reached once from the
// root, of the kind and height its place needs, its records' offsets, every
// key in order and each index key the first of its child, the levels'
// sibling links and the header's counts.
#include "errors.h"
#include "volume.h"

namespace hfs::detail {

using namespace format;
using check = volume_check;
using part = structure;

namespace {

// The deepest tree accepted; 512-byte nodes on a floppy never need more
// than four levels.
constexpr std::uint32_t max_depth = 8;

// A record's place in its node: offset and length.
struct span {
    std::size_t at = 0;
    std::size_t bytes = 0;
};

// A node's records from its table of offsets, each inside the node and in
// order.
error node_records(const unsigned char* n, std::uint32_t number, std::vector<span>& spans) {
    auto at_node = [&](check c) { return damaged(part::catalog_node, c).node(number); };
    const std::size_t count = get16(n + node::records);
    if (count == 0)
        return at_node(check::no_records);
    if (node::descriptor_bytes + 2 * (count + 1) > node::bytes)
        return at_node(check::too_many_records).found(count);
    const std::size_t table = node::bytes - 2 * (count + 1);
    spans.clear();
    std::size_t previous = 0;
    for (std::size_t i = 0; i <= count; ++i) {
        const std::size_t at = get16(n + node::offset_slot(i));
        if (i == 0 && at != node::descriptor_bytes)
            return at_node(check::first_record);
        if (at % 2 != 0 || at > table || (i > 0 && at <= previous))
            return at_node(check::record_offset).found(at);
        if (i > 0)
            spans.push_back({previous, at - previous});
        previous = at;
    }
    return {};
}

// Walks the tree from its root, depth first, so that the leaves' records
// come in key order.
class walker {
  public:
    explicit walker(volume& v) : v_(v), visited_(v.catalog.nodes, false) {
        visited_[0] = true; // the header node
    }
    // Walks the subtree of node number, of this height; first receives its
    // first key.
    error walk(std::uint32_t number, std::uint32_t height, catalog_key& first);
    // The node numbers of each level, left to right.
    std::vector<std::vector<std::uint32_t>> levels;

  private:
    error enter(std::uint32_t number, std::uint32_t height, const unsigned char*& n);
    error leaf_record(const unsigned char* r, const span& s, const catalog_key& key,
                      std::size_t data, bool in_order);
    volume& v_;
    std::vector<bool> visited_;
    bool have_last_ = false;
    catalog_key last_; // the last leaf key seen, for the order check
};

// A node reached by a link: inside the file, reached once, in the map, and
// of the kind and height its place in the tree needs.
error walker::enter(std::uint32_t number, std::uint32_t height, const unsigned char*& n) {
    const tree_file& tree = v_.catalog;
    if (number == 0 || number >= tree.nodes)
        return damaged(part::catalog_tree, check::link_outside).node(number).wanted(tree.nodes);
    if (visited_[number])
        return damaged(part::catalog_tree, check::tree_loops).node(number);
    visited_[number] = true;
    if (!tree.in_map[number])
        return damaged(part::catalog_node, check::node_free_in_map).node(number);
    n = v_.image + tree.node_offset[number];
    const bool leaf = height == 1;
    if (n[node::kind] != (leaf ? node::leaf : node::index) || n[node::height] != height)
        return damaged(part::catalog_node, check::node_kind)
            .node(number)
            .found(n[node::kind])
            .height(n[node::height])
            .wanted(height);
    if (levels.size() <= height)
        levels.resize(height + 1);
    levels[height].push_back(number);
    return {};
}

error walker::walk(std::uint32_t number, std::uint32_t height, catalog_key& first) {
    const unsigned char* n = nullptr;
    if (error e = enter(number, height, n))
        return e;
    std::vector<span> spans;
    if (error e = node_records(n, number, spans))
        return e;
    for (std::size_t i = 0; i < spans.size(); ++i) {
        auto at_record = [&](check c) {
            return damaged(part::catalog_node, c).node(number).record(i);
        };
        const unsigned char* r = n + spans[i].at;
        const std::size_t len = spans[i].bytes;
        catalog_key key;
        std::size_t data = 0;
        if (error e = unpack_key(r, len, key, data)) {
            e.node = number;
            e.record = static_cast<std::uint32_t>(i);
            return e;
        }
        const bool in_order =
            !have_last_ || compare_keys(last_.parent, last_.name, key.parent, key.name) < 0;
        if (height == 1) {
            if (error e = leaf_record(r, spans[i], key, data, in_order)) {
                e.node = number;
                e.record = static_cast<std::uint32_t>(i);
                return e;
            }
        } else {
            if (!in_order)
                return at_record(check::index_order);
            if (data + 4 != len)
                return at_record(check::index_record).found(len);
            catalog_key child;
            if (error e = walk(get32(r + data), height - 1, child))
                return e;
            if (compare_keys(key.parent, key.name, child.parent, child.name) > 0)
                return at_record(check::index_above_child);
            key = child;
        }
        if (i == 0)
            first = key;
    }
    return {};
}

// A leaf's record: after the last key, with data after its key. The caller
// names the node and record of a fault.
error walker::leaf_record(const unsigned char* r, const span& s, const catalog_key& key,
                          std::size_t data, bool in_order) {
    if (!in_order)
        return damaged(part::catalog_node, check::keys_order);
    if (data >= s.bytes)
        return damaged(part::catalog_node, check::no_data);
    v_.records.push_back({std::string(reinterpret_cast<const char*>(r), s.bytes), data, key});
    have_last_ = true;
    last_ = key;
    return {};
}

// Each level's nodes linked left to right, and the header's ends and count
// of the leaves.
error check_levels(const volume& v, const std::vector<std::vector<std::uint32_t>>& levels,
                   std::uint32_t depth) {
    const unsigned char* h = v.image + v.catalog.node_offset[0];
    for (std::uint32_t height = 1; height <= depth; ++height) {
        const auto& level = levels[height];
        for (std::size_t i = 0; i < level.size(); ++i) {
            const unsigned char* n = v.image + v.catalog.node_offset[level[i]];
            const std::uint32_t forward = i + 1 < level.size() ? level[i + 1] : 0;
            const std::uint32_t backward = i > 0 ? level[i - 1] : 0;
            if (get32(n + node::forward) != forward || get32(n + node::backward) != backward)
                return damaged(part::catalog_node, check::sibling_link)
                    .node(level[i])
                    .height(height);
        }
    }
    if (levels[depth].size() != 1)
        return damaged(part::catalog_tree, check::root_not_alone);
    if (get32(h + header::first_leaf) != levels[1].front() ||
        get32(h + header::last_leaf) != levels[1].back())
        return damaged(part::catalog_tree, check::leaf_ends);
    if (get32(h + header::leaf_records) != v.records.size())
        return damaged(part::catalog_tree, check::leaf_records)
            .found(get32(h + header::leaf_records))
            .wanted(v.records.size());
    return {};
}

} // namespace

error check_catalog_tree(volume& v) {
    if (error e = open_tree(v, part::catalog_file, part::catalog_tree, mdb::catalog_bytes,
                            mdb::catalog_extents, header::catalog_max_key, v.catalog))
        return e;
    const unsigned char* h = v.image + v.catalog.node_offset[0];
    const std::uint32_t depth = get16(h + header::depth);
    if (depth == 0)
        return damaged(part::catalog_tree, check::empty_catalog);
    if (depth > max_depth)
        return damaged(part::catalog_tree, check::depth).found(depth).wanted(max_depth);
    walker w(v);
    w.levels.resize(depth + 1);
    catalog_key first;
    if (error e = w.walk(get32(h + header::root), depth, first))
        return e;
    if (error e = check_levels(v, w.levels, depth))
        return e;
    v.info.catalog_nodes = v.catalog.nodes;
    v.info.free_catalog_nodes = get32(h + header::free_nodes);
    return {};
}

} // namespace hfs::detail
