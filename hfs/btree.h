// What the reader checks alike in both B-trees, the extents overflow file's
// and the catalog's: a node's table of records, a node reached by a link,
// the levels' sibling links and the header's counts, and the map of nodes in
// use, in the header node and in the map nodes chained from it.
#ifndef HFS_BTREE_H
#define HFS_BTREE_H

#include "volume.h"

#include <cstdint>
#include <vector>

namespace hfs::detail {

// The deepest tree accepted, as the system's own B-tree code bounds it.
constexpr std::uint32_t max_tree_depth = 16;

// A record's place in its node: offset and length.
struct span {
    std::size_t at = 0;
    std::size_t bytes = 0;
};

// A node's bytes in the image; number must be below tree.nodes.
inline const unsigned char* node_bytes(const volume& v, const tree_file& tree,
                                       std::uint32_t number) {
    return v.image + tree.node_offset[number];
}

// A node's records from its table of offsets, each inside the node and in
// order; faults name the tree's node structure and the node.
error node_records(const tree_file& tree, const unsigned char* n, std::uint32_t number,
                   std::vector<span>& spans);

// The nodes of a walk from the root: each reached once, inside the file, in
// the map, and of the kind and height its place needs.
class tree_walk {
  public:
    explicit tree_walk(const volume& v, const tree_file& tree);
    // Enters node number at height; n receives its bytes.
    error enter(std::uint32_t number, std::uint32_t height, const unsigned char*& n);
    // Each level's nodes linked left to right, the root alone at the top,
    // and the header's ends and count of the leaves' records.
    error check_levels(std::uint32_t depth, std::size_t leaf_records) const;

  private:
    const volume& v_;
    const tree_file& tree_;
    std::vector<bool> visited_;
    std::vector<std::vector<std::uint32_t>> levels_; // each level's nodes, left to right
};

// The header node's map record and the map nodes chained from the header's
// forward link: fills tree.in_map for every node of the file and checks the
// header's count of free nodes against it.
error read_map(const volume& v, tree_file& tree);

} // namespace hfs::detail

#endif
