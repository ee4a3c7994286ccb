// Reading a volume that may be anything, and adding documents to one.
//
// The reader checks the MDB's geometry, the bitmap against the free count,
// both B-tree files node by node (every link, count and offset, each node
// reached once, the levels' sibling chains, the map), every catalog record,
// the catalog's counts against the MDB, and that every block in use belongs
// to exactly one extent that the bitmap marks.
#include "catalog.h"
#include "errors.h"
#include "format.h"
#include "hfs.h"
#include "room.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <numeric>

namespace hfs {

using namespace format;

namespace {

// The deepest tree accepted; 512-byte nodes on a floppy never need more
// than four levels.
constexpr int max_depth = 8;
// Nodes one map record covers.
constexpr std::uint32_t map_record_nodes = header::map_bytes * 8;

using detail::damaged;
using detail::unsupported;
using check = volume_check;
using part = structure;

struct extent {
    std::uint32_t start = 0;
    std::uint32_t count = 0;
};

// A B-tree file: where its nodes are in the image.
struct tree_file {
    part file = part::none; // extents_file or catalog_file
    part tree = part::none; // extents_tree or catalog_tree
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
    error read_extents(const unsigned char* record, part what, std::uint32_t item,
                       std::vector<extent>& out) const;
    error open_tree(part file, part tree_part, std::size_t bytes_field, std::size_t extents_field,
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

error reader::read_extents(const unsigned char* record, part what, std::uint32_t item,
                           std::vector<extent>& out) const {
    out.clear();
    for (int i = 0; i < extents_per_record; ++i) {
        const extent e{get16(record + 4 * i), get16(record + 4 * i + 2)};
        if (e.count == 0)
            continue;
        if (e.start + e.count > p_->blocks)
            return damaged(what, check::extent_past_end)
                .item(item)
                .block(e.start)
                .found(e.count)
                .wanted(p_->blocks);
        out.push_back(e);
    }
    return {};
}

error reader::open_tree(part file, part tree_part, std::size_t bytes_field,
                        std::size_t extents_field, tree_file& tree) const {
    const unsigned char* m = image_ + mdb_offset;
    tree.file = file;
    tree.tree = tree_part;
    if (error e = read_extents(m + extents_field, file, 0, tree.extents))
        return e;
    std::uint64_t extent_bytes = 0;
    for (const extent& e : tree.extents)
        extent_bytes += std::uint64_t{e.count} * p_->block_size;
    const std::uint32_t bytes = get32(m + bytes_field);
    if (bytes > extent_bytes)
        return unsupported(file, check::in_overflow);
    if (bytes != extent_bytes)
        return damaged(file, check::file_length).found(bytes).wanted(extent_bytes);
    if (bytes < node::bytes)
        return damaged(file, check::file_empty);
    tree.nodes = bytes / node::bytes;
    for (const extent& e : tree.extents)
        for (std::uint64_t at = 0; at < std::uint64_t{e.count} * p_->block_size; at += node::bytes)
            tree.node_offset.push_back(p_->first_block_offset +
                                       std::size_t{e.start} * p_->block_size + at);
    return {};
}

error reader::check_header(const tree_file& tree, std::uint16_t max_key, const unsigned char*& h,
                           std::vector<bool>& in_map) const {
    const part what = tree.tree;
    h = image_ + tree.node_offset[0];
    if (h[node::kind] != node::header || h[node::height] != 0 || get16(h + node::records) != 3)
        return damaged(what, check::not_header);
    if (get16(h + node::offset_slot(0)) != header::header_record ||
        get16(h + node::offset_slot(1)) != header::reserved_record ||
        get16(h + node::offset_slot(2)) != header::map_record ||
        get16(h + node::offset_slot(3)) != header::free_space)
        return damaged(what, check::header_offsets);
    if (get16(h + header::node_size) != node::bytes)
        return unsupported(what, check::node_size).found(get16(h + header::node_size));
    if (get16(h + header::max_key) != max_key)
        return damaged(what, check::max_key).found(get16(h + header::max_key)).wanted(max_key);
    if (get32(h + header::nodes) != tree.nodes)
        return damaged(what, check::node_count).found(get32(h + header::nodes)).wanted(tree.nodes);
    if (get32(h + node::forward) != 0 || tree.nodes > map_record_nodes)
        return unsupported(what, check::map_nodes);
    in_map.assign(tree.nodes, false);
    std::uint32_t clear = 0;
    for (std::uint32_t i = 0; i < tree.nodes; ++i) {
        in_map[i] = (h[header::map_record + i / 8] & (0x80u >> (i % 8))) != 0;
        clear += in_map[i] ? 0 : 1;
    }
    if (!in_map[0])
        return damaged(what, check::header_free_in_map);
    if (get32(h + header::free_nodes) != clear)
        return damaged(what, check::free_nodes).found(get32(h + header::free_nodes)).wanted(clear);
    return {};
}

error reader::node_records(const tree_file& tree, std::uint32_t number,
                           std::vector<std::pair<std::size_t, std::size_t>>& spans) const {
    const unsigned char* n = image_ + tree.node_offset[number];
    auto at_node = [&](check c) { return damaged(part::catalog_node, c).node(number); };
    const std::size_t count = get16(n + node::records);
    if (count == 0)
        return at_node(check::no_records);
    if (node::descriptor_bytes + 2 * (count + 1) > node::bytes)
        return at_node(check::too_many_records).found(count);
    const std::size_t table = node::bytes - 2 * (count + 1);
    spans.clear();
    std::size_t previous = 0;
    for (std::size_t i = 0; i <= count; ++i) {
        const std::size_t at = get16(n + node::offset_slot(i));
        if (i == 0 && at != node::descriptor_bytes)
            return at_node(check::first_record);
        if (at % 2 != 0 || at > table || (i > 0 && at <= previous))
            return at_node(check::record_offset).found(at);
        if (i > 0)
            spans.emplace_back(previous, at - previous);
        previous = at;
    }
    return {};
}

// A catalog key at p of len bytes: its parent, name and data offset.
error parse_key(const unsigned char* p, std::size_t len, std::uint32_t node, std::size_t record,
                std::uint32_t& parent, std::string& name, std::size_t& data) {
    const std::size_t key_length = p[key::length];
    if (key_length < key::min_length || key_length > header::catalog_max_key ||
        1 + key_length > len)
        return damaged(part::catalog_node, check::key_length)
            .node(node)
            .record(record)
            .found(key_length);
    const std::size_t name_length = p[key::name_length];
    if (name_length > max_name_bytes || key::name + name_length > 1 + key_length)
        return damaged(part::catalog_node, check::name_length)
            .node(node)
            .record(record)
            .found(name_length);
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
        return damaged(part::catalog_tree, check::link_outside).node(number).wanted(tree.nodes);
    if (visited[number])
        return damaged(part::catalog_tree, check::tree_loops).node(number);
    visited[number] = true;
    auto at_node = [&](check c) { return damaged(part::catalog_node, c).node(number); };
    if (!in_map[number])
        return at_node(check::node_free_in_map);
    const unsigned char* n = image_ + tree.node_offset[number];
    const bool leaf = height == 1;
    if (n[node::kind] != (leaf ? node::leaf : node::index) || n[node::height] != height)
        return at_node(check::node_kind)
            .found(n[node::kind])
            .height(n[node::height])
            .wanted(static_cast<std::uint64_t>(height));
    levels[height].push_back(number);
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    if (error e = node_records(tree, number, spans))
        return e;
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const unsigned char* r = n + spans[i].first;
        const std::size_t len = spans[i].second;
        auto at_record = [&](check c) { return at_node(c).record(i); };
        std::uint32_t parent = 0;
        std::string name;
        std::size_t data = 0;
        if (error e = parse_key(r, len, number, i, parent, name, data))
            return e;
        const bool after_last =
            !have_last_ || detail::compare_keys(last_parent_, last_name_, parent, name) < 0;
        if (leaf) {
            if (!after_last)
                return at_record(check::keys_order);
            if (data >= len)
                return at_record(check::no_data);
            p_->records.push_back(
                {std::string(reinterpret_cast<const char*>(r), len), data, parent, name});
            have_last_ = true;
            last_parent_ = parent;
            last_name_ = name;
        } else {
            if (!after_last)
                return at_record(check::index_order);
            if (data + 4 != len)
                return at_record(check::index_record).found(len);
            std::uint32_t child_parent = 0;
            std::string child_name;
            if (error e = walk(get32(r + data), height - 1, in_map, visited, levels, child_parent,
                               child_name))
                return e;
            if (detail::compare_keys(parent, name, child_parent, child_name) > 0)
                return at_record(check::index_above_child);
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
        return damaged(part::catalog_tree, check::empty_catalog);
    if (depth > max_depth)
        return damaged(part::catalog_tree, check::depth).found(depth).wanted(max_depth);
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
                return damaged(part::catalog_node, check::sibling_link)
                    .node(level[i])
                    .height(height);
        }
    }
    if (levels[depth].size() != 1)
        return damaged(part::catalog_tree, check::root_not_alone);
    if (get32(h + header::first_leaf) != levels[1].front() ||
        get32(h + header::last_leaf) != levels[1].back())
        return damaged(part::catalog_tree, check::leaf_ends);
    if (get32(h + header::leaf_records) != p_->records.size())
        return damaged(part::catalog_tree, check::leaf_records)
            .found(get32(h + header::leaf_records))
            .wanted(p_->records.size());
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
        auto at_record = [&](fault code, check c) {
            return detail::volume_fault(code, part::catalog_record, c).record(i).parent(r.parent);
        };
        const unsigned char type = d[0];
        const std::size_t expected = type == record::folder ? record::folder_bytes
                                     : type == record::file ? record::file_bytes
                                     : type == record::folder_thread || type == record::file_thread
                                         ? record::thread_bytes
                                         : 0;
        if (expected == 0)
            return at_record(fault::unsupported, check::record_type).found(type);
        if (len != expected)
            return at_record(fault::damaged, check::record_size).found(len).wanted(expected);
        if (type == record::folder_thread || type == record::file_thread) {
            if (!r.name.empty())
                return at_record(fault::damaged, check::thread_key_name);
            if (d[thread::name] > max_name_bytes)
                return at_record(fault::damaged, check::thread_name_length).found(d[thread::name]);
            threads.emplace_back(i, type);
            continue;
        }
        if (r.name.empty())
            return at_record(fault::damaged, check::empty_name);
        const std::uint32_t item = get32(d + (type == record::folder ? folder::id : file::id));
        if ((item < id::first_user && item != id::root) || folders.count(item) != 0 ||
            files.count(item) != 0)
            return at_record(fault::damaged, check::id_reused).item(item);
        highest = std::max(highest, item);
        ++children[r.parent];
        if (type == record::folder) {
            folders[item] = {r.parent, r.name, get16(d + folder::valence)};
            if (item == id::root) {
                if (r.parent != id::root_parent || r.name != label)
                    return damaged(part::catalog_record, check::root_key).record(i);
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
            const part fwhat = data_fork ? part::data_fork : part::resource_fork;
            std::vector<extent> extents;
            if (error e = read_extents(d + fork, fwhat, item, extents))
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
                return damaged(fwhat, check::fork_too_long).item(item);
            if (physical != bytes || logical > physical)
                return damaged(fwhat, check::fork_lengths).item(item);
            if (!extents.empty() && start != extents.front().start)
                return damaged(fwhat, check::fork_start).item(item);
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
        return damaged(part::catalog_record, check::no_root);

    for (const auto& [index, type] : threads) {
        const leaf_entry& r = p_->records[index];
        const auto* d = reinterpret_cast<const unsigned char*>(r.bytes.data()) + r.data;
        const std::string name(reinterpret_cast<const char*>(d + thread::name + 1),
                               d[thread::name]);
        if (type == record::folder_thread) {
            auto f = folders.find(r.parent);
            if (f == folders.end() || f->second.thread ||
                f->second.parent != get32(d + thread::parent) || f->second.name != name)
                return damaged(part::thread, check::folder_thread).record(index).item(r.parent);
            f->second.thread = true;
        } else {
            auto f = files.find(r.parent);
            if (f == files.end())
                return damaged(part::thread, check::file_thread).record(index).item(r.parent);
        }
    }
    for (const auto& [item, f] : folders) {
        if (!f.thread)
            return damaged(part::thread, check::no_folder_thread).item(item);
        if (f.valence != children[item])
            return damaged(part::folder, check::valence)
                .item(item)
                .found(f.valence)
                .wanted(children[item]);
    }
    for (const auto& [parent, count] : children)
        if (parent != id::root_parent && folders.count(parent) == 0)
            return damaged(part::folder, check::orphans).parent(parent).found(count);

    const unsigned char* m = image_ + mdb_offset;
    if (get16(m + mdb::root_files) != info.files.size() ||
        get16(m + mdb::root_folders) != info.folders.size())
        return damaged(part::mdb, check::root_counts);
    if (get32(m + mdb::file_count) != files.size() ||
        get32(m + mdb::folder_count) != folders.size() - 1)
        return damaged(part::mdb, check::volume_counts);
    if (info.next_id <= highest)
        return damaged(part::mdb, check::next_id).found(info.next_id).wanted(highest);
    info.file_count = static_cast<std::uint32_t>(files.size());
    info.folder_count = static_cast<std::uint32_t>(folders.size() - 1);
    return check_blocks(fork_extents);
}

error reader::check_blocks(const std::vector<extent>& file_extents) {
    std::vector<bool> owned(p_->blocks, false);
    auto claim = [&](const extent& e) -> error {
        for (std::uint32_t b = e.start; b < e.start + e.count; ++b) {
            if (owned[b])
                return damaged(part::allocation_block, check::claimed_twice).block(b);
            if (!block_in_use(b))
                return damaged(part::allocation_block, check::used_but_free).block(b);
            owned[b] = true;
        }
        return {};
    };
    const unsigned char* m = image_ + mdb_offset;
    std::vector<extent> extents_file;
    if (error e = read_extents(m + mdb::extents_extents, part::extents_file, 0, extents_file))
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
        return detail::volume_fault(fault::not_a_volume, part::image, check::image_size)
            .found(size_);
    const unsigned char* m = image_ + mdb_offset;
    const std::uint16_t signature = get16(m + mdb::signature);
    if (signature == mdb::mfs_signature)
        return unsupported(part::mdb, check::mfs);
    if (signature != mdb::hfs_signature)
        return detail::volume_fault(fault::not_a_volume, part::mdb, check::no_signature);
    if (get16(m + mdb::embedded_signature) == mdb::plus_signature)
        return unsupported(part::mdb, check::hfs_plus);

    out.block_size = get32(m + mdb::block_size);
    out.blocks = get16(m + mdb::blocks);
    const std::uint32_t bitmap_start = get16(m + mdb::bitmap_start);
    const std::uint32_t first_block = get16(m + mdb::first_block);
    if (out.block_size == 0 || out.block_size % sector_bytes != 0)
        return damaged(part::mdb, check::block_size).found(out.block_size);
    if (out.blocks == 0)
        return damaged(part::mdb, check::no_blocks);
    const std::uint32_t bitmap_sectors = (out.blocks + 4095) / 4096;
    if (bitmap_start < 3 || first_block < bitmap_start + bitmap_sectors)
        return damaged(part::mdb, check::bitmap_overlap).found(bitmap_start).wanted(first_block);
    out.bitmap_offset = std::size_t{bitmap_start} * sector_bytes;
    out.first_block_offset = std::size_t{first_block} * sector_bytes;
    if (out.first_block_offset + std::uint64_t{out.blocks} * out.block_size >
        size_ - 2 * sector_bytes)
        return damaged(part::mdb, check::blocks_past_end);

    volume_info& info = out.info;
    const std::size_t label_length = m[mdb::label];
    if (label_length == 0 || label_length > mdb::max_label_bytes)
        return damaged(part::mdb, check::label_length).found(label_length);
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
        return damaged(part::volume_bitmap, check::free_count)
            .found(get16(m + mdb::free_blocks))
            .wanted(free_blocks);
    info.free_bytes = std::uint64_t{free_blocks} * out.block_size;

    tree_file extents;
    if (error e = open_tree(part::extents_file, part::extents_tree, mdb::extents_bytes,
                            mdb::extents_extents, extents))
        return e;
    const unsigned char* h = nullptr;
    std::vector<bool> in_map;
    if (error e = check_header(extents, header::extents_max_key, h, in_map))
        return e;
    if (get16(h + header::depth) != 0 || get32(h + header::leaf_records) != 0 ||
        get32(h + header::root) != 0)
        return unsupported(part::extents_tree, check::overflow_in_use);

    if (error e = open_tree(part::catalog_file, part::catalog_tree, mdb::catalog_bytes,
                            mdb::catalog_extents, out.catalog))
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
        return detail::finish(e);
    info = std::move(p.info);
    return {};
}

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
std::vector<detail::record_bytes> new_catalog(const parsed& p,
                                              const std::vector<document>& documents,
                                              const std::vector<std::uint16_t>& first_block,
                                              std::uint32_t date) {
    const std::uint32_t count = static_cast<std::uint32_t>(documents.size());
    std::vector<detail::record_bytes> records;
    for (const auto& r : p.records)
        records.push_back(r.bytes);
    auto* root = reinterpret_cast<unsigned char*>(records[p.root_record].data()) +
                 p.records[p.root_record].data;
    put16(root + folder::valence, get16(root + folder::valence) + count);
    put32(root + folder::modified, date);
    for (std::size_t i = 0; i < documents.size(); ++i) {
        const document& d = documents[i];
        records.push_back(detail::file_record(
            d.name, p.info.next_id + static_cast<std::uint32_t>(i), d.type, d.creator,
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
error check_new_names(const parsed& p, const std::vector<document>& documents) {
    std::vector<std::string_view> names;
    for (const auto& d : documents) {
        if (d.type.size() != 4 || d.creator.size() != 4)
            return detail::type_creator_error(names.size());
        names.push_back(d.name);
    }
    std::vector<std::size_t> order;
    if (error e = detail::check_documents(names, order))
        return e;
    for (const auto& r : p.records) {
        if (r.parent != id::root || r.name.empty())
            continue;
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (compare_names(names[i], r.name) == 0) {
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

// Whether the documents fit on the volume: catalog IDs, blocks, catalog
// nodes and a free run for each. The first of these that the documents
// together run out of is the fault, and its document the first that does
// not fit after those before it on any count.
error check_add_room(const parsed& p, const unsigned char* image,
                     const std::vector<document>& documents, std::vector<std::uint16_t>& start,
                     std::uint32_t& hint) {
    const unsigned char* m = image + mdb_offset;
    // IDs are 32 bits and never reused: a volume whose next ID is near the
    // top has no ID for a new file, rather than one that wraps to a reserved
    // ID.
    const std::uint32_t next_id = p.info.next_id;
    const std::uint64_t ids_left = 0xFFFFFFFFu - next_id;
    error fault;
    std::size_t first = no_document;
    if (documents.size() > ids_left) {
        fault = detail::room_error(room_fault::ids, volume_kind::disk, no_document);
        fault.found = documents.size();
        fault.wanted = next_id;
        first = static_cast<std::size_t>(ids_left);
    }
    std::vector<detail::catalog_entry> records;
    for (const auto& r : p.records)
        records.push_back({r.bytes.size(), no_document});
    for (std::size_t i = 0; i < documents.size(); ++i)
        records.push_back({detail::file_record_size(documents[i].name.size()), i});
    std::vector<std::pair<std::uint32_t, std::string_view>> keys;
    for (const auto& r : p.records)
        keys.emplace_back(r.parent, r.name);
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
    std::vector<std::uint64_t> need;
    for (const auto& d : documents)
        need.push_back(detail::blocks_for(d.data.size()));
    error fit = detail::check_fit(get16(m + mdb::free_blocks), p.catalog.nodes, sorted, need,
                                  volume_kind::disk);
    first = std::min(first, fit.document);
    if (!fault)
        fault = fit;
    std::vector<bool> used(p.blocks);
    for (std::uint32_t b = 0; b < p.blocks; ++b)
        used[b] = (image[p.bitmap_offset + b / 8] & (0x80u >> (b % 8))) != 0;
    const std::size_t no_run = place_documents(std::move(used), need, start, hint);
    first = std::min(first, no_run);
    if (!fault && no_run != no_document) {
        fault = detail::room_error(room_fault::run, volume_kind::disk, no_run);
        fault.found = need[no_run];
    }
    fault.document = first;
    return fault;
}

error add(std::vector<unsigned char>& image, const std::vector<document>& documents,
          std::uint32_t date) {
    parsed p;
    if (error e = reader(image.data(), image.size()).read(p))
        return e;
    const unsigned char* m = image.data() + mdb_offset;
    if ((get16(m + mdb::attributes) & (mdb::software_lock | 0x0080)) != 0)
        return unsupported(part::mdb, check::locked);
    if (p.block_size != block_bytes)
        return unsupported(part::mdb, check::block_bytes);
    if (error e = check_new_names(p, documents))
        return e;
    std::vector<std::uint16_t> first_block;
    std::uint32_t hint = get16(m + mdb::allocation_hint);
    if (error e = check_add_room(p, image.data(), documents, first_block, hint))
        return e;

    std::vector<unsigned char> out = image;
    unsigned char* bitmap = out.data() + p.bitmap_offset;
    std::uint32_t free_blocks = get16(m + mdb::free_blocks);
    for (std::size_t i = 0; i < documents.size(); ++i) {
        const std::uint32_t need = detail::blocks_for(documents[i].data.size());
        for (std::uint32_t k = first_block[i]; k < first_block[i] + need; ++k)
            bitmap[k / 8] |= static_cast<unsigned char>(0x80u >> (k % 8));
        if (need > 0)
            std::memcpy(out.data() + p.first_block_offset +
                            std::size_t{first_block[i]} * block_bytes,
                        documents[i].data.data(), documents[i].data.size());
        free_blocks -= need;
    }
    const std::vector<detail::record_bytes> records = new_catalog(p, documents, first_block, date);
    std::vector<unsigned char> tree(std::size_t{p.catalog.nodes} * node::bytes, 0);
    detail::write_catalog(records, p.catalog.nodes, tree.data());
    for (std::uint32_t n = 0; n < p.catalog.nodes; ++n)
        std::memcpy(out.data() + p.catalog.node_offset[n],
                    tree.data() + std::size_t{n} * node::bytes, node::bytes);

    const std::uint32_t count = static_cast<std::uint32_t>(documents.size());
    unsigned char* om = out.data() + mdb_offset;
    put32(om + mdb::modified, date);
    put16(om + mdb::root_files, get16(om + mdb::root_files) + count);
    put32(om + mdb::file_count, get32(om + mdb::file_count) + count);
    put32(om + mdb::next_id, p.info.next_id + count);
    put16(om + mdb::free_blocks, free_blocks);
    put16(om + mdb::allocation_hint, hint < p.blocks ? hint : 0);
    put32(om + mdb::write_count, get32(om + mdb::write_count) + 1);
    image.swap(out);
    return {};
}

} // namespace

error add_documents(std::vector<unsigned char>& image, const std::vector<document>& documents,
                    std::uint32_t date) {
    return detail::finish(add(image, documents, date));
}

} // namespace hfs
