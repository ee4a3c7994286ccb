// The catalog's records and its B-tree, built bottom-up from records in key
// order. Shared by the writer and by add_documents.
#ifndef HFS_CATALOG_H
#define HFS_CATALOG_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hfs::detail {

// A leaf record's bytes: the key, its pad byte, then the data record.
using record_bytes = std::string;

record_bytes folder_record(std::uint32_t parent, std::string_view name, std::uint32_t id,
                           std::uint16_t valence, std::uint32_t date);
record_bytes folder_thread_record(std::uint32_t id, std::uint32_t parent, std::string_view name);
record_bytes file_record(std::string_view name, std::uint32_t id, std::string_view type,
                         std::string_view creator, std::uint16_t first_block, std::uint32_t bytes,
                         std::uint32_t date);

// The bytes a leaf record takes for a name of this many bytes.
std::size_t file_record_size(std::size_t name_bytes);
std::size_t folder_record_size(std::size_t name_bytes);
std::size_t thread_record_size();

// Orders two keys: parent ID, then name by the catalog's weights.
int compare_keys(std::uint32_t parent_a, std::string_view name_a, std::uint32_t parent_b,
                 std::string_view name_b);
// The parent and the name of a well-formed record's key.
std::uint32_t record_parent(const record_bytes& record);
std::string_view record_name(const record_bytes& record);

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

// Writes a whole catalog B-tree file of total_nodes nodes (zero-filled by
// the caller) from records sorted by key: the header node, the leaves and
// index nodes, packed full from the left. plan_tree(...).nodes + 1 must not
// exceed total_nodes.
void write_catalog(const std::vector<record_bytes>& records, std::uint32_t total_nodes,
                   unsigned char* file);

// Writes an empty B-tree file: only the header node, with maximum key
// length max_key.
void write_empty_tree(std::uint32_t total_nodes, std::uint16_t max_key, unsigned char* file);

} // namespace hfs::detail

#endif
