/*
 * Checks a B-tree file's structure without looking at the keys in its records. read_map has to run
 * first, because tree_walk relies on the in_map and map_nodes it fills. A caller then walks down
 * from the root, calling enter for a node and node_records for the spans of its records, while
 * enter files node numbers by height. check_levels comes last and compares those lists with the
 * stored links and counts.
 */
#include "btree.h"

#include "errors.h"

namespace hfs::detail {

using namespace format;
using check = volume_check;

error node_records(const tree_file& tree, const unsigned char* n, std::uint32_t number,
                   std::vector<span>& spans) {
    auto at_node = [&](check c) { return damaged(tree.node_part, c).node(number); };
    const std::size_t count = get16(n + node::records);
    if (count == 0)
        return at_node(check::no_records);
    // Without this bound, the unsigned subtraction for table could wrap on a large count and the
    // loop would read slots outside the node.
    if (node::descriptor_bytes + 2 * (count + 1) > node::bytes)
        return at_node(check::too_many_records).found(count);
    const std::size_t table = node::bytes - 2 * (count + 1);
    spans.clear();
    std::size_t previous = 0;
    // Runs one slot past the last record, because that extra offset marks where the last record
    // ends. Offsets 14, 30 and 50 for two records give the spans {14, 16} and {30, 20}.
    for (std::size_t i = 0; i <= count; ++i) {
        const std::size_t at = get16(n + node::offset_slot(i));
        if (i == 0 && at != node::descriptor_bytes)
            return at_node(check::first_record);
        // Offsets rise strictly, so no span is empty and the subtraction below can't wrap. An
        // offset equal to table passes: the last record may end where the offsets begin.
        if (at % 2 != 0 || at > table || (i > 0 && at <= previous))
            return at_node(check::record_offset).found(at);
        if (i > 0)
            spans.push_back({previous, at - previous});
        previous = at;
    }
    return {};
}

tree_walk::tree_walk(const volume& v, const tree_file& tree)
    : v_(v), tree_(tree), visited_(tree.nodes, false) {
    visited_[0] = true; // the header node
    for (std::uint32_t m : tree.map_nodes)
        visited_[m] = true;
}

error tree_walk::enter(std::uint32_t number, std::uint32_t height, const unsigned char*& n) {
    if (number == 0 || number >= tree_.nodes)
        return damaged(tree_.tree, check::link_outside).node(number).wanted(tree_.nodes);
    // Refusing a second visit ends a walk whose links form a cycle, and also catches a node with
    // two parents.
    if (visited_[number])
        return damaged(tree_.tree, check::tree_loops).node(number);
    visited_[number] = true;
    if (!tree_.in_map[number])
        return damaged(tree_.node_part, check::node_free_in_map).node(number);
    n = node_bytes(v_, tree_, number);
    const bool leaf = height == 1;
    if (n[node::kind] != (leaf ? node::leaf : node::index) || n[node::height] != height)
        return damaged(tree_.node_part, check::node_kind)
            .node(number)
            .found(n[node::kind])
            .height(n[node::height])
            .wanted(height);
    // Heights index levels_ directly, so slot 0 stays empty. The lists run left to right only if
    // the caller enters nodes in record order.
    if (levels_.size() <= height)
        levels_.resize(height + 1);
    levels_[height].push_back(number);
    return {};
}

// Needs a finished walk from a root at height depth, with depth at least 1, so that levels 1 to
// depth exist and aren't empty.
error tree_walk::check_levels(std::uint32_t depth, std::size_t leaf_records) const {
    const unsigned char* h = node_bytes(v_, tree_, 0);
    for (std::uint32_t height = 1; height <= depth; ++height) {
        const auto& level = levels_[height];
        for (std::size_t i = 0; i < level.size(); ++i) {
            const unsigned char* n = node_bytes(v_, tree_, level[i]);
            // The expected neighbours come from the walk, with 0 at either end: in a level of
            // nodes 4, 5 and 9, node 5 must link forward to 9 and back to 4.
            const std::uint32_t forward = i + 1 < level.size() ? level[i + 1] : 0;
            const std::uint32_t backward = i > 0 ? level[i - 1] : 0;
            if (get32(n + node::forward) != forward || get32(n + node::backward) != backward)
                return damaged(tree_.node_part, check::sibling_link).node(level[i]).height(height);
        }
    }
    if (levels_[depth].size() != 1)
        return damaged(tree_.tree, check::root_not_alone);
    if (get32(h + header::first_leaf) != levels_[1].front() ||
        get32(h + header::last_leaf) != levels_[1].back())
        return damaged(tree_.tree, check::leaf_ends);
    if (get32(h + header::leaf_records) != leaf_records)
        return damaged(tree_.tree, check::leaf_records)
            .found(get32(h + header::leaf_records))
            .wanted(leaf_records);
    return {};
}

error read_map(const volume& v, tree_file& tree) {
    tree.in_map.assign(tree.nodes, false);
    tree.map_nodes.clear();
    std::vector<bool> in_chain(tree.nodes, false);
    in_chain[0] = true;
    // Each map record's bits, from the node it lies in: the header's, then
    // each map node's, which holds one record filling the node.
    const unsigned char* bits = node_bytes(v, tree, 0) + header::map_record;
    std::size_t bytes = header::map_bytes;
    std::uint32_t covered = 0; // nodes whose bits are read
    std::uint32_t next = get32(node_bytes(v, tree, 0) + node::forward);
    for (;;) {
        // covered carries on across records while i restarts with each. The highest bit comes
        // first: node 10 is byte 1, mask 0x20, of the header's record. Bits past the last node are
        // ignored.
        for (std::uint32_t i = 0; i < bytes * 8 && covered < tree.nodes; ++i, ++covered)
            tree.in_map[covered] = (bits[i / 8] & (0x80u >> (i % 8))) != 0;
        if (next == 0)
            break;
        if (next >= tree.nodes)
            return damaged(tree.tree, check::link_outside).node(next).wanted(tree.nodes);
        if (in_chain[next])
            return damaged(tree.tree, check::map_loops).node(next);
        in_chain[next] = true;
        const unsigned char* m = node_bytes(v, tree, next);
        const std::size_t end = get16(m + node::offset_slot(1));
        if (m[node::kind] != node::map || get16(m + node::records) != 1 ||
            get16(m + node::offset_slot(0)) != node::descriptor_bytes ||
            end <= node::descriptor_bytes ||
            end > node::descriptor_bytes + node::map_node_record_most)
            return damaged(tree.tree, check::not_map_node).node(next).found(m[node::kind]);
        tree.map_nodes.push_back(next);
        bits = m + node::descriptor_bytes;
        bytes = end - node::descriptor_bytes;
        next = get32(m + node::forward);
    }
    if (covered < tree.nodes)
        return damaged(tree.tree, check::map_short).found(covered).wanted(tree.nodes);
    if (!tree.in_map[0])
        return damaged(tree.tree, check::header_free_in_map);
    std::uint32_t clear = 0;
    for (std::uint32_t i = 0; i < tree.nodes; ++i)
        clear += tree.in_map[i] ? 0 : 1;
    // Waits for the whole chain, since a map node's own bit may lie in a later record.
    for (std::uint32_t m : tree.map_nodes)
        if (!tree.in_map[m])
            return damaged(tree.node_part, check::node_free_in_map).node(m);
    const unsigned char* h = node_bytes(v, tree, 0);
    if (get32(h + header::free_nodes) != clear)
        return damaged(tree.tree, check::free_nodes)
            .found(get32(h + header::free_nodes))
            .wanted(clear);
    return {};
}

} // namespace hfs::detail
