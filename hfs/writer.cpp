// New volumes: the layout that hformat gives an empty floppy, with the
// documents' data from the first block after the two B-tree files. A
// 400 KiB disk is MFS, made by mfs_writer.cpp.
#include "catalog.h"
#include "errors.h"
#include "format.h"
#include "hfs.h"
#include "mfs_volume.h"
#include "room.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace hfs {

using namespace format;

namespace detail {

namespace {

// The new catalog's records in key order: the root folder, its thread, then
// the documents sorted by name.
std::vector<catalog_entry> new_records(std::string_view label,
                                       const std::vector<std::string_view>& names,
                                       const std::vector<std::size_t>& order) {
    std::vector<catalog_entry> records{{folder_record_size(label.size()), no_document},
                                       {thread_record_size(), no_document}};
    for (std::size_t i : order)
        records.push_back({file_record_size(names[i].size()), i});
    return records;
}

// A new catalog starts at block C, one clump of C blocks, and grows in place
// by whole clumps where the documents' names need more nodes; the
// documents' data follows it.
catalog_room new_catalog_room(const geometry& g) {
    catalog_room room;
    room.nodes = g.btree_blocks;
    room.grow = [c = std::uint32_t{g.btree_blocks}](std::uint32_t needed, std::uint32_t& blocks) {
        blocks = 0;
        if (needed > max_catalog_nodes)
            return catalog_limit::map;
        if (needed > c)
            blocks = (needed + c - 1) / c * c - c;
        return catalog_limit::none;
    };
    return room;
}

// The blocks of a new catalog for these records.
std::uint32_t new_catalog_blocks(const geometry& g, const std::vector<record_bytes>& records) {
    std::vector<std::size_t> sizes;
    for (const auto& r : records)
        sizes.push_back(r.size());
    std::uint32_t growth = 0;
    new_catalog_room(g).grow(catalog_nodes_needed(sizes), growth);
    return g.btree_blocks + growth;
}

error plan_new(disk_size size, std::string_view label, const std::vector<std::string_view>& names,
               const std::vector<std::uint64_t>& blocks, std::vector<std::size_t>& order) {
    if (error e = check_label(label))
        return e;
    if (error e = check_documents(names, order))
        return e;
    const geometry& g = geometry_of(size);
    const std::uint32_t free_blocks = g.blocks - 2u * g.btree_blocks;
    return check_fit(free_blocks, desktop_reserve_blocks, block_bytes, new_catalog_room(g),
                     new_records(label, names, order), blocks,
                     size == disk_size::k800 ? volume_kind::new_800k : volume_kind::new_1440k);
}

} // namespace
} // namespace detail

std::size_t image_bytes(disk_size size) {
    if (size == disk_size::k400)
        return std::size_t{mfs::k400::sectors} * sector_bytes;
    return static_cast<std::size_t>(detail::geometry_of(size).sectors) * sector_bytes;
}

error check_room(disk_size size, std::string_view label,
                 const std::vector<document_size>& documents) {
    if (size == disk_size::k400)
        return detail::finish(detail::check_mfs_room(label, documents));
    std::vector<std::string_view> names;
    std::vector<std::uint64_t> blocks;
    for (const auto& d : documents) {
        names.push_back(d.name);
        blocks.push_back(std::uint64_t{detail::blocks_for(d.bytes)} +
                         detail::blocks_for(d.resource_bytes));
    }
    std::vector<std::size_t> order;
    return detail::finish(detail::plan_new(size, label, names, blocks, order));
}

namespace {

// The MDB of a new volume whose files take blocks 0 to used_blocks - 1.
void write_mdb(const geometry& g, std::string_view label, std::uint32_t count,
               std::uint32_t catalog_blocks, std::uint32_t used_blocks, std::uint32_t date,
               unsigned char* m) {
    const std::uint32_t btree_bytes = g.btree_blocks * block_bytes;
    put16(m + mdb::signature, mdb::hfs_signature);
    put32(m + mdb::created, date);
    put32(m + mdb::modified, date);
    put16(m + mdb::attributes, mdb::unmounted_cleanly);
    put16(m + mdb::root_files, count);
    put16(m + mdb::bitmap_start, bitmap_sector);
    put16(m + mdb::allocation_hint, used_blocks);
    put16(m + mdb::blocks, g.blocks);
    put32(m + mdb::block_size, block_bytes);
    put32(m + mdb::clump_size, file_clump_bytes);
    put16(m + mdb::first_block, first_block_sector);
    put32(m + mdb::next_id, id::first_user + count);
    put16(m + mdb::free_blocks, g.blocks - used_blocks);
    m[mdb::label] = static_cast<unsigned char>(label.size());
    std::memcpy(m + mdb::label + 1, label.data(), label.size());
    put32(m + mdb::extents_clump, btree_bytes);
    put32(m + mdb::catalog_clump, btree_bytes);
    put32(m + mdb::file_count, count);
    put32(m + mdb::extents_bytes, btree_bytes);
    detail::pack_extents(m + mdb::extents_extents, {{{0, g.btree_blocks}}});
    put32(m + mdb::catalog_bytes, catalog_blocks * block_bytes);
    detail::pack_extents(m + mdb::catalog_extents, {{{g.btree_blocks, catalog_blocks}}});
}

} // namespace

error make_volume(disk_size size, std::string_view label, const std::vector<document>& documents,
                  std::uint32_t date, std::vector<unsigned char>& image) {
    image.clear();
    if (size == disk_size::k400)
        return detail::finish(detail::make_mfs_volume(label, documents, date, image));
    std::vector<std::string_view> names;
    std::vector<std::uint64_t> blocks;
    for (const auto& d : documents) {
        if (d.type.size() != 4 || d.creator.size() != 4)
            return detail::finish(detail::type_creator_error(names.size()));
        names.push_back(d.name);
        blocks.push_back(std::uint64_t{detail::blocks_for(d.data.size())} +
                         detail::blocks_for(d.resource.size()));
    }
    std::vector<std::size_t> order;
    if (error e = detail::plan_new(size, label, names, blocks, order))
        return detail::finish(e);

    const geometry& g = detail::geometry_of(size);
    const std::uint32_t count = static_cast<std::uint32_t>(documents.size());
    std::vector<unsigned char> out(image_bytes(size), 0);
    auto block_at = [&](std::uint32_t block) {
        return out.data() + static_cast<std::size_t>(first_block_sector) * sector_bytes +
               static_cast<std::size_t>(block) * block_bytes;
    };

    // The catalog: the root folder, its thread, then the documents by name;
    // the documents' forks after it, contiguous, each document's data fork
    // then its resource fork, in the order given; IDs from 16.
    std::vector<detail::record_bytes> records{
        detail::folder_record(id::root_parent, label, id::root, static_cast<std::uint16_t>(count),
                              date),
        detail::folder_thread_record(id::root, id::root_parent, label)};
    for (std::size_t i : order)
        records.push_back(detail::document_record(documents[i], 0, {}, {}, block_bytes, date));
    const std::uint32_t catalog_blocks = detail::new_catalog_blocks(g, records);
    std::vector<detail::extent_record> data(documents.size()), resource(documents.size());
    std::uint32_t next_block = g.btree_blocks + catalog_blocks;
    auto put_fork = [&](const std::string& bytes, detail::extent_record& where) {
        const std::uint32_t n = detail::blocks_for(bytes.size());
        if (n == 0)
            return;
        where[0] = {next_block, n};
        std::memcpy(block_at(next_block), bytes.data(), bytes.size());
        next_block += n;
    };
    for (std::size_t i = 0; i < documents.size(); ++i) {
        put_fork(documents[i].data, data[i]);
        put_fork(documents[i].resource, resource[i]);
    }
    for (std::size_t k = 0; k < order.size(); ++k) {
        const std::size_t i = order[k];
        records[2 + k] =
            detail::document_record(documents[i], id::first_user + static_cast<std::uint32_t>(i),
                                    data[i], resource[i], block_bytes, date);
    }
    detail::write_empty_tree(g.btree_blocks, header::extents_max_key, block_at(0));
    detail::write_catalog(records, catalog_blocks, block_at(g.btree_blocks));

    // The bitmap: the B-tree files and the documents, all from block 0.
    unsigned char* bitmap = out.data() + bitmap_sector * sector_bytes;
    for (std::uint32_t b = 0; b < next_block; ++b)
        bitmap[b / 8] |= static_cast<unsigned char>(0x80u >> (b % 8));

    unsigned char* m = out.data() + mdb_offset;
    write_mdb(g, label, count, catalog_blocks, next_block, date, m);
    std::memcpy(out.data() + out.size() - 2 * sector_bytes, m, sector_bytes);

    image.swap(out);
    return {};
}

} // namespace hfs
