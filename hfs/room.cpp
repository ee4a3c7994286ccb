// The room rules shared by the writer and add_documents: the documents'
// names, and whether their blocks and catalog records fit.
#include "room.h"

#include "catalog.h"
#include "errors.h"

#include <algorithm>
#include <numeric>

namespace hfs::detail {

using namespace format;

const geometry& geometry_of(disk_size size) {
    return size == disk_size::k800 ? floppy_800k : floppy_1440k;
}

std::uint32_t blocks_for(std::uint64_t bytes) {
    return static_cast<std::uint32_t>((bytes + block_bytes - 1) / block_bytes);
}

error check_documents(const std::vector<std::string_view>& names, std::vector<std::size_t>& order) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (error e = check_name(names[i])) {
            e.document = i;
            return e;
        }
    }
    order.resize(names.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return compare_names(names[a], names[b]) < 0;
    });
    for (std::size_t i = 1; i < order.size(); ++i) {
        if (compare_names(names[order[i - 1]], names[order[i]]) == 0) {
            // The sort is stable, so the earlier document comes first.
            error e;
            e.code = fault::duplicate_name;
            e.other = order[i - 1];
            e.document = order[i];
            return e;
        }
    }
    return {};
}

namespace {

// Whether the catalog's records with documents 0 to last (every one where
// last is no_document) fit in catalog_nodes with the reserve.
bool catalog_fits(const std::vector<catalog_entry>& records, std::uint32_t catalog_nodes,
                  std::size_t last, tree_plan& plan) {
    std::vector<std::size_t> sizes;
    for (const catalog_entry& r : records)
        if (r.document == no_document || last == no_document || r.document <= last)
            sizes.push_back(r.bytes);
    plan = plan_tree(sizes);
    return plan.nodes + 1 + reserved_nodes(plan.depth) <= catalog_nodes;
}

} // namespace

error check_fit(std::uint32_t free_blocks, std::uint32_t catalog_nodes,
                const std::vector<catalog_entry>& records,
                const std::vector<std::uint64_t>& document_blocks, volume_kind where) {
    const std::uint64_t room =
        free_blocks > desktop_reserve_blocks ? free_blocks - desktop_reserve_blocks : 0;
    // The first document whose blocks, with those before it, take more
    // than the room.
    std::uint64_t data_blocks = 0;
    std::size_t first = no_document;
    for (std::size_t i = 0; i < document_blocks.size(); ++i) {
        data_blocks += document_blocks[i];
        if (data_blocks > room && first == no_document)
            first = i;
    }
    tree_plan plan;
    const bool catalog_fit = catalog_fits(records, catalog_nodes, no_document, plan);
    // A record more never makes a tree smaller, so the documents before the
    // first that the catalog cannot take fit in it, and all after it do not.
    if (!catalog_fit) {
        tree_plan some;
        for (std::size_t i = 0; i < document_blocks.size() && i < first; ++i) {
            if (!catalog_fits(records, catalog_nodes, i, some)) {
                first = i;
                break;
            }
        }
    }
    if (data_blocks > room) {
        error e = room_error(room_fault::blocks, where, first);
        e.found = data_blocks * block_bytes;
        e.wanted = room * block_bytes;
        e.missing = e.found - e.wanted;
        return e;
    }
    if (!catalog_fit) {
        error e = room_error(room_fault::catalog, where, first);
        e.found = plan.nodes;
        e.wanted = catalog_nodes - 1 - std::min(catalog_nodes - 1, reserved_nodes(plan.depth));
        return e;
    }
    return {};
}

} // namespace hfs::detail
