// Adding documents to a volume that the reader accepts: their names
// against each other and the root folder's, the room on the disk, each in
// the first free run of blocks that holds it, and the catalog laid out anew
// with every old record as it was.
#include "catalog.h"
#include "errors.h"
#include "format.h"
#include "hfs.h"
#include "room.h"
#include "volume.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace hfs {

using namespace format;
using check = volume_check;
using part = structure;
using detail::unsupported;

namespace {

// The first of the documents of these blocks that finds no free run of
// blocks that holds it after those before it are placed, each in the first
// run that holds it; start receives where each goes.
std::size_t place_documents(std::vector<bool> used, const std::vector<std::uint64_t>& need,
                            std::vector<std::uint16_t>& start, std::uint32_t& hint) {
    start.assign(need.size(), 0);
    for (std::size_t i = 0; i < need.size(); ++i) {
        if (need[i] == 0)
            continue;
        std::uint32_t run = 0, b = 0;
        for (; b < used.size() && run < need[i]; ++b)
            run = used[b] ? 0 : run + 1;
        if (run < need[i])
            return i;
        start[i] = static_cast<std::uint16_t>(b - need[i]);
        for (std::uint32_t k = start[i]; k < b; ++k)
            used[k] = true;
        hint = b;
    }
    return no_document;
}

// The volume's catalog with the documents' file records among its own, in
// key order, the root's count and date brought up to date.
std::vector<detail::record_bytes> new_catalog(const detail::volume& v,
                                              const std::vector<document>& documents,
                                              const std::vector<std::uint16_t>& first_block,
                                              std::uint32_t date) {
    const std::uint32_t count = static_cast<std::uint32_t>(documents.size());
    std::vector<detail::record_bytes> records;
    for (const auto& r : v.records)
        records.push_back(r.bytes);
    auto* root = reinterpret_cast<unsigned char*>(records[v.root_record].data()) +
                 v.records[v.root_record].data;
    detail::update_folder(
        root, static_cast<std::uint16_t>(detail::unpack_folder(root).valence + count), date);
    for (std::size_t i = 0; i < documents.size(); ++i) {
        const document& d = documents[i];
        records.push_back(detail::file_record(
            d.name, v.info.next_id + static_cast<std::uint32_t>(i), d.type, d.creator,
            first_block[i], static_cast<std::uint32_t>(d.data.size()), date));
    }
    std::stable_sort(records.begin(), records.end(), [](const auto& a, const auto& b) {
        return detail::compare_keys(detail::record_parent(a), detail::record_name(a),
                                    detail::record_parent(b), detail::record_name(b)) < 0;
    });
    return records;
}

// The names of documents: each good, no two alike, and none alike to an item
// in the root folder.
error check_new_names(const detail::volume& v, const std::vector<document>& documents) {
    std::vector<std::string_view> names;
    for (const auto& d : documents) {
        if (d.type.size() != 4 || d.creator.size() != 4)
            return detail::type_creator_error(names.size());
        names.push_back(d.name);
    }
    std::vector<std::size_t> order;
    if (error e = detail::check_documents(names, order))
        return e;
    for (const auto& r : v.records) {
        if (r.key.parent != id::root || r.key.name.empty())
            continue;
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (compare_names(names[i], r.key.name) == 0) {
                error e;
                e.code = fault::duplicate_name;
                e.document = i;
                e.volume = volume_kind::disk;
                return e;
            }
        }
    }
    return {};
}

// The catalog's records with the documents' among them, in key order.
std::vector<detail::catalog_entry> catalog_entries(const detail::volume& v,
                                                   const std::vector<document>& documents) {
    std::vector<detail::catalog_entry> records;
    for (const auto& r : v.records)
        records.push_back({r.bytes.size(), no_document});
    for (std::size_t i = 0; i < documents.size(); ++i)
        records.push_back({detail::file_record_size(documents[i].name.size()), i});
    std::vector<std::pair<std::uint32_t, std::string_view>> keys;
    for (const auto& r : v.records)
        keys.emplace_back(r.key.parent, r.key.name);
    for (const auto& d : documents)
        keys.emplace_back(id::root, d.name);
    std::vector<std::size_t> order(records.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return detail::compare_keys(keys[a].first, keys[a].second, keys[b].first, keys[b].second) <
               0;
    });
    std::vector<detail::catalog_entry> sorted;
    for (std::size_t i : order)
        sorted.push_back(records[i]);
    return sorted;
}

// Whether the documents fit on the volume: catalog IDs, blocks, catalog
// nodes and a free run for each. The first of these that the documents
// together run out of is the fault, and its document the first that does
// not fit after those before it on any count.
error check_add_room(const detail::volume& v, const std::vector<document>& documents,
                     std::vector<std::uint16_t>& start, std::uint32_t& hint) {
    const unsigned char* m = v.mdb();
    // IDs are 32 bits and never reused: a volume whose next ID is near the
    // top has no ID for a new file, rather than one that wraps to a reserved
    // ID.
    const std::uint32_t next_id = v.info.next_id;
    const std::uint64_t ids_left = 0xFFFFFFFFu - next_id;
    error refusal; // none yet
    std::size_t first = no_document;
    if (documents.size() > ids_left) {
        refusal = detail::room_error(room_fault::ids, volume_kind::disk, no_document);
        refusal.found = documents.size();
        refusal.wanted = next_id;
        first = static_cast<std::size_t>(ids_left);
    }
    const std::vector<detail::catalog_entry> sorted = catalog_entries(v, documents);
    std::vector<std::uint64_t> need;
    for (const auto& d : documents)
        need.push_back(detail::blocks_for(d.data.size()));
    error fit = detail::check_fit(get16(m + mdb::free_blocks), v.catalog.nodes, sorted, need,
                                  volume_kind::disk);
    first = std::min(first, fit.document);
    if (!refusal)
        refusal = fit;
    std::vector<bool> used(v.blocks);
    for (std::uint32_t b = 0; b < v.blocks; ++b)
        used[b] = v.block_in_use(b);
    const std::size_t no_run = place_documents(std::move(used), need, start, hint);
    first = std::min(first, no_run);
    if (!refusal && no_run != no_document) {
        refusal = detail::room_error(room_fault::run, volume_kind::disk, no_run);
        refusal.found = need[no_run];
    }
    if (refusal)
        refusal.document = first;
    return refusal;
}

error add(unsigned char* image, std::size_t size, const std::vector<document>& documents,
          std::uint32_t date) {
    detail::volume v;
    if (error e = detail::read_whole(image, size, v))
        return e;
    const unsigned char* m = v.mdb();
    if ((get16(m + mdb::attributes) & (mdb::software_lock | 0x0080)) != 0)
        return unsupported(part::mdb, check::locked);
    if (v.block_size != block_bytes)
        return unsupported(part::mdb, check::block_bytes);
    if (error e = check_new_names(v, documents))
        return e;
    std::vector<std::uint16_t> first_block;
    std::uint32_t hint = get16(m + mdb::allocation_hint);
    if (error e = check_add_room(v, documents, first_block, hint))
        return e;

    // Everything that can refuse has run: from here on the volume is changed
    // in place, and only the blocks that change are written.
    const std::vector<detail::record_bytes> records = new_catalog(v, documents, first_block, date);
    std::vector<unsigned char> tree(std::size_t{v.catalog.nodes} * node::bytes, 0);
    detail::write_catalog(records, v.catalog.nodes, tree.data());

    unsigned char* bitmap = image + v.bitmap_offset;
    std::uint32_t free_blocks = get16(m + mdb::free_blocks);
    for (std::size_t i = 0; i < documents.size(); ++i) {
        const std::uint32_t need = detail::blocks_for(documents[i].data.size());
        for (std::uint32_t k = first_block[i]; k < first_block[i] + need; ++k)
            bitmap[k / 8] |= static_cast<unsigned char>(0x80u >> (k % 8));
        if (need > 0) {
            unsigned char* at =
                image + v.first_block_offset + std::size_t{first_block[i]} * v.block_size;
            std::memcpy(at, documents[i].data.data(), documents[i].data.size());
            std::memset(at + documents[i].data.size(), 0,
                        std::size_t{need} * v.block_size - documents[i].data.size());
        }
        free_blocks -= need;
    }
    for (std::uint32_t n = 0; n < v.catalog.nodes; ++n)
        std::memcpy(image + v.catalog.node_offset[n], tree.data() + std::size_t{n} * node::bytes,
                    node::bytes);

    const std::uint32_t count = static_cast<std::uint32_t>(documents.size());
    unsigned char* om = image + mdb_offset;
    put32(om + mdb::modified, date);
    put16(om + mdb::root_files, get16(om + mdb::root_files) + count);
    put32(om + mdb::file_count, get32(om + mdb::file_count) + count);
    put32(om + mdb::next_id, v.info.next_id + count);
    put16(om + mdb::free_blocks, free_blocks);
    put16(om + mdb::allocation_hint, hint < v.blocks ? hint : 0);
    put32(om + mdb::write_count, get32(om + mdb::write_count) + 1);
    return {};
}

} // namespace

error add_documents(unsigned char* volume, std::size_t size, const std::vector<document>& documents,
                    std::uint32_t date) {
    return detail::finish(add(volume, size, documents, date));
}

error add_documents(std::vector<unsigned char>& image, const std::vector<document>& documents,
                    std::uint32_t date) {
    return add_documents(image.data(), image.size(), documents, date);
}

} // namespace hfs
