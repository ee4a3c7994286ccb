// The room rules shared by the writer and add_documents.
#ifndef HFS_ROOM_H
#define HFS_ROOM_H

#include "format.h"
#include "hfs.h"

#include <string>
#include <string_view>
#include <vector>

namespace hfs::detail {

// Blocks left free for the desktop file that the Finder adds when it first
// mounts the disk: 8 KiB.
constexpr std::uint32_t desktop_reserve_blocks = 16;

const format::geometry& geometry_of(disk_size size);
std::uint32_t blocks_for(std::uint64_t bytes);

// Checks each name and that no two collide; order receives the indices of
// names sorted by the catalog's order.
error check_documents(const std::vector<std::string_view>& names, std::vector<std::size_t>& order);

// A leaf record of a catalog, in key order: its bytes, and the document it
// is for, or no_document for one that is there whatever the documents.
struct catalog_entry {
    std::size_t bytes = 0;
    std::size_t document = no_document;
};

// Whether documents of document_blocks fit in free_blocks with the
// desktop's reserve, and a tree over records in a catalog of catalog_nodes
// nodes with its reserve of unused nodes. The error's document is the first
// that does not fit after those before it.
error check_fit(std::uint32_t free_blocks, std::uint32_t catalog_nodes,
                const std::vector<catalog_entry>& records,
                const std::vector<std::uint64_t>& document_blocks, volume_kind where);

} // namespace hfs::detail

#endif
