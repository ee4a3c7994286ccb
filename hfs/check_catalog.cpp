// The reader's checks of the catalog B-tree: each node reached once from the
// root, of the kind and height its place needs, its records' offsets, every
// key in order and each index key the first of its child, the levels'
// sibling links and the header's counts.
#include "btree.h"
#include "errors.h"
#include "extents.h"
#include "volume.h"

namespace hfs::detail {

using namespace format;
using check = volume_check;
using part = structure;

namespace {

// Walks the tree from its root, depth first, so that the leaves' records
// come in key order.
class walker {
  public:
    explicit walker(volume& v) : v_(v), nodes_(v, v.catalog) {}
    // Walks the subtree of node number, of this height; first receives its
    // first key.
    error walk(std::uint32_t number, std::uint32_t height, catalog_key& first);
    const tree_walk& nodes() const { return nodes_; }

  private:
    error leaf_record(const unsigned char* r, const span& s, const catalog_key& key,
                      std::size_t data, bool in_order);
    volume& v_;
    tree_walk nodes_;
    bool have_last_ = false;
    catalog_key last_; // the last leaf key seen, for the order check
};

error walker::walk(std::uint32_t number, std::uint32_t height, catalog_key& first) {
    const unsigned char* n = nullptr;
    if (error e = nodes_.enter(number, height, n))
        return e;
    std::vector<span> spans;
    if (error e = node_records(v_.catalog, n, number, spans))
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

} // namespace

error check_catalog_tree(volume& v) {
    tree_file& tree = v.catalog;
    tree.file = part::catalog_file;
    tree.tree = part::catalog_tree;
    tree.node_part = part::catalog_node;
    const unsigned char* m = v.mdb();
    if (error e = fork_extents(v, id::catalog_file, overflow::data_fork,
                               unpack_extents(m + mdb::catalog_extents), part::catalog_file,
                               tree.extents))
        return e;
    if (error e = open_tree(v, tree, get32(m + mdb::catalog_bytes), header::catalog_max_key))
        return e;
    const unsigned char* h = v.image + tree.node_offset[0];
    const std::uint32_t depth = get16(h + header::depth);
    if (depth == 0)
        return damaged(part::catalog_tree, check::empty_catalog);
    if (depth > max_tree_depth)
        return damaged(part::catalog_tree, check::depth).found(depth).wanted(max_tree_depth);
    walker w(v);
    catalog_key first;
    if (error e = w.walk(get32(h + header::root), depth, first))
        return e;
    if (error e = w.nodes().check_levels(depth, v.records.size()))
        return e;
    v.info.catalog_nodes = tree.nodes;
    v.info.catalog_depth = depth;
    v.info.free_catalog_nodes = get32(h + header::free_nodes);
    return {};
}

} // namespace hfs::detail
