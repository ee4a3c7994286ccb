// Adding documents to a volume that the reader accepts: their names
// against each other and the root folder's, the room on the disk, each in
// the fewest free runs of blocks that hold it, the catalog grown where the
// names need more nodes, and laid out anew with every old record as it was.
#include "catalog.h"
#include "errors.h"
#include "format.h"
#include "hfs.h"
#include "mfs_volume.h"
#include "room.h"
#include "volume.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace hfs {

using namespace format;
using check = volume_check;
using part = structure;
using detail::extent;
using detail::extent_record;
using detail::unsupported;

namespace {

// The free runs of blocks, in the order of the disk.
std::vector<extent> free_runs(const std::vector<bool>& used) {
    std::vector<extent> runs;
    for (std::uint32_t b = 0; b < used.size(); ++b) {
        if (used[b])
            continue;
        if (!runs.empty() && runs.back().start + runs.back().count == b)
            ++runs.back().count;
        else
            runs.push_back({b, 1});
    }
    return runs;
}

// Where a document of need blocks goes: the first run that holds it, or
// else the fewest runs that do, up to three: the largest whole, and the
// rest in the first run that holds it. Returns false where three runs
// cannot hold it, with most the blocks that the three largest hold.
bool place(const std::vector<extent>& runs, std::uint32_t need, extent_record& out,
           std::uint64_t& most) {
    out = {};
    for (const extent& r : runs) {
        if (r.count >= need) {
            out[0] = {r.start, need};
            return true;
        }
    }
    std::vector<std::size_t> by_size(runs.size());
    std::iota(by_size.begin(), by_size.end(), std::size_t{0});
    std::stable_sort(by_size.begin(), by_size.end(),
                     [&](std::size_t a, std::size_t b) { return runs[a].count > runs[b].count; });
    most = 0;
    for (std::size_t k = 0; k < by_size.size() && k < 3; ++k)
        most += runs[by_size[k]].count;
    for (std::size_t whole = 1; whole < 3 && whole < by_size.size(); ++whole) {
        std::uint32_t left = need;
        std::vector<extent> parts;
        for (std::size_t k = 0; k < whole; ++k) {
            parts.push_back(runs[by_size[k]]);
            left -= runs[by_size[k]].count;
        }
        for (std::size_t i = 0; i < runs.size(); ++i) {
            const bool taken =
                std::find(by_size.begin(), by_size.begin() + static_cast<std::ptrdiff_t>(whole),
                          i) != by_size.begin() + static_cast<std::ptrdiff_t>(whole);
            if (!taken && runs[i].count >= left) {
                parts.push_back({runs[i].start, left});
                std::sort(parts.begin(), parts.end(),
                          [](const extent& a, const extent& b) { return a.start < b.start; });
                std::copy(parts.begin(), parts.end(), out.begin());
                return true;
            }
        }
    }
    return false;
}

void mark(std::vector<bool>& used, const extent& e) {
    for (std::uint32_t k = 0; k < e.count; ++k)
        used[e.start + k] = true;
}

// The first of the forks of these blocks that three free runs cannot hold
// after those before it are placed; where receives each one's extents and
// hint the block after the last placed, most the blocks of the three
// largest runs for the one that does not fit.
std::size_t place_documents(std::vector<bool> used, const std::vector<std::uint64_t>& need,
                            std::vector<extent_record>& where, std::uint32_t& hint,
                            std::uint64_t& most) {
    where.assign(need.size(), {});
    for (std::size_t i = 0; i < need.size(); ++i) {
        if (need[i] == 0)
            continue;
        if (need[i] > used.size() ||
            !place(free_runs(used), static_cast<std::uint32_t>(need[i]), where[i], most))
            return i;
        for (const extent& e : where[i]) {
            mark(used, e);
            if (e.count > 0)
                hint = e.start + e.count;
        }
    }
    return no_document;
}

// Where a catalog grows: a longer last extent, or a new one.
struct catalog_growth {
    std::uint32_t blocks = 0;
    std::vector<extent> extents; // the catalog's extents after it grows
};

// How the catalog grows to hold needed nodes, in whole clumps where it can:
// its last extent made longer where the blocks after it are free, else a
// new extent in the first free run that holds it, while it has fewer than
// three; else by the blocks it needs alone, the same two ways.
catalog_limit grow_catalog(const detail::volume& v, const std::vector<bool>& used,
                           std::uint32_t clump_blocks, std::uint32_t needed, catalog_growth& out) {
    out = {0, v.catalog.extents};
    // A catalog longer than the header's map covers keeps map nodes too.
    needed += detail::map_nodes_for(v.catalog.nodes);
    if (needed <= v.catalog.nodes)
        return catalog_limit::none;
    if (needed > detail::max_catalog_nodes)
        return catalog_limit::map;
    // A catalog that continues in the extents overflow file has used its
    // three extents in the MDB; it is not grown past them.
    if (v.catalog.extents.size() > 3)
        return catalog_limit::extents;
    const std::uint32_t per_block = v.block_size / node::bytes;
    const std::uint32_t least = (needed - v.catalog.nodes + per_block - 1) / per_block;
    const std::uint32_t whole = (least + clump_blocks - 1) / clump_blocks * clump_blocks;
    const extent last = v.catalog.extents.back();
    std::uint32_t after = 0;
    for (std::uint32_t b = last.start + last.count; b < used.size() && !used[b]; ++b)
        ++after;
    after = std::min(after, 0xFFFFu - last.count);
    const std::vector<extent> runs = free_runs(used);
    for (const std::uint32_t blocks : {whole, least}) {
        if (after >= blocks) {
            out.blocks = blocks;
            out.extents.back().count += blocks;
            return catalog_limit::none;
        }
        if (v.catalog.extents.size() < 3) {
            for (const extent& r : runs) {
                if (r.count >= blocks) {
                    out.blocks = blocks;
                    out.extents.push_back({r.start, blocks});
                    return catalog_limit::none;
                }
            }
        }
    }
    return v.catalog.extents.size() < 3 ? catalog_limit::run : catalog_limit::extents;
}

// Whether the volume has the Finder's desktop file already, so that no
// room need be kept for one: "Desktop" in the root, or the desktop
// database of later systems.
bool has_desktop(const detail::volume& v) {
    for (const file_info& f : v.info.files) {
        if (compare_names(f.name, "Desktop") == 0 && f.type == "FNDR" && f.creator == "ERIK")
            return true;
        if (compare_names(f.name, "Desktop DB") == 0 && f.creator == "DMGR")
            return true;
    }
    return false;
}

// The volume's catalog with the documents' file records among its own, in
// key order, the root's count and date brought up to date.
std::vector<detail::record_bytes> new_catalog(const detail::volume& v,
                                              const std::vector<document>& documents,
                                              const std::vector<extent_record>& where,
                                              std::uint32_t date) {
    const std::uint32_t count = static_cast<std::uint32_t>(documents.size());
    std::vector<detail::record_bytes> records;
    for (const auto& r : v.records)
        records.push_back(r.bytes);
    auto* root = reinterpret_cast<unsigned char*>(records[v.root_record].data()) +
                 v.records[v.root_record].data;
    detail::update_folder(
        root, static_cast<std::uint16_t>(detail::unpack_folder(root).valence + count), date);
    for (std::size_t i = 0; i < documents.size(); ++i)
        records.push_back(
            detail::document_record(documents[i], v.info.next_id + static_cast<std::uint32_t>(i),
                                    where[2 * i], where[2 * i + 1], v.block_size, date));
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

// What adding the documents takes: where each fork goes (document i's data
// fork at 2 i, its resource fork at 2 i + 1), and how the catalog grows.
struct add_plan {
    std::vector<extent_record> where;
    catalog_growth catalog;
    std::uint32_t hint = 0;
};

// Whether the documents fit on the volume: catalog IDs, blocks, catalog
// nodes and free runs for each. The first of these that the documents
// together run out of is the fault, and its document the first that does
// not fit after those before it on any count.
error check_add_room(const detail::volume& v, const std::vector<document>& documents,
                     add_plan& plan) {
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
    std::vector<bool> used(v.blocks);
    for (std::uint32_t b = 0; b < v.blocks; ++b)
        used[b] = v.block_in_use(b);
    // Apple's checker calls an extent that holds the volume's last
    // allocation block invalid, and that block, marked in use, orphaned: so
    // nothing is put there, and it is no room for documents.
    std::uint32_t free_blocks = get16(m + mdb::free_blocks);
    const bool last_free = !used.empty() && !used.back();
    if (last_free) {
        used.back() = true;
        free_blocks -= free_blocks > 0 ? 1 : 0;
    }
    const std::uint32_t clump_blocks =
        std::max<std::uint32_t>(1, detail::blocks_for(get32(m + mdb::catalog_clump), v.block_size));
    detail::catalog_room catalog;
    catalog.nodes = v.catalog.nodes;
    catalog.grow = [&](std::uint32_t needed, std::uint32_t& blocks) {
        catalog_growth g;
        const catalog_limit limit = grow_catalog(v, used, clump_blocks, needed, g);
        blocks = g.blocks;
        return limit;
    };
    const std::vector<detail::catalog_entry> sorted = catalog_entries(v, documents);
    std::vector<std::uint64_t> need, fork_need;
    for (const auto& d : documents) {
        fork_need.push_back(detail::blocks_for(d.data.size(), v.block_size));
        fork_need.push_back(detail::blocks_for(d.resource.size(), v.block_size));
        need.push_back(fork_need[fork_need.size() - 2] + fork_need.back());
    }
    const std::uint32_t reserve = has_desktop(v) ? 0 : detail::desktop_reserve_blocks;
    error fit = detail::check_fit(free_blocks, reserve, v.block_size, catalog, sorted, need,
                                  volume_kind::disk);
    if (fit.room == room_fault::blocks && last_free)
        fit.last_block = v.block_size;
    first = std::min(first, fit.document);
    if (!refusal)
        refusal = fit;
    if (!fit) {
        std::vector<std::size_t> sizes;
        for (const auto& r : sorted)
            sizes.push_back(r.bytes);
        grow_catalog(v, used, clump_blocks, detail::catalog_nodes_needed(sizes), plan.catalog);
        for (const extent& e : plan.catalog.extents)
            mark(used, e);
        std::uint64_t most = 0;
        const std::size_t no_fork =
            place_documents(std::move(used), fork_need, plan.where, plan.hint, most);
        const std::size_t no_run = no_fork == no_document ? no_document : no_fork / 2;
        first = std::min(first, no_run);
        if (!refusal && no_run != no_document) {
            refusal = detail::room_error(room_fault::run, volume_kind::disk, no_run);
            refusal.found = fork_need[no_fork];
            refusal.wanted = most;
        }
    }
    if (refusal)
        refusal.document = first;
    return refusal;
}

// The byte offset of each node of a B-tree file in these extents.
std::vector<std::size_t> node_offsets(const detail::volume& v, const std::vector<extent>& extents) {
    std::vector<std::size_t> out;
    for (const extent& e : extents)
        for (std::uint64_t at = 0; at < std::uint64_t{e.count} * v.block_size; at += node::bytes)
            out.push_back(v.first_block_offset + std::size_t{e.start} * v.block_size +
                          static_cast<std::size_t>(at));
    return out;
}

error add(unsigned char* image, std::size_t size, const std::vector<document>& documents,
          std::uint32_t date) {
    detail::volume v;
    if (error e = detail::read_whole(image, size, v))
        return e;
    const unsigned char* m = v.mdb();
    if ((get16(m + mdb::attributes) & (mdb::software_lock | 0x0080)) != 0)
        return unsupported(part::mdb, check::locked);
    if (error e = check_new_names(v, documents))
        return e;
    add_plan plan;
    plan.hint = get16(m + mdb::allocation_hint);
    if (error e = check_add_room(v, documents, plan))
        return e;

    // Everything that can refuse has run: from here on the volume is changed
    // in place, and only the blocks that change are written.
    const std::vector<detail::record_bytes> records = new_catalog(v, documents, plan.where, date);
    const std::vector<std::size_t> offsets = node_offsets(v, plan.catalog.extents);
    const std::uint32_t nodes = static_cast<std::uint32_t>(offsets.size());
    std::vector<unsigned char> tree(std::size_t{nodes} * node::bytes, 0);
    detail::write_catalog(records, nodes, tree.data());

    unsigned char* bitmap = image + v.bitmap_offset;
    std::uint32_t free_blocks = get16(m + mdb::free_blocks) - plan.catalog.blocks;
    for (std::size_t e = v.catalog.extents.size(); e < plan.catalog.extents.size(); ++e)
        for (std::uint32_t k = 0; k < plan.catalog.extents[e].count; ++k) {
            const std::uint32_t b = plan.catalog.extents[e].start + k;
            bitmap[b / 8] |= static_cast<unsigned char>(0x80u >> (b % 8));
        }
    {
        const extent old = v.catalog.extents.back();
        const extent now = plan.catalog.extents[v.catalog.extents.size() - 1];
        for (std::uint32_t b = old.start + old.count; b < now.start + now.count; ++b)
            bitmap[b / 8] |= static_cast<unsigned char>(0x80u >> (b % 8));
    }
    for (std::size_t f = 0; f < plan.where.size(); ++f) {
        const std::string& data = f % 2 == 0 ? documents[f / 2].data : documents[f / 2].resource;
        std::size_t done = 0;
        for (const extent& e : plan.where[f]) {
            for (std::uint32_t k = e.start; k < e.start + e.count; ++k)
                bitmap[k / 8] |= static_cast<unsigned char>(0x80u >> (k % 8));
            if (e.count == 0)
                continue;
            unsigned char* at = image + v.first_block_offset + std::size_t{e.start} * v.block_size;
            const std::size_t room = std::size_t{e.count} * v.block_size;
            const std::size_t take = std::min(room, data.size() - done);
            std::memcpy(at, data.data() + done, take);
            std::memset(at + take, 0, room - take);
            done += take;
            free_blocks -= e.count;
        }
    }
    for (std::uint32_t n = 0; n < nodes; ++n)
        std::memcpy(image + offsets[n], tree.data() + std::size_t{n} * node::bytes, node::bytes);

    const std::uint32_t count = static_cast<std::uint32_t>(documents.size());
    unsigned char* om = image + mdb_offset;
    put32(om + mdb::modified, date);
    put16(om + mdb::root_files, get16(om + mdb::root_files) + count);
    put32(om + mdb::file_count, get32(om + mdb::file_count) + count);
    put32(om + mdb::next_id, v.info.next_id + count);
    put16(om + mdb::free_blocks, free_blocks);
    put16(om + mdb::allocation_hint, plan.hint < v.blocks ? plan.hint : 0);
    put32(om + mdb::write_count, get32(om + mdb::write_count) + 1);
    if (plan.catalog.blocks > 0) {
        // The catalog's length and extents, in both copies of the MDB, as
        // the copies never differ in them.
        extent_record extents{};
        std::copy(plan.catalog.extents.begin(), plan.catalog.extents.end(), extents.begin());
        put32(om + mdb::catalog_bytes, nodes * node::bytes);
        detail::pack_extents(om + mdb::catalog_extents, extents);
        unsigned char* alternate = image + size - 2 * sector_bytes;
        put32(alternate + mdb::catalog_bytes, nodes * node::bytes);
        detail::pack_extents(alternate + mdb::catalog_extents, extents);
    }
    return {};
}

} // namespace

error add_documents(unsigned char* volume, std::size_t size, const std::vector<document>& documents,
                    std::uint32_t date) {
    if (detail::is_mfs(volume, size))
        return detail::finish(detail::add_mfs(volume, size, documents, date));
    return detail::finish(add(volume, size, documents, date));
}

error add_documents(std::vector<unsigned char>& image, const std::vector<document>& documents,
                    std::uint32_t date) {
    return add_documents(image.data(), image.size(), documents, date);
}

} // namespace hfs
