// Makes the small volumes of tests/data: disks/small.dsk, a good volume of
// 37 blocks that takes a few documents more, the same in each form a volume
// comes in (small.image, Disk Copy 4.2; small.dsk.bin and small.image.bin,
// MacBinary around either; small-map.dsk, a partition of a device with an
// Apple partition map), disks/overflow.dsk, a good one whose file A
// continues in the extents overflow file, and bad-disks/, each a smaller
// good volume with one fault, or a good one in a container with one fault,
// named by it (ids_used_up.dsk is a good volume that is full). The reader
// takes a volume of any size, so none needs the 800 KiB of a floppy.
//   build/test/tests/make_disks tests/data
// Run it after a change to the faults; the suites read the files as they are.
#include "catalog.h"
#include "format.h"
#include "hfs.h"
#include "mfs_format.h"
#include "mfs_volume.h"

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

// The layout of a small volume: the extents file's nodes from block 0, the
// catalog's nodes after it, then one block for each document.
struct layout {
    std::uint32_t catalog_nodes;
    std::uint32_t free_blocks;
    std::uint32_t extents_nodes = 1;
};

std::uint32_t total_blocks(const layout& l, std::size_t documents) {
    return l.extents_nodes + l.catalog_nodes + static_cast<std::uint32_t>(documents) +
           l.free_blocks;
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
    const std::uint32_t first_file_block = l.extents_nodes + l.catalog_nodes;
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
    hfs::detail::write_empty_tree(l.extents_nodes, header::extents_max_key, block_at(0));
    hfs::detail::write_catalog(records, l.catalog_nodes, block_at(l.extents_nodes));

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
    put32(m + mdb::extents_clump, l.extents_nodes * block_bytes);
    put32(m + mdb::catalog_clump, l.catalog_nodes * block_bytes);
    put32(m + mdb::file_count, static_cast<std::uint32_t>(names.size()));
    put32(m + mdb::extents_bytes, l.extents_nodes * block_bytes);
    put16(m + mdb::extents_extents + 2, l.extents_nodes);
    put32(m + mdb::catalog_bytes, l.catalog_nodes * block_bytes);
    put16(m + mdb::catalog_extents, l.extents_nodes);
    put16(m + mdb::catalog_extents + 2, l.catalog_nodes);
    std::memcpy(image.data() + image.size() - 2 * sector_bytes, m, sector_bytes);
    return image;
}

// A volume in a Disk Copy 4.2 image, with the tags of an 800 KiB disk.
bytes in_disk_copy(bytes volume) {
    hfs::wrap_disk_copy(hfs::disk_size::k800, "Small", volume);
    return volume;
}

// A file in MacBinary II's data fork, as a disk image is downloaded.
bytes in_macbinary(const bytes& file, const std::string& name) {
    bytes out(macbinary::header_bytes + (file.size() + 127) / 128 * 128, 0);
    out[macbinary::name_length] = static_cast<unsigned char>(name.size());
    std::memcpy(out.data() + macbinary::name, name.data(), name.size());
    std::memcpy(out.data() + macbinary::type, "dImgdCpy", 8);
    put32(out.data() + macbinary::data_length, static_cast<std::uint32_t>(file.size()));
    put32(out.data() + macbinary::created, date);
    put32(out.data() + macbinary::modified, date);
    out[macbinary::version] = macbinary::version_2;
    out[macbinary::min_version] = macbinary::version_2;
    put16(out.data() + macbinary::crc, hfs::crc16_xmodem(out.data(), macbinary::crc));
    std::memcpy(out.data() + macbinary::header_bytes, file.data(), file.size());
    return out;
}

// A device with an Apple partition map: the driver descriptor map, the
// map's own entry, a driver partition of 2 blocks, each volume in an
// Apple_HFS partition, and a free partition of 2 blocks. The driver's and
// the free blocks hold bytes that are not zero, so that a change to them
// shows.
bytes partitioned(const std::vector<bytes>& volumes) {
    namespace map = partition_map;
    const std::uint32_t entries = 3 + static_cast<std::uint32_t>(volumes.size());
    struct entry {
        const char* name;
        const char* type;
        std::uint32_t blocks;
    };
    std::vector<entry> list = {{"Apple", "Apple_partition_map", entries},
                               {"Macintosh", "Apple_Driver43", 2}};
    for (const bytes& v : volumes) {
        const bool mfs = get16(v.data() + mdb_offset) == hfs::mfs::info::signature_word;
        list.push_back({mfs ? "Small MFS" : "Small", mfs ? map::mfs_type : map::hfs_type,
                        static_cast<std::uint32_t>(v.size() / 512)});
    }
    list.push_back({"Extra", "Apple_Free", 2});
    std::uint32_t total = 1;
    for (const entry& e : list)
        total += e.blocks;
    bytes device(std::size_t{total} * map::block_bytes, 0);
    put16(device.data(), map::descriptor_signature);
    put16(device.data() + 2, map::block_bytes);
    put32(device.data() + 4, total);
    std::uint32_t start = 1;
    for (std::size_t i = 0; i < list.size(); ++i) {
        unsigned char* e = device.data() + (i + 1) * map::block_bytes;
        put16(e + map::signature, map::entry_signature);
        put32(e + map::map_entries, entries);
        put32(e + map::start, start);
        put32(e + map::blocks, list[i].blocks);
        std::memcpy(e + map::name, list[i].name, std::strlen(list[i].name));
        std::memcpy(e + map::type, list[i].type, std::strlen(list[i].type));
        unsigned char* first = device.data() + std::size_t{start} * map::block_bytes;
        const std::size_t length = std::size_t{list[i].blocks} * map::block_bytes;
        if (i >= 2 && i < 2 + volumes.size())
            std::memcpy(first, volumes[i - 2].data(), length);
        else if (i == 1 || i + 1 == list.size())
            for (std::size_t k = 0; k < length; ++k)
                first[k] = static_cast<unsigned char>(0xF6 ^ (k * 7));
        start += list[i].blocks;
    }
    return device;
}

// Makes node 1 of the extents file at extents a leaf holding one record:
// the fork (type, file ID) continued from its block first_block by the
// extent (start, count).
void put_overflow_leaf(bytes& d, std::size_t extents, unsigned char fork, std::uint32_t file,
                       std::uint32_t first_block, std::uint32_t start, std::uint32_t count) {
    unsigned char* h = d.data() + extents;
    unsigned char* n = h + node::bytes;
    n[node::kind] = node::leaf;
    n[node::height] = 1;
    put16(n + node::records, 1);
    unsigned char* r = n + node::descriptor_bytes;
    r[overflow::key_length] = header::extents_max_key;
    r[overflow::fork] = fork;
    put32(r + overflow::file, file);
    put16(r + overflow::first_block, first_block);
    put16(r + overflow::key_bytes, start);
    put16(r + overflow::key_bytes + 2, count);
    put16(n + node::offset_slot(0), node::descriptor_bytes);
    put16(n + node::offset_slot(1), node::descriptor_bytes + overflow::leaf_record_bytes);
    put16(h + header::depth, 1);
    put32(h + header::root, 1);
    put32(h + header::leaf_records, 1);
    put32(h + header::first_leaf, 1);
    put32(h + header::last_leaf, 1);
    put32(h + header::free_nodes, get32(h + header::free_nodes) - 1);
    h[header::map_record] |= 0x40;
}

// A resource fork holding FOBJ resources for the folders (ID, name,
// enclosing folder's ID), the Finder's record of an MFS volume's folders.
std::string
desktop_fork(const std::vector<std::tuple<std::uint16_t, std::string, std::uint16_t>>& folders) {
    std::string data, names;
    std::vector<unsigned char> refs;
    for (const auto& [id, name, enclosing] : folders) {
        const std::size_t at = data.size();
        unsigned char fobj[4 + 16] = {0, 0, 0, 16, 0, 8};
        put16(fobj + 4 + 12, enclosing);
        data.append(reinterpret_cast<const char*>(fobj), sizeof fobj);
        unsigned char ref[12] = {};
        put16(ref, id);
        put16(ref + 2, static_cast<std::uint32_t>(names.size()));
        ref[5] = static_cast<unsigned char>(at >> 16);
        ref[6] = static_cast<unsigned char>(at >> 8);
        ref[7] = static_cast<unsigned char>(at);
        refs.insert(refs.end(), ref, ref + 12);
        names += static_cast<char>(name.size());
        names += name;
    }
    // The map: its 28-byte header, one type (FOBJ) and its references,
    // then the names.
    std::vector<unsigned char> map(28 + 2 + 8, 0);
    put16(map.data() + 24, 28);
    put16(map.data() + 28, 0);
    std::memcpy(map.data() + 30, "FOBJ", 4);
    put16(map.data() + 34, static_cast<std::uint32_t>(folders.size() - 1));
    put16(map.data() + 36, 2 + 8);
    map.insert(map.end(), refs.begin(), refs.end());
    put16(map.data() + 26, static_cast<std::uint32_t>(map.size()));
    map.insert(map.end(), names.begin(), names.end());
    std::vector<unsigned char> fork(256, 0);
    put32(fork.data(), 256);
    put32(fork.data() + 4, static_cast<std::uint32_t>(256 + data.size()));
    put32(fork.data() + 8, static_cast<std::uint32_t>(data.size()));
    put32(fork.data() + 12, static_cast<std::uint32_t>(map.size()));
    fork.insert(fork.end(), data.begin(), data.end());
    std::memcpy(map.data(), fork.data(), 16);
    fork.insert(fork.end(), map.begin(), map.end());
    return std::string(fork.begin(), fork.end());
}

// A small MFS volume labelled Small MFS, of 512-byte blocks (Apple's disks
// have 1024 and more, which the reader takes as any other size): a
// directory of 2 sectors from sector 4, 24 blocks from sector 6. It holds
// the Finder's desktop file, whose FOBJ resources make the folder Papers in
// the disk window and Old inside it, the text file A in the disk window, B
// in Papers, its data in two runs of blocks, and C in Old with both forks.
bytes small_mfs() {
    namespace en = hfs::mfs::entry;
    namespace in = hfs::mfs::info;
    const std::uint32_t block = 512, blocks = 24, first = 6;
    bytes image((first + blocks + 2) * sector_bytes, 0);
    unsigned char* map = image.data() + hfs::mfs::map_offset;
    auto chain = [&](const std::vector<std::uint32_t>& list, const std::string& bytes_in) {
        for (std::size_t k = 0; k < list.size(); ++k) {
            hfs::mfs::set_map_entry(
                map, list[k] - 2,
                static_cast<std::uint16_t>(k + 1 < list.size() ? list[k + 1] : 1));
            const std::size_t at = k * block;
            if (at < bytes_in.size())
                std::memcpy(image.data() + (first * sector_bytes) + (list[k] - 2) * block,
                            bytes_in.data() + at,
                            std::min<std::size_t>(block, bytes_in.size() - at));
        }
    };
    struct file {
        hfs::document d;
        std::vector<std::uint32_t> data, resource;
        std::uint16_t folder;
    };
    hfs::document desktop{
        "Desktop",
        "",
        "FNDR",
        "ERIK",
        desktop_fork({{0, "Small MFS", 0xFFFE}, {300, "Papers", 0}, {7, "Old", 300}}),
        0x4000};
    const std::string b_text(700, 'b');
    const std::vector<file> files = {
        {desktop, {}, {2}, 0},
        {{"A", "page A\n", "TEXT", "ttxt", "", 0x0100, date - 60, date - 30}, {3}, {}, 0},
        {{"B", b_text, "TEXT", "ttxt"}, {4, 6}, {}, 300},
        {{"C", "page C\n", "TEXT", "ttxt", std::string(20, 'r')}, {7}, {5}, 7},
    };
    std::size_t at = 4 * sector_bytes;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const file& f = files[i];
        chain(f.data, f.d.data);
        chain(f.resource, f.d.resource);
        hfs::detail::write_mfs_entry(
            f.d, static_cast<std::uint32_t>(i + 1),
            static_cast<std::uint16_t>(f.data.empty() ? 0 : f.data[0]),
            static_cast<std::uint16_t>(f.resource.empty() ? 0 : f.resource[0]), block, date,
            image.data() + at);
        put16(image.data() + at + en::folder, f.folder);
        at += en::bytes(f.d.name.size());
    }
    unsigned char* m = image.data() + mdb_offset;
    const std::string label = "Small MFS";
    put16(m + in::signature, in::signature_word);
    put32(m + in::created, date - 3600);
    put32(m + in::backup, date);
    put16(m + in::files, static_cast<std::uint32_t>(files.size()));
    put16(m + in::directory_start, 4);
    put16(m + in::directory_sectors, 2);
    put16(m + in::blocks, blocks);
    put32(m + in::block_size, block);
    put32(m + in::clump_size, 4 * block);
    put16(m + in::first_block, first);
    put32(m + in::next_file, static_cast<std::uint32_t>(files.size() + 1));
    put16(m + in::free_blocks, blocks - 6);
    m[in::label] = static_cast<unsigned char>(label.size());
    std::memcpy(m + in::label + 1, label.data(), label.size());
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
    const bytes small = small_volume({8, 24});
    bool ok = write(folder + "/disks/small.dsk", small);
    ok = write(folder + "/disks/small.image", in_disk_copy(small)) && ok;
    ok = write(folder + "/disks/small.dsk.bin", in_macbinary(small, "Small.dsk")) && ok;
    ok = write(folder + "/disks/small.image.bin",
               in_macbinary(in_disk_copy(small), "Small.image")) &&
         ok;
    ok = write(folder + "/disks/small-map.dsk", partitioned({small})) && ok;
    const bytes mfs = small_mfs();
    ok = write(folder + "/disks/small-mfs.dsk", mfs) && ok;
    ok = write(folder + "/disks/small-mfs-map.dsk", partitioned({mfs, small})) && ok;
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
        {"mfs_signature_on_hfs", [&](bytes& d) { put16(d.data() + mdb, mdb::mfs_signature); }},
        {"hfs_plus_wrapper",
         [&](bytes& d) { put16(d.data() + mdb + mdb::embedded_signature, mdb::plus_signature); }},
        {"index_link_loop", [&](bytes& d) { put32(d.data() + index + 14 + 38, 3); }},
        {"leaf_link_loop", [&](bytes& d) { put32(d.data() + leaf + node::forward, 1); }},
        {"record_count_past_node", [&](bytes& d) { put16(d.data() + leaf + node::records, 300); }},
        {"record_offset_out_of_range",
         [&](bytes& d) { put16(d.data() + leaf + node::offset_slot(1), 600); }},
        {"key_out_of_order", [&](bytes& d) { d[file_a + key::name] = 'Z'; }},
        {"depth_beyond_bound", [&](bytes& d) { put16(d.data() + catalog + header::depth, 17); }},
        {"extent_past_end",
         [&](bytes& d) { put16(d.data() + file_a_data + file::data_extents, blocks); }},
        {"catalog_extent_past_end",
         [&](bytes& d) { put16(d.data() + mdb + mdb::catalog_extents, blocks - 2); }},
        {"bitmap_free_count", [&](bytes& d) { put16(d.data() + mdb + mdb::free_blocks, 3); }},
        {"extents_records_in_empty_tree",
         [&](bytes& d) { put32(d.data() + extents + header::leaf_records, 1); }},
        {"catalog_longer_than_extents",
         [&](bytes& d) { put32(d.data() + mdb + mdb::catalog_bytes, 5 * block_bytes); }},
        {"map_link_to_leaf", [&](bytes& d) { put32(d.data() + catalog + node::forward, 2); }},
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
    // Good volumes in containers that lie: the map's entries are blocks 1
    // to 4, the driver blocks 5 and 6, and the volume follows.
    const std::size_t entry_bytes = partition_map::block_bytes;
    const std::vector<fault> forms = {
        {"disk_copy_size_lies",
         [](bytes& d) {
             d = in_disk_copy(d);
             put32(d.data() + disk_copy::data_bytes, get32(d.data() + disk_copy::data_bytes) + 512);
         }},
        {"disk_copy_data_checksum",
         [](bytes& d) {
             d = in_disk_copy(d);
             d[disk_copy::data_checksum + 3] ^= 1;
         }},
        {"disk_copy_tag_checksum",
         [](bytes& d) {
             const std::size_t data = d.size();
             d = in_disk_copy(d);
             d[disk_copy::header_bytes + data + 20] = 1;
         }},
        {"macbinary_cut_short",
         [](bytes& d) {
             d = in_macbinary(d, "Small.dsk");
             d.resize(d.size() - 1024);
         }},
        {"partition_past_end",
         [&](bytes& d) {
             d = partitioned({d});
             put32(d.data() + 3 * entry_bytes + partition_map::blocks, blocks + 100);
         }},
        {"partitions_overlap",
         [&](bytes& d) {
             d = partitioned({d});
             put32(d.data() + 2 * entry_bytes + partition_map::blocks, 3);
         }},
        {"no_hfs_partition",
         [&](bytes& d) {
             d = partitioned({d});
             std::memcpy(d.data() + 3 * entry_bytes + partition_map::type, "Apple_UNIX_SVR2", 15);
         }},
    };
    for (const fault& f : forms) {
        bytes image = good;
        f.change(image);
        ok = write(folder + "/bad-disks/" + f.name + ".dsk", image) && ok;
    }
    // The damaged volumes of an extents file of two nodes, its node 1 a
    // leaf of one record; the catalog as above, a node later.
    const layout two{4, 2, 2};
    const bytes good_two = small_volume(two);
    const std::uint32_t file_a_block = 2 + 4; // after the B-tree files
    const std::size_t catalog_two = first + 2 * block_bytes;
    const std::size_t leaf_two = catalog_two + node::bytes;
    const std::size_t file_a_two =
        leaf_two + get16(good_two.data() + leaf_two + node::offset_slot(2));
    const std::size_t file_a_two_data =
        file_a_two + ((1 + good_two[file_a_two] + 1) & ~std::size_t{1});
    const std::vector<fault> overflow_faults = {
        // File A's data fork continued into file B's block.
        {"overflow_extents_overlap",
         [&](bytes& d) {
             put_overflow_leaf(d, extents, overflow::data_fork, id::first_user, 1, file_a_block + 1,
                               1);
             put32(d.data() + file_a_two_data + file::data_physical, 2 * block_bytes);
         }},
        // The record starts at the fork's block 3, where its one extent
        // ends at block 1.
        {"overflow_record_out_of_place",
         [&](bytes& d) {
             put_overflow_leaf(d, extents, overflow::data_fork, id::first_user, 3, file_a_block + 1,
                               1);
         }},
        // A record of a file that the catalog does not hold.
        {"overflow_record_of_no_file",
         [&](bytes& d) {
             put_overflow_leaf(d, extents, overflow::resource_fork, 99, 0, file_a_block + 1, 1);
         }},
    };
    // The same, good: file A's data fork continued into a free block.
    {
        bytes image = good_two;
        const std::uint32_t spare = total_blocks(two, 4) - 1;
        put_overflow_leaf(image, extents, overflow::data_fork, id::first_user, 1, spare, 1);
        put32(image.data() + file_a_two_data + file::data_physical, 2 * block_bytes);
        image[bitmap_sector * sector_bytes + spare / 8] |=
            static_cast<unsigned char>(0x80u >> (spare % 8));
        put16(image.data() + mdb + mdb::free_blocks,
              get16(image.data() + mdb + mdb::free_blocks) - 1);
        ok = write(folder + "/disks/overflow.dsk", image) && ok;
    }
    for (const fault& f : overflow_faults) {
        bytes image = good_two;
        f.change(image);
        ok = write(folder + "/bad-disks/" + f.name + ".dsk", image) && ok;
    }
    // A map node that links to itself: in a catalog of five nodes, the last,
    // free, made a map node and marked in use.
    {
        bytes image = small_volume({5, 2});
        const std::size_t catalog_r = first + block_bytes;
        const std::size_t map = catalog_r + 4 * node::bytes;
        put32(image.data() + catalog_r + node::forward, 4);
        put32(image.data() + map + node::forward, 4);
        image[map + node::kind] = node::map;
        put16(image.data() + map + node::records, 1);
        put16(image.data() + map + node::offset_slot(0), node::descriptor_bytes);
        put16(image.data() + map + node::offset_slot(1), node::bytes - 4);
        image[catalog_r + header::map_record] |= 0x08;
        put32(image.data() + catalog_r + header::free_nodes,
              get32(image.data() + catalog_r + header::free_nodes) - 1);
        ok = write(folder + "/bad-disks/map_chain_loops.dsk", image) && ok;
    }
    // The damaged MFS volumes, each small_mfs with one fault. Its entries:
    // the desktop file (58 bytes), then A, B and C (52 bytes each) from
    // byte 0 of sector 4; A's data in block 3, B's in 4 and 6, C's in 7 and
    // its resource fork in 5; blocks 8 to 25 free.
    {
        namespace in = hfs::mfs::info;
        namespace en = hfs::mfs::entry;
        const bytes good_mfs = small_mfs();
        const std::size_t a = 4 * sector_bytes + 58, b = a + 52, c = b + 52, end = c + 52;
        auto set_map = [](bytes& d, std::uint32_t block, std::uint16_t value) {
            hfs::mfs::set_map_entry(d.data() + hfs::mfs::map_offset, block - 2, value);
        };
        const std::vector<fault> mfs_faults = {
            {"mfs_label_length", [&](bytes& d) { d[mdb + in::label] = 0; }},
            {"mfs_block_size", [&](bytes& d) { put32(d.data() + mdb + in::block_size, 700); }},
            {"mfs_no_blocks", [&](bytes& d) { put16(d.data() + mdb + in::blocks, 0); }},
            {"mfs_directory_over_map",
             [&](bytes& d) { put16(d.data() + mdb + in::directory_start, 2); }},
            {"mfs_directory_past_end",
             [&](bytes& d) { put16(d.data() + mdb + in::directory_sectors, 40); }},
            {"mfs_blocks_past_end", [&](bytes& d) { put16(d.data() + mdb + in::blocks, 100); }},
            {"mfs_directory_among_blocks",
             [&](bytes& d) { put16(d.data() + mdb + in::directory_start, 5); }},
            {"mfs_map_entry_past_end", [&](bytes& d) { set_map(d, 3, 0x400); }},
            {"mfs_free_count", [&](bytes& d) { put16(d.data() + mdb + in::free_blocks, 17); }},
            {"mfs_entry_not_in_use", [&](bytes& d) { d[a + en::flags] = 0x40; }},
            // An entry after C whose name runs past the sector's end.
            {"mfs_entry_crosses_sector",
             [&](bytes& d) {
                 d[end + en::flags] = en::in_use;
                 d[end + en::name] = 250;
             }},
            {"mfs_empty_name", [&](bytes& d) { d[end + en::flags] = en::in_use; }},
            {"mfs_file_count", [&](bytes& d) { put16(d.data() + mdb + in::files, 5); }},
            {"mfs_file_number_twice", [&](bytes& d) { put32(d.data() + b + en::number, 1); }},
            {"mfs_next_file_number", [&](bytes& d) { put32(d.data() + mdb + in::next_file, 4); }},
            {"mfs_duplicate_name", [&](bytes& d) { d[b + en::name + 1] = 'a'; }},
            {"mfs_fork_start_past_map",
             [&](bytes& d) { put16(d.data() + a + en::data_start, 40); }},
            {"mfs_chain_loops", [&](bytes& d) { set_map(d, 6, 4); }},
            {"mfs_chain_into_free_block", [&](bytes& d) { set_map(d, 4, 8); }},
            {"mfs_block_in_two_forks", [&](bytes& d) { put16(d.data() + c + en::data_start, 3); }},
            {"mfs_physical_length",
             [&](bytes& d) { put32(d.data() + a + en::data_physical, 1024); }},
            {"mfs_logical_past_physical",
             [&](bytes& d) { put32(d.data() + a + en::data_logical, 600); }},
            {"mfs_block_in_no_fork",
             [&](bytes& d) {
                 set_map(d, 10, 1);
                 put16(d.data() + mdb + in::free_blocks, 17);
             }},
        };
        for (const fault& f : mfs_faults) {
            bytes image = good_mfs;
            f.change(image);
            ok = write(folder + "/bad-disks/" + f.name + ".dsk", image) && ok;
        }
    }
    // A file thread of an ID that no file has, keyed after every file.
    const bytes stray = small_volume(
        tight, {hfs::detail::pack_thread(99, {record::file_thread, id::root, "Gone"})});
    ok = write(folder + "/bad-disks/file_thread_without_file.dsk", stray) && ok;
    return ok ? 0 : 1;
}
