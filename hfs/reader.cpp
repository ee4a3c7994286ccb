// Reading a volume that may be anything, and adding documents to one.
//
// The reader checks the MDB's geometry, the bitmap against the free count,
// both B-tree files node by node (every link, count and offset, each node
// reached once, the levels' sibling chains, the map), every catalog record,
// the catalog's counts against the MDB, and that every block in use belongs
// to exactly one extent that the bitmap marks.
#include "catalog.h"
#include "format.h"
#include "hfs.h"
#include "room.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace hfs {

using namespace format;

namespace {

// The deepest tree accepted; 512-byte nodes on a floppy never need more
// than four levels.
constexpr int max_depth = 8;
// Nodes one map record covers.
constexpr std::uint32_t map_record_nodes = header::map_bytes * 8;

std::string num(std::uint64_t n) {
    return std::to_string(n);
}

error damaged(std::string message) {
    return {fault::damaged, std::move(message)};
}
error unsupported(std::string message) {
    return {fault::unsupported, std::move(message)};
}

struct extent {
    std::uint32_t start = 0;
    std::uint32_t count = 0;
};

// A B-tree file: where its nodes are in the image.
struct tree_file {
    const char* name = "";
    std::vector<extent> extents;
    std::uint32_t nodes = 0;
    std::vector<std::size_t> node_offset; // byte offset of each node in the image
};

struct leaf_entry {
    std::string bytes;
    std::size_t data = 0; // offset of the data record within bytes
    std::uint32_t parent = 0;
    std::string name;
};

struct parsed {
    std::uint32_t block_size = 0;
    std::uint32_t blocks = 0;
    std::size_t first_block_offset = 0;
    std::size_t bitmap_offset = 0;
    tree_file catalog;
    std::vector<leaf_entry> records; // in key order
    std::size_t root_record = 0;
    volume_info info;
};

class reader {
  public:
    reader(const unsigned char* image, std::size_t size) : image_(image), size_(size) {}

    error read(parsed& out);

  private:
    const unsigned char* image_;
    std::size_t size_;
    parsed* p_ = nullptr;

    bool block_in_use(std::uint32_t b) const {
        return (image_[p_->bitmap_offset + b / 8] & (0x80u >> (b % 8))) != 0;
    }
    error read_extents(const unsigned char* record, const std::string& what,
                       std::vector<extent>& out) const;
    error open_tree(const char* name, std::size_t bytes_field, std::size_t extents_field,
                    tree_file& tree) const;
    error check_header(const tree_file& tree, std::uint16_t max_key, const unsigned char*& header,
                       std::vector<bool>& in_map) const;
    error node_records(const tree_file& tree, std::uint32_t number,
                       std::vector<std::pair<std::size_t, std::size_t>>& spans) const;
    error read_catalog();
    error walk(std::uint32_t number, int height, const std::vector<bool>& in_map,
               std::vector<bool>& visited, std::vector<std::vector<std::uint32_t>>& levels,
               std::uint32_t& first_parent, std::string& first_name);
    error check_records();
    error check_blocks(const std::vector<extent>& file_extents);

    // The last leaf key seen, for the order check.
    bool have_last_ = false;
    std::uint32_t last_parent_ = 0;
    std::string last_name_;
};

error reader::read_extents(const unsigned char* record, const std::string& what,
                           std::vector<extent>& out) const {
    out.clear();
    for (int i = 0; i < extents_per_record; ++i) {
        const extent e{get16(record + 4 * i), get16(record + 4 * i + 2)};
        if (e.count == 0)
            continue;
        if (e.start + e.count > p_->blocks)
            return damaged(what + " has an extent past the last allocation block (" + num(e.start) +
                           "+" + num(e.count) + " of " + num(p_->blocks) + ")");
        out.push_back(e);
    }
    return {};
}

error reader::open_tree(const char* name, std::size_t bytes_field, std::size_t extents_field,
                        tree_file& tree) const {
    const unsigned char* m = image_ + mdb_offset;
    tree.name = name;
    if (error e =
            read_extents(m + extents_field, std::string("the ") + name + " file", tree.extents))
        return e;
    std::uint64_t extent_bytes = 0;
    for (const extent& e : tree.extents)
        extent_bytes += std::uint64_t{e.count} * p_->block_size;
    const std::uint32_t bytes = get32(m + bytes_field);
    if (bytes > extent_bytes)
        return unsupported(std::string("the ") + name +
                           " file continues in the extents overflow file");
    if (bytes != extent_bytes)
        return damaged(std::string("the ") + name + " file's length " + num(bytes) +
                       " differs from its extents' " + num(extent_bytes) + " bytes");
    if (bytes < node::bytes)
        return damaged(std::string("the ") + name + " file is empty");
    tree.nodes = bytes / node::bytes;
    for (const extent& e : tree.extents)
        for (std::uint64_t at = 0; at < std::uint64_t{e.count} * p_->block_size; at += node::bytes)
            tree.node_offset.push_back(p_->first_block_offset +
                                       std::size_t{e.start} * p_->block_size + at);
    return {};
}

error reader::check_header(const tree_file& tree, std::uint16_t max_key, const unsigned char*& h,
                           std::vector<bool>& in_map) const {
    const std::string what = std::string("the ") + tree.name + " B-tree's header node";
    h = image_ + tree.node_offset[0];
    if (h[node::kind] != node::header || h[node::height] != 0 || get16(h + node::records) != 3)
        return damaged(what + " is not a header node");
    if (get16(h + node::offset_slot(0)) != header::header_record ||
        get16(h + node::offset_slot(1)) != header::reserved_record ||
        get16(h + node::offset_slot(2)) != header::map_record ||
        get16(h + node::offset_slot(3)) != header::free_space)
        return damaged(what + " has its records at the wrong offsets");
    if (get16(h + header::node_size) != node::bytes)
        return unsupported(what + " gives a node size of " + num(get16(h + header::node_size)));
    if (get16(h + header::max_key) != max_key)
        return damaged(what + " gives a maximum key length of " + num(get16(h + header::max_key)) +
                       ", not " + num(max_key));
    if (get32(h + header::nodes) != tree.nodes)
        return damaged(what + " counts " + num(get32(h + header::nodes)) + " nodes in a file of " +
                       num(tree.nodes));
    if (get32(h + node::forward) != 0 || tree.nodes > map_record_nodes)
        return unsupported(std::string("the ") + tree.name + " B-tree has map nodes");
    in_map.assign(tree.nodes, false);
    std::uint32_t clear = 0;
    for (std::uint32_t i = 0; i < tree.nodes; ++i) {
        in_map[i] = (h[header::map_record + i / 8] & (0x80u >> (i % 8))) != 0;
        clear += in_map[i] ? 0 : 1;
    }
    if (!in_map[0])
        return damaged(what + " is free in its own map");
    if (get32(h + header::free_nodes) != clear)
        return damaged(what + " counts " + num(get32(h + header::free_nodes)) +
                       " free nodes, and the map " + num(clear));
    return {};
}

error reader::node_records(const tree_file& tree, std::uint32_t number,
                           std::vector<std::pair<std::size_t, std::size_t>>& spans) const {
    const unsigned char* n = image_ + tree.node_offset[number];
    const std::string what = std::string(tree.name) + " node " + num(number);
    const std::size_t count = get16(n + node::records);
    if (count == 0)
        return damaged(what + " holds no records");
    if (node::descriptor_bytes + 2 * (count + 1) > node::bytes)
        return damaged(what + " counts " + num(count) + " records, more than fit in a node");
    const std::size_t table = node::bytes - 2 * (count + 1);
    spans.clear();
    std::size_t previous = 0;
    for (std::size_t i = 0; i <= count; ++i) {
        const std::size_t at = get16(n + node::offset_slot(i));
        if (i == 0 && at != node::descriptor_bytes)
            return damaged(what + ": its first record is not at byte 14");
        if (at % 2 != 0 || at > table || (i > 0 && at <= previous))
            return damaged(what + ": record offset " + num(at) + " is out of range or order");
        if (i > 0)
            spans.emplace_back(previous, at - previous);
        previous = at;
    }
    return {};
}

// A catalog key at p of len bytes: its parent, name and data offset.
error parse_key(const unsigned char* p, std::size_t len, const std::string& what,
                std::uint32_t& parent, std::string& name, std::size_t& data) {
    const std::size_t key_length = p[key::length];
    if (key_length < key::min_length || key_length > header::catalog_max_key ||
        1 + key_length > len)
        return damaged(what + " has a key length of " + num(key_length));
    const std::size_t name_length = p[key::name_length];
    if (name_length > max_name_bytes || key::name + name_length > 1 + key_length)
        return damaged(what + " has a name length of " + num(name_length));
    parent = get32(p + key::parent);
    name.assign(reinterpret_cast<const char*>(p + key::name), name_length);
    data = (1 + key_length + 1) & ~std::size_t{1};
    return {};
}

error reader::walk(std::uint32_t number, int height, const std::vector<bool>& in_map,
                   std::vector<bool>& visited, std::vector<std::vector<std::uint32_t>>& levels,
                   std::uint32_t& first_parent, std::string& first_name) {
    const tree_file& tree = p_->catalog;
    if (number == 0 || number >= tree.nodes)
        return damaged("a catalog link points to node " + num(number) + ", outside the file's " +
                       num(tree.nodes) + " nodes");
    if (visited[number])
        return damaged("catalog node " + num(number) + " is reached twice: the tree loops");
    visited[number] = true;
    const std::string what = "catalog node " + num(number);
    if (!in_map[number])
        return damaged(what + " is in use but free in the map");
    const unsigned char* n = image_ + tree.node_offset[number];
    const bool leaf = height == 1;
    if (n[node::kind] != (leaf ? node::leaf : node::index) || n[node::height] != height)
        return damaged(what + " is of kind " + num(n[node::kind]) + " and height " +
                       num(n[node::height]) + " where " + (leaf ? "a leaf" : "an index node") +
                       " of height " + num(height) + " belongs");
    levels[height].push_back(number);
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    if (error e = node_records(tree, number, spans))
        return e;
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const unsigned char* r = n + spans[i].first;
        const std::size_t len = spans[i].second;
        const std::string rwhat = what + " record " + num(i);
        std::uint32_t parent = 0;
        std::string name;
        std::size_t data = 0;
        if (error e = parse_key(r, len, rwhat, parent, name, data))
            return e;
        const bool after_last =
            !have_last_ || detail::compare_keys(last_parent_, last_name_, parent, name) < 0;
        if (leaf) {
            if (!after_last)
                return damaged(rwhat + ": keys out of order");
            if (data >= len)
                return damaged(rwhat + " has no data after its key");
            p_->records.push_back(
                {std::string(reinterpret_cast<const char*>(r), len), data, parent, name});
            have_last_ = true;
            last_parent_ = parent;
            last_name_ = name;
        } else {
            if (!after_last)
                return damaged(rwhat + ": index key out of order");
            if (data + 4 != len)
                return damaged(rwhat + " is " + num(len) + " bytes, not an index record");
            std::uint32_t child_parent = 0;
            std::string child_name;
            if (error e = walk(get32(r + data), height - 1, in_map, visited, levels, child_parent,
                               child_name))
                return e;
            if (detail::compare_keys(parent, name, child_parent, child_name) > 0)
                return damaged(rwhat + ": index key above its child's first key");
            parent = child_parent;
            name = child_name;
        }
        if (i == 0) {
            first_parent = parent;
            first_name = name;
        }
    }
    return {};
}

error reader::read_catalog() {
    const tree_file& tree = p_->catalog;
    const unsigned char* h = nullptr;
    std::vector<bool> in_map;
    if (error e = check_header(tree, header::catalog_max_key, h, in_map))
        return e;
    const std::uint32_t depth = get16(h + header::depth);
    if (depth == 0)
        return damaged("the catalog is empty");
    if (depth > max_depth)
        return damaged("the catalog's depth " + num(depth) + " is more than " + num(max_depth));
    std::vector<bool> visited(tree.nodes, false);
    visited[0] = true;
    std::vector<std::vector<std::uint32_t>> levels(depth + 1);
    std::uint32_t first_parent = 0;
    std::string first_name;
    if (error e = walk(get32(h + header::root), static_cast<int>(depth), in_map, visited, levels,
                       first_parent, first_name))
        return e;
    for (std::uint32_t height = 1; height <= depth; ++height) {
        const auto& level = levels[height];
        for (std::size_t i = 0; i < level.size(); ++i) {
            const unsigned char* n = image_ + tree.node_offset[level[i]];
            const std::uint32_t forward = i + 1 < level.size() ? level[i + 1] : 0;
            const std::uint32_t backward = i > 0 ? level[i - 1] : 0;
            if (get32(n + node::forward) != forward || get32(n + node::backward) != backward)
                return damaged("catalog node " + num(level[i]) +
                               " has a wrong sibling link at height " + num(height));
        }
    }
    if (levels[depth].size() != 1)
        return damaged("the catalog's root is not alone at the top");
    if (get32(h + header::first_leaf) != levels[1].front() ||
        get32(h + header::last_leaf) != levels[1].back())
        return damaged("the catalog header's first or last leaf is not an end of the leaf chain");
    if (get32(h + header::leaf_records) != p_->records.size())
        return damaged("the catalog header counts " + num(get32(h + header::leaf_records)) +
                       " records, and the leaves hold " + num(p_->records.size()));
    return {};
}

error reader::check_records() {
    volume_info& info = p_->info;
    struct folder_seen {
        std::uint32_t parent;
        std::string name;
        std::uint16_t valence;
        bool thread = false;
    };
    std::map<std::uint32_t, folder_seen> folders;
    std::map<std::uint32_t, std::size_t> files; // id -> record
    std::map<std::uint32_t, std::uint32_t> children;
    std::vector<std::pair<std::size_t, std::uint32_t>> threads; // record, kind
    std::vector<extent> fork_extents;
    std::uint32_t highest = 0;
    const std::string label = info.label;
    bool root_seen = false;

    for (std::size_t i = 0; i < p_->records.size(); ++i) {
        const leaf_entry& r = p_->records[i];
        const auto* d = reinterpret_cast<const unsigned char*>(r.bytes.data()) + r.data;
        const std::size_t len = r.bytes.size() - r.data;
        const std::string what = "catalog record " + num(i) + " (parent " + num(r.parent) + ")";
        const unsigned char type = d[0];
        const std::size_t expected = type == record::folder ? record::folder_bytes
                                     : type == record::file ? record::file_bytes
                                     : type == record::folder_thread || type == record::file_thread
                                         ? record::thread_bytes
                                         : 0;
        if (expected == 0)
            return unsupported(what + " is of an unknown type " + num(type));
        if (len != expected)
            return damaged(what + " is " + num(len) + " bytes, not " + num(expected));
        if (type == record::folder_thread || type == record::file_thread) {
            if (!r.name.empty())
                return damaged(what + " is a thread with a name in its key");
            if (d[thread::name] > max_name_bytes)
                return damaged(what + " is a thread with a name of " + num(d[thread::name]) +
                               " bytes");
            threads.emplace_back(i, type);
            continue;
        }
        if (r.name.empty())
            return damaged(what + " has an empty name");
        const std::uint32_t item = get32(d + (type == record::folder ? folder::id : file::id));
        if ((item < id::first_user && item != id::root) || folders.count(item) != 0 ||
            files.count(item) != 0)
            return damaged(what + " has the ID " + num(item) + ", reserved or used twice");
        highest = std::max(highest, item);
        ++children[r.parent];
        if (type == record::folder) {
            folders[item] = {r.parent, r.name, get16(d + folder::valence)};
            if (item == id::root) {
                if (r.parent != id::root_parent || r.name != label)
                    return damaged("the root folder's key differs from the volume's name");
                root_seen = true;
                p_->root_record = i;
            } else {
                info.all_folders.push_back({r.name, item, get16(d + folder::valence), r.parent});
                if (r.parent == id::root)
                    info.folders.push_back(info.all_folders.back());
            }
            continue;
        }
        files[item] = i;
        for (std::size_t fork : {file::data_extents, file::resource_extents}) {
            const bool data_fork = fork == file::data_extents;
            const std::string fwhat = "the " + std::string(data_fork ? "data" : "resource") +
                                      " fork of file " + num(item);
            std::vector<extent> extents;
            if (error e = read_extents(d + fork, fwhat, extents))
                return e;
            std::uint64_t bytes = 0;
            for (const extent& e : extents)
                bytes += std::uint64_t{e.count} * p_->block_size;
            const std::uint32_t logical =
                get32(d + (data_fork ? file::data_logical : file::resource_logical));
            const std::uint32_t physical =
                get32(d + (data_fork ? file::data_physical : file::resource_physical));
            const std::uint16_t start =
                get16(d + (data_fork ? file::data_start : file::resource_start));
            if (physical > bytes)
                return damaged(fwhat + " is longer than its extents");
            if (physical != bytes || logical > physical)
                return damaged(fwhat + " has lengths that do not match its extents");
            if (!extents.empty() && start != extents.front().start)
                return damaged(fwhat + " starts elsewhere than its first extent");
            fork_extents.insert(fork_extents.end(), extents.begin(), extents.end());
        }
        {
            file_info f;
            f.name = r.name;
            f.parent = r.parent;
            f.type.assign(reinterpret_cast<const char*>(d + file::type), 4);
            f.creator.assign(reinterpret_cast<const char*>(d + file::creator), 4);
            f.id = item;
            f.data_bytes = get32(d + file::data_logical);
            f.resource_bytes = get32(d + file::resource_logical);
            f.created = get32(d + file::created);
            f.modified = get32(d + file::modified);
            info.all_files.push_back(f);
            if (r.parent == id::root)
                info.files.push_back(f);
        }
    }
    if (!root_seen)
        return damaged("the catalog has no root folder");

    for (const auto& [index, type] : threads) {
        const leaf_entry& r = p_->records[index];
        const auto* d = reinterpret_cast<const unsigned char*>(r.bytes.data()) + r.data;
        const std::string name(reinterpret_cast<const char*>(d + thread::name + 1),
                               d[thread::name]);
        if (type == record::folder_thread) {
            auto f = folders.find(r.parent);
            if (f == folders.end() || f->second.thread ||
                f->second.parent != get32(d + thread::parent) || f->second.name != name)
                return damaged("the folder thread of " + num(r.parent) +
                               " matches no folder record");
            f->second.thread = true;
        } else {
            auto f = files.find(r.parent);
            if (f == files.end())
                return damaged("the file thread of " + num(r.parent) + " matches no file record");
        }
    }
    for (const auto& [item, f] : folders) {
        if (!f.thread)
            return damaged("folder " + num(item) + " has no thread record");
        if (f.valence != children[item])
            return damaged("folder " + num(item) + " counts " + num(f.valence) +
                           " items and holds " + num(children[item]));
    }
    for (const auto& [parent, count] : children)
        if (parent != id::root_parent && folders.count(parent) == 0)
            return damaged(num(count) + " catalog records lie in folder " + num(parent) +
                           ", which does not exist");

    const unsigned char* m = image_ + mdb_offset;
    if (get16(m + mdb::root_files) != info.files.size() ||
        get16(m + mdb::root_folders) != info.folders.size())
        return damaged("the volume's counts of items in the root differ from the catalog's");
    if (get32(m + mdb::file_count) != files.size() ||
        get32(m + mdb::folder_count) != folders.size() - 1)
        return damaged("the volume's counts of files and folders differ from the catalog's");
    if (info.next_id <= highest)
        return damaged("the next catalog ID " + num(info.next_id) + " is already in use");
    info.file_count = static_cast<std::uint32_t>(files.size());
    info.folder_count = static_cast<std::uint32_t>(folders.size() - 1);
    return check_blocks(fork_extents);
}

error reader::check_blocks(const std::vector<extent>& file_extents) {
    std::vector<bool> owned(p_->blocks, false);
    auto claim = [&](const extent& e) -> error {
        for (std::uint32_t b = e.start; b < e.start + e.count; ++b) {
            if (owned[b])
                return damaged("allocation block " + num(b) + " belongs to two extents");
            if (!block_in_use(b))
                return damaged("allocation block " + num(b) + " is in use but free in the bitmap");
            owned[b] = true;
        }
        return {};
    };
    const unsigned char* m = image_ + mdb_offset;
    std::vector<extent> extents_file;
    if (error e = read_extents(m + mdb::extents_extents, "the extents file", extents_file))
        return e;
    const std::vector<extent>* lists[] = {&extents_file, &p_->catalog.extents, &file_extents};
    for (const auto* list : lists)
        for (const extent& e : *list)
            if (error fault = claim(e))
                return fault;
    return {};
}

error reader::read(parsed& out) {
    p_ = &out;
    if (size_ % sector_bytes != 0 || size_ < mdb_offset + 2 * sector_bytes)
        return {fault::not_a_volume,
                "an image of " + num(size_) + " bytes is not a volume of 512-byte sectors"};
    const unsigned char* m = image_ + mdb_offset;
    const std::uint16_t signature = get16(m + mdb::signature);
    if (signature == mdb::mfs_signature)
        return unsupported("the volume is MFS, the flat file system before HFS");
    if (signature != mdb::hfs_signature)
        return {fault::not_a_volume, "no HFS signature at byte 1024"};
    if (get16(m + mdb::embedded_signature) == mdb::plus_signature)
        return unsupported("the volume is HFS Plus inside an HFS wrapper");

    out.block_size = get32(m + mdb::block_size);
    out.blocks = get16(m + mdb::blocks);
    const std::uint32_t bitmap_start = get16(m + mdb::bitmap_start);
    const std::uint32_t first_block = get16(m + mdb::first_block);
    if (out.block_size == 0 || out.block_size % sector_bytes != 0)
        return damaged("the allocation block size " + num(out.block_size) +
                       " is not a multiple of 512");
    if (out.blocks == 0)
        return damaged("the volume has no allocation blocks");
    const std::uint32_t bitmap_sectors = (out.blocks + 4095) / 4096;
    if (bitmap_start < 3 || first_block < bitmap_start + bitmap_sectors)
        return damaged("the bitmap (sector " + num(bitmap_start) +
                       ") and the allocation blocks (sector " + num(first_block) + ") overlap");
    out.bitmap_offset = std::size_t{bitmap_start} * sector_bytes;
    out.first_block_offset = std::size_t{first_block} * sector_bytes;
    if (out.first_block_offset + std::uint64_t{out.blocks} * out.block_size >
        size_ - 2 * sector_bytes)
        return damaged("the allocation blocks run past the end of the image");

    volume_info& info = out.info;
    const std::size_t label_length = m[mdb::label];
    if (label_length == 0 || label_length > mdb::max_label_bytes)
        return damaged("the volume name is " + num(label_length) + " bytes long");
    info.label.assign(reinterpret_cast<const char*>(m + mdb::label + 1), label_length);
    info.created = get32(m + mdb::created);
    info.modified = get32(m + mdb::modified);
    info.block_bytes = out.block_size;
    info.total_blocks = out.blocks;
    info.next_id = get32(m + mdb::next_id);

    std::uint32_t free_blocks = 0;
    for (std::uint32_t b = 0; b < out.blocks; ++b)
        free_blocks += block_in_use(b) ? 0 : 1;
    if (free_blocks != get16(m + mdb::free_blocks))
        return damaged("the volume counts " + num(get16(m + mdb::free_blocks)) +
                       " free blocks, and its bitmap " + num(free_blocks));
    info.free_bytes = std::uint64_t{free_blocks} * out.block_size;

    tree_file extents;
    if (error e = open_tree("extents", mdb::extents_bytes, mdb::extents_extents, extents))
        return e;
    const unsigned char* h = nullptr;
    std::vector<bool> in_map;
    if (error e = check_header(extents, header::extents_max_key, h, in_map))
        return e;
    if (get16(h + header::depth) != 0 || get32(h + header::leaf_records) != 0 ||
        get32(h + header::root) != 0)
        return unsupported("the extents overflow file is in use");

    if (error e = open_tree("catalog", mdb::catalog_bytes, mdb::catalog_extents, out.catalog))
        return e;
    if (error e = read_catalog())
        return e;
    info.catalog_nodes = out.catalog.nodes;
    info.free_catalog_nodes = get32(image_ + out.catalog.node_offset[0] + header::free_nodes);
    return check_records();
}

} // namespace

error read_volume(const unsigned char* image, std::size_t size, volume_info& info) {
    parsed p;
    if (error e = reader(image, size).read(p))
        return e;
    info = std::move(p.info);
    return {};
}

error add_documents(std::vector<unsigned char>& image, const std::vector<document>& documents,
                    std::uint32_t date) {
    parsed p;
    if (error e = reader(image.data(), image.size()).read(p))
        return e;
    const unsigned char* m = image.data() + mdb_offset;
    if ((get16(m + mdb::attributes) & (mdb::software_lock | 0x0080)) != 0)
        return unsupported("the volume is locked");
    if (p.block_size != block_bytes)
        return unsupported("the volume's allocation blocks are not 512 bytes");

    std::vector<std::string_view> names;
    for (const auto& d : documents) {
        if (d.type.size() != 4 || d.creator.size() != 4)
            return {fault::bad_name, "a document's type and creator must be four bytes each"};
        names.push_back(d.name);
    }
    std::vector<std::size_t> order;
    if (error e = detail::check_documents(names, order))
        return e;
    for (const auto& r : p.records) {
        if (r.parent != id::root || r.name.empty())
            continue;
        for (std::size_t i = 0; i < names.size(); ++i)
            if (compare_names(names[i], r.name) == 0)
                return {fault::duplicate_name, "document " + std::to_string(i + 1) +
                                                   ": the disk already holds an item whose "
                                                   "name the catalog takes as the same"};
    }

    // The catalog: every record as it was, the root's count and date brought
    // up to date, and the new files among them in key order.
    const std::uint32_t count = static_cast<std::uint32_t>(documents.size());
    const std::uint32_t next_id = p.info.next_id;
    // IDs are 32 bits and never reused: a volume whose next ID is near the
    // top has no ID for a new file, rather than one that wraps to a reserved
    // ID.
    if (count > 0xFFFFFFFFu - next_id)
        return {fault::no_room, "the disk's catalog IDs run out: its next ID is " +
                                    std::to_string(next_id) + ", and the documents need " +
                                    std::to_string(count)};
    std::vector<std::uint16_t> first_block(documents.size(), 0);
    auto catalog_records = [&] {
        std::vector<detail::record_bytes> records;
        for (const auto& r : p.records)
            records.push_back(r.bytes);
        auto* root = reinterpret_cast<unsigned char*>(records[p.root_record].data()) +
                     p.records[p.root_record].data;
        put16(root + folder::valence, get16(root + folder::valence) + count);
        put32(root + folder::modified, date);
        for (std::size_t i = 0; i < documents.size(); ++i) {
            const document& d = documents[i];
            records.push_back(detail::file_record(d.name, next_id + static_cast<std::uint32_t>(i),
                                                  d.type, d.creator, first_block[i],
                                                  static_cast<std::uint32_t>(d.data.size()), date));
        }
        std::stable_sort(records.begin(), records.end(), [](const auto& a, const auto& b) {
            return detail::compare_keys(detail::record_parent(a), detail::record_name(a),
                                        detail::record_parent(b), detail::record_name(b)) < 0;
        });
        return records;
    };
    std::vector<std::size_t> record_sizes;
    for (const auto& r : catalog_records())
        record_sizes.push_back(r.size());
    std::uint64_t data_blocks = 0;
    for (const auto& d : documents)
        data_blocks += detail::blocks_for(d.data.size());
    if (error e = detail::check_fit(get16(m + mdb::free_blocks), p.catalog.nodes, record_sizes,
                                    data_blocks, "the disk"))
        return e;

    // Each document in the first free run that holds it.
    std::vector<unsigned char> out = image;
    unsigned char* bitmap = out.data() + p.bitmap_offset;
    auto in_use = [&](std::uint32_t b) { return (bitmap[b / 8] & (0x80u >> (b % 8))) != 0; };
    std::uint32_t free_blocks = get16(m + mdb::free_blocks);
    std::uint32_t hint = get16(m + mdb::allocation_hint);
    for (std::size_t i = 0; i < documents.size(); ++i) {
        const std::uint32_t need = detail::blocks_for(documents[i].data.size());
        if (need == 0)
            continue;
        std::uint32_t run = 0, b = 0;
        for (; b < p.blocks && run < need; ++b)
            run = in_use(b) ? 0 : run + 1;
        if (run < need)
            return {fault::no_room, "document " + std::to_string(i + 1) + " needs " +
                                        std::to_string(need) +
                                        " free blocks in a row, and the disk has no such run"};
        const std::uint32_t start = b - need;
        for (std::uint32_t k = start; k < b; ++k)
            bitmap[k / 8] |= static_cast<unsigned char>(0x80u >> (k % 8));
        first_block[i] = static_cast<std::uint16_t>(start);
        std::memcpy(out.data() + p.first_block_offset + std::size_t{start} * block_bytes,
                    documents[i].data.data(), documents[i].data.size());
        free_blocks -= need;
        hint = b;
    }
    const std::vector<detail::record_bytes> records = catalog_records();

    std::vector<unsigned char> tree(std::size_t{p.catalog.nodes} * node::bytes, 0);
    detail::write_catalog(records, p.catalog.nodes, tree.data());
    for (std::uint32_t n = 0; n < p.catalog.nodes; ++n)
        std::memcpy(out.data() + p.catalog.node_offset[n],
                    tree.data() + std::size_t{n} * node::bytes, node::bytes);

    unsigned char* om = out.data() + mdb_offset;
    put32(om + mdb::modified, date);
    put16(om + mdb::root_files, get16(om + mdb::root_files) + count);
    put32(om + mdb::file_count, get32(om + mdb::file_count) + count);
    put32(om + mdb::next_id, next_id + count);
    put16(om + mdb::free_blocks, free_blocks);
    put16(om + mdb::allocation_hint, hint < p.blocks ? hint : 0);
    put32(om + mdb::write_count, get32(om + mdb::write_count) + 1);
    image.swap(out);
    return {};
}

} // namespace hfs
