// Makes the small volumes of tests/data: disks/small.dsk, a good volume of
// 37 blocks that takes a few documents more, and bad-disks/, each a smaller
// good volume with one fault, named by it (ids_used_up.dsk is a good volume
// that is full). The reader takes a volume of any size, so none needs the
// 800 KiB of a floppy.
//   build/test/tests/make_disks tests/data
// Run it after a change to the faults; the suites read the files as they are.
#include "catalog.h"
#include "format.h"
#include "hfs.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace hfs::format;
using bytes = std::vector<unsigned char>;

// A Mac date: 2024-05-17 12:00:00.
constexpr std::uint32_t date = 3798820800u;

// The layout of a small volume: the extents file of one node at block 0,
// the catalog's nodes after it, then one block for each document.
struct layout {
    std::uint32_t catalog_nodes;
    std::uint32_t free_blocks;
};

std::uint32_t total_blocks(const layout& l, std::size_t documents) {
    return 1 + l.catalog_nodes + static_cast<std::uint32_t>(documents) + l.free_blocks;
}

// A volume labelled Small holding four short text files, A to D, which make
// a catalog of two leaves under an index node; extra records, whose keys
// come after the files', end the catalog.
bytes small_volume(const layout& l, const std::vector<hfs::detail::record_bytes>& extra = {}) {
    const std::vector<std::string> names = {"A", "B", "C", "D"};
    const std::uint32_t blocks = total_blocks(l, names.size());
    bytes image(first_block_sector * sector_bytes + std::size_t{blocks} * block_bytes +
                    2 * sector_bytes,
                0);
    auto block_at = [&](std::uint32_t b) {
        return image.data() + first_block_sector * sector_bytes + std::size_t{b} * block_bytes;
    };
    const std::string label = "Small";
    std::vector<hfs::detail::record_bytes> records{
        hfs::detail::folder_record(id::root_parent, label, id::root,
                                   static_cast<std::uint16_t>(names.size()), date),
        hfs::detail::folder_thread_record(id::root, id::root_parent, label)};
    const std::uint32_t first_file_block = 1 + l.catalog_nodes;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string text = "page " + names[i] + "\n";
        const auto block = static_cast<std::uint16_t>(first_file_block + i);
        std::memcpy(block_at(block), text.data(), text.size());
        hfs::detail::record_bytes r = hfs::detail::file_record(
            names[i], id::first_user + static_cast<std::uint32_t>(i), "TEXT", "ttxt", block,
            static_cast<std::uint32_t>(text.size()), date);
        records.push_back(r);
    }
    records.insert(records.end(), extra.begin(), extra.end());
    hfs::detail::write_empty_tree(1, header::extents_max_key, block_at(0));
    hfs::detail::write_catalog(records, l.catalog_nodes, block_at(1));

    unsigned char* bitmap = image.data() + bitmap_sector * sector_bytes;
    const std::uint32_t used = first_file_block + static_cast<std::uint32_t>(names.size());
    for (std::uint32_t b = 0; b < used; ++b)
        bitmap[b / 8] |= static_cast<unsigned char>(0x80u >> (b % 8));

    unsigned char* m = image.data() + mdb_offset;
    put16(m + mdb::signature, mdb::hfs_signature);
    put32(m + mdb::created, date);
    put32(m + mdb::modified, date);
    put16(m + mdb::attributes, mdb::unmounted_cleanly);
    put16(m + mdb::root_files, static_cast<std::uint32_t>(names.size()));
    put16(m + mdb::bitmap_start, bitmap_sector);
    put16(m + mdb::allocation_hint, used);
    put16(m + mdb::blocks, blocks);
    put32(m + mdb::block_size, block_bytes);
    put32(m + mdb::clump_size, file_clump_bytes);
    put16(m + mdb::first_block, first_block_sector);
    put32(m + mdb::next_id, id::first_user + static_cast<std::uint32_t>(names.size()));
    put16(m + mdb::free_blocks, blocks - used);
    m[mdb::label] = static_cast<unsigned char>(label.size());
    std::memcpy(m + mdb::label + 1, label.data(), label.size());
    put32(m + mdb::extents_clump, block_bytes);
    put32(m + mdb::catalog_clump, l.catalog_nodes * block_bytes);
    put32(m + mdb::file_count, static_cast<std::uint32_t>(names.size()));
    put32(m + mdb::extents_bytes, block_bytes);
    put16(m + mdb::extents_extents + 2, 1);
    put32(m + mdb::catalog_bytes, l.catalog_nodes * block_bytes);
    put16(m + mdb::catalog_extents, 1);
    put16(m + mdb::catalog_extents + 2, l.catalog_nodes);
    std::memcpy(image.data() + image.size() - 2 * sector_bytes, m, sector_bytes);
    return image;
}

bool write(const std::string& path, const bytes& image) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.data()),
              static_cast<std::streamsize>(image.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "make_disks: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_disks DATA_FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    bool ok = write(folder + "/disks/small.dsk", small_volume({8, 24}));
    // A good volume with no catalog ID left for a new file: it lists, and
    // adding to it is refused.
    bytes used_up = small_volume({8, 24});
    put32(used_up.data() + mdb_offset + mdb::next_id, 0xFFFFFFFFu);
    ok = write(folder + "/bad-disks/ids_used_up.dsk", used_up) && ok;

    // The damaged volumes: four catalog nodes (the header, two leaves, the
    // index node above them at node 3) and two free blocks.
    const layout tight{4, 2};
    const bytes good = small_volume(tight);
    const std::uint32_t blocks = total_blocks(tight, 4);
    const std::size_t mdb = mdb_offset, first = first_block_sector * sector_bytes;
    const std::size_t extents = first, catalog = first + block_bytes;
    const std::size_t leaf = catalog + node::bytes, index = catalog + 3 * node::bytes;
    // The first leaf's records: the root folder, its thread, then file A.
    const std::size_t file_a = leaf + get16(good.data() + leaf + node::offset_slot(2));
    const std::size_t file_a_data = file_a + ((1 + good[file_a] + 1) & ~std::size_t{1});

    struct fault {
        const char* name;
        std::function<void(bytes&)> change;
    };
    const std::vector<fault> faults = {
        {"not_hfs", [](bytes& d) { d.assign(4096, 0); }},
        {"truncated", [](bytes& d) { d.resize(4096); }},
        {"odd_size", [](bytes& d) { d.resize(d.size() - 100); }},
        {"mfs", [&](bytes& d) { put16(d.data() + mdb, mdb::mfs_signature); }},
        {"hfs_plus_wrapper",
         [&](bytes& d) { put16(d.data() + mdb + mdb::embedded_signature, mdb::plus_signature); }},
        {"index_link_loop", [&](bytes& d) { put32(d.data() + index + 14 + 38, 3); }},
        {"leaf_link_loop", [&](bytes& d) { put32(d.data() + leaf + node::forward, 1); }},
        {"record_count_past_node", [&](bytes& d) { put16(d.data() + leaf + node::records, 300); }},
        {"record_offset_out_of_range",
         [&](bytes& d) { put16(d.data() + leaf + node::offset_slot(1), 600); }},
        {"key_out_of_order", [&](bytes& d) { d[file_a + key::name] = 'Z'; }},
        {"depth_beyond_bound", [&](bytes& d) { put16(d.data() + catalog + header::depth, 9); }},
        {"extent_past_end",
         [&](bytes& d) { put16(d.data() + file_a_data + file::data_extents, blocks); }},
        {"catalog_extent_past_end",
         [&](bytes& d) { put16(d.data() + mdb + mdb::catalog_extents, blocks - 2); }},
        {"bitmap_free_count", [&](bytes& d) { put16(d.data() + mdb + mdb::free_blocks, 3); }},
        {"extents_overflow_in_use",
         [&](bytes& d) { put32(d.data() + extents + header::leaf_records, 1); }},
        {"catalog_in_overflow",
         [&](bytes& d) { put32(d.data() + mdb + mdb::catalog_bytes, 5 * block_bytes); }},
        {"map_node", [&](bytes& d) { put32(d.data() + catalog + node::forward, 2); }},
        {"unknown_record_type", [&](bytes& d) { d[file_a_data] = 7; }},
        {"blocks_claimed_twice",
         [&](bytes& d) { put16(d.data() + file_a_data + file::data_extents, 1); }},
        // The last block marked in use, and counted so, in no extent.
        {"block_in_no_extent",
         [&](bytes& d) {
             d[bitmap_sector * sector_bytes + (blocks - 1) / 8] |=
                 static_cast<unsigned char>(0x80u >> ((blocks - 1) % 8));
             put16(d.data() + mdb + mdb::free_blocks, 1);
         }},
        {"file_thread_missing",
         [&](bytes& d) { d[file_a_data + file::flags] |= file::thread_flag; }},
    };
    for (const fault& f : faults) {
        bytes image = good;
        f.change(image);
        ok = write(folder + "/bad-disks/" + f.name + ".dsk", image) && ok;
    }
    // A file thread of an ID that no file has, keyed after every file.
    const bytes stray = small_volume(
        tight, {hfs::detail::pack_thread(99, {record::file_thread, id::root, "Gone"})});
    ok = write(folder + "/bad-disks/file_thread_without_file.dsk", stray) && ok;
    return ok ? 0 : 1;
}
