// The catalog's B-tree, built bottom-up from leaf records in key order.
// Shared by the writer and by add_documents.
#ifndef HFS_CATALOG_H
#define HFS_CATALOG_H

#include "records.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hfs::detail {

// The shape of a B-tree over leaf records of these sizes, in order.
struct tree_plan {
    std::uint32_t nodes = 0; // leaves and index nodes, the header not counted
    int depth = 0;
};
tree_plan plan_tree(const std::vector<std::size_t>& record_sizes);

// The unused nodes a new catalog keeps, so that the Finder can add its
// desktop file and folders: one insertion may split a node at every level
// and add a root.
std::uint32_t reserved_nodes(int depth);

// The map nodes that a B-tree file of total_nodes nodes needs beside the
// header's map record, which covers 2048 nodes.
std::uint32_t map_nodes_for(std::uint32_t total_nodes);

// Writes a whole catalog B-tree file of total_nodes nodes (zero-filled by
// the caller) from records sorted by key: the header node, its map nodes
// where the header's map cannot cover the file, then the leaves and index
// nodes, packed full from the left. plan_tree(...).nodes + 1 +
// map_nodes_for(total_nodes) must not exceed total_nodes.
void write_catalog(const std::vector<record_bytes>& records, std::uint32_t total_nodes,
                   unsigned char* file);

// Writes an empty B-tree file: only the header node, with maximum key
// length max_key.
void write_empty_tree(std::uint32_t total_nodes, std::uint16_t max_key, unsigned char* file);

} // namespace hfs::detail

#endif
