// The room rules shared by the writer and add_documents.
#ifndef HFS_ROOM_H
#define HFS_ROOM_H

#include "format.h"
#include "hfs.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace hfs::detail {

// Blocks left free for the desktop file that the Finder adds when it first
// mounts the disk: 8 KiB.
constexpr std::uint32_t desktop_reserve_blocks = 16;

const format::geometry& geometry_of(disk_size size);
std::uint32_t blocks_for(std::uint64_t bytes);
std::uint32_t blocks_for(std::uint64_t bytes, std::uint32_t block_size);

// The most nodes a catalog has: those that its header node's map covers.
constexpr std::uint32_t max_catalog_nodes = format::header::map_bytes * 8;

// Checks each name and that no two collide; order receives the indices of
// names sorted by the catalog's order.
error check_documents(const std::vector<std::string_view>& names, std::vector<std::size_t>& order);

// A leaf record of a catalog, in key order: its bytes, and the document it
// is for, or no_document for one that is there whatever the documents.
struct catalog_entry {
    std::size_t bytes = 0;
    std::size_t document = no_document;
};

// The nodes a catalog over records of these sizes needs: the tree's, the
// header, and the reserve of unused nodes.
std::uint32_t catalog_nodes_needed(const std::vector<std::size_t>& record_sizes);

// How a catalog of nodes nodes takes more: grow(needed, blocks) gives the
// blocks it must take to hold needed nodes in all (0 where it holds them
// already), or why it cannot.
struct catalog_room {
    std::uint32_t nodes = 0;
    std::function<catalog_limit(std::uint32_t needed, std::uint32_t& blocks)> grow;
};

// Whether documents of document_blocks fit in free_blocks, with reserve
// blocks left over and the blocks that the catalog takes to grow for them,
// and the catalog holds a tree over records with its reserve of unused
// nodes. The error's document is the first that does not fit after those
// before it.
error check_fit(std::uint32_t free_blocks, std::uint32_t reserve, std::uint32_t block_size,
                const catalog_room& catalog, const std::vector<catalog_entry>& records,
                const std::vector<std::uint64_t>& document_blocks, volume_kind where);

} // namespace hfs::detail

#endif
