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
    return blocks_for(bytes, block_bytes);
}

std::uint32_t blocks_for(std::uint64_t bytes, std::uint32_t block_size) {
    return static_cast<std::uint32_t>((bytes + block_size - 1) / block_size);
}

std::uint32_t catalog_nodes_needed(const std::vector<std::size_t>& record_sizes) {
    const tree_plan plan = plan_tree(record_sizes);
    return plan.nodes + 1 + reserved_nodes(plan.depth);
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

// The sizes of the catalog's records with documents 0 to last (every one
// where last is no_document).
std::vector<std::size_t> sizes_with(const std::vector<catalog_entry>& records, std::size_t last) {
    std::vector<std::size_t> sizes;
    for (const catalog_entry& r : records)
        if (r.document == no_document || last == no_document || r.document <= last)
            sizes.push_back(r.bytes);
    return sizes;
}

} // namespace

error check_fit(std::uint32_t free_blocks, std::uint32_t reserve, std::uint32_t block_size,
                const catalog_room& catalog, const std::vector<catalog_entry>& records,
                const std::vector<std::uint64_t>& document_blocks, volume_kind where) {
    const std::uint64_t avail = free_blocks > reserve ? free_blocks - reserve : 0;
    std::uint64_t data_blocks = 0;
    for (const std::uint64_t b : document_blocks)
        data_blocks += b;
    const std::vector<std::size_t> all = sizes_with(records, no_document);
    const tree_plan plan = plan_tree(all);
    const std::uint32_t needed = plan.nodes + 1 + reserved_nodes(plan.depth);
    std::uint32_t growth = 0;
    const catalog_limit limit = catalog.grow(needed, growth);
    const std::uint64_t room = limit == catalog_limit::none && growth < avail ? avail - growth
                               : limit == catalog_limit::none                 ? 0
                                                                              : avail;
    if (data_blocks <= room && limit == catalog_limit::none)
        return {};

    // The first document that does not fit after those before it, on
    // either count: a document more never makes the tree smaller. The
    // error names the count that this document breaks, so that a caller
    // who leaves it and those after it out meets no other.
    std::size_t first = no_document;
    bool catalog_first = false;
    std::uint64_t blocks_so_far = 0;
    for (std::size_t i = 0; i < document_blocks.size(); ++i) {
        blocks_so_far += document_blocks[i];
        std::uint32_t some = 0;
        const catalog_limit l = catalog.grow(catalog_nodes_needed(sizes_with(records, i)), some);
        if (l != catalog_limit::none || blocks_so_far + some > avail) {
            first = i;
            catalog_first = l != catalog_limit::none;
            break;
        }
    }
    if (data_blocks > room && !catalog_first) {
        error e = room_error(room_fault::blocks, where, first);
        e.found = data_blocks * block_size;
        e.wanted = room * block_size;
        e.missing = e.found - e.wanted;
        e.kept = std::uint64_t{std::min(free_blocks, reserve)} * block_size;
        return e;
    }
    error e = room_error(room_fault::catalog, where, first);
    e.catalog_limit = limit;
    e.found = plan.nodes;
    const std::uint32_t most = limit == catalog_limit::map ? max_catalog_nodes : catalog.nodes;
    e.wanted = most - 1 - std::min(most - 1, reserved_nodes(plan.depth));
    return e;
}

} // namespace hfs::detail
