// The catalog's B-tree: its nodes packed full from the left, the index
// levels above them, and the header node with its map.
#include "catalog.h"
#include "format.h"
#include "hfs.h"

#include <algorithm>
#include <cstring>

namespace hfs::detail {
namespace {

using namespace format;

void put_name31(unsigned char* p, std::string_view name) {
    p[0] = static_cast<unsigned char>(name.size());
    std::memcpy(p + 1, name.data(), name.size());
}

// Records per node as packed from the left: the start of each node's run.
std::vector<std::size_t> pack(const std::vector<std::size_t>& sizes) {
    std::vector<std::size_t> starts;
    std::size_t used = node::bytes; // forces a first node
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const std::size_t count = starts.empty() ? 0 : i - starts.back();
        if (used + sizes[i] + 2 * (count + 2) > node::bytes) {
            starts.push_back(i);
            used = node::descriptor_bytes;
        }
        used += sizes[i];
    }
    return starts;
}

// The tree's levels from the leaves up: each level's node starts, over the
// records (level 0) or the nodes of the level below.
std::vector<std::vector<std::size_t>> levels_of(const std::vector<std::size_t>& sizes) {
    std::vector<std::vector<std::size_t>> levels;
    if (sizes.empty())
        return levels;
    levels.push_back(pack(sizes));
    while (levels.back().size() > 1) {
        levels.push_back(
            pack(std::vector<std::size_t>(levels.back().size(), key::index_record_bytes)));
    }
    return levels;
}

void put_descriptor(unsigned char* n, std::uint32_t forward, std::uint32_t backward,
                    unsigned char kind, unsigned char height, std::size_t records) {
    put32(n + node::forward, forward);
    put32(n + node::backward, backward);
    n[node::kind] = kind;
    n[node::height] = height;
    put16(n + node::records, static_cast<std::uint32_t>(records));
}

// The bits of the header's map record, and of each map node's one record,
// which fills the node.
constexpr std::uint32_t header_map_bits = header::map_bytes * 8;
constexpr std::uint32_t map_node_bits = node::map_node_record_bytes * 8;

// Marks node i in use: in the header's map record (file's node 0) where i
// is one of the first nodes it covers, else in the map node after it that
// covers i. The map nodes are nodes 1, 2 and so on.
void set_map_bit(unsigned char* file, std::uint32_t i) {
    unsigned char* bits = file + header::map_record;
    if (i >= header_map_bits) {
        const std::uint32_t past = i - header_map_bits;
        bits = file + std::size_t{1 + past / map_node_bits} * node::bytes + node::descriptor_bytes;
        i = past % map_node_bits;
    }
    bits[i / 8] |= static_cast<unsigned char>(0x80u >> (i % 8));
}

void put_header(unsigned char* file, std::uint32_t total_nodes, std::uint16_t max_key, int depth,
                std::uint32_t root, std::uint32_t leaf_records, std::uint32_t first,
                std::uint32_t last, std::uint32_t used_nodes) {
    unsigned char* h = file;
    put_descriptor(h, 0, 0, node::header, 0, 3);
    put16(h + header::depth, static_cast<std::uint32_t>(depth));
    put32(h + header::root, root);
    put32(h + header::leaf_records, leaf_records);
    put32(h + header::first_leaf, first);
    put32(h + header::last_leaf, last);
    put16(h + header::node_size, node::bytes);
    put16(h + header::max_key, max_key);
    put32(h + header::nodes, total_nodes);
    put32(h + header::free_nodes, total_nodes - used_nodes);
    put16(h + node::offset_slot(0), header::header_record);
    put16(h + node::offset_slot(1), header::reserved_record);
    put16(h + node::offset_slot(2), header::map_record);
    put16(h + node::offset_slot(3), header::free_space);
    // The map nodes, where the header's map record is too short for the
    // tree, linked from the header in order.
    const std::uint32_t maps = map_nodes_for(total_nodes);
    for (std::uint32_t k = 1; k <= maps; ++k) {
        unsigned char* n = file + std::size_t{k} * node::bytes;
        put_descriptor(n, k < maps ? k + 1 : 0, k - 1, node::map, 0, 1);
        put16(n + node::offset_slot(0), node::descriptor_bytes);
        put16(n + node::offset_slot(1),
              static_cast<std::uint32_t>(node::descriptor_bytes + node::map_node_record_bytes));
    }
    put32(h + node::forward, maps > 0 ? 1 : 0);
    for (std::uint32_t i = 0; i < used_nodes; ++i)
        set_map_bit(file, i);
}

} // namespace

tree_plan plan_tree(const std::vector<std::size_t>& record_sizes) {
    tree_plan plan;
    for (const auto& level : levels_of(record_sizes)) {
        plan.nodes += static_cast<std::uint32_t>(level.size());
        ++plan.depth;
    }
    return plan;
}

std::uint32_t map_nodes_for(std::uint32_t total_nodes) {
    return total_nodes > header_map_bits
               ? (total_nodes - header_map_bits + map_node_bits - 1) / map_node_bits
               : 0;
}

std::uint32_t reserved_nodes(int depth) {
    return static_cast<std::uint32_t>(std::max(3, depth + 1));
}

void write_catalog(const std::vector<record_bytes>& records, std::uint32_t total_nodes,
                   unsigned char* file) {
    std::vector<std::size_t> sizes;
    for (const auto& r : records)
        sizes.push_back(r.size());
    const auto levels = levels_of(sizes);

    // Node numbers: the map nodes from 1, where there are any, then the
    // leaves, then each level above, the root last.
    std::vector<std::uint32_t> first_number;
    std::uint32_t next = 1 + map_nodes_for(total_nodes);
    for (const auto& level : levels) {
        first_number.push_back(next);
        next += static_cast<std::uint32_t>(level.size());
    }

    // The first record (its index within records) under each node of each
    // level, for the index keys.
    std::vector<std::vector<std::size_t>> first_record(levels.size());
    first_record[0] = levels[0];
    for (std::size_t l = 1; l < levels.size(); ++l)
        for (std::size_t start : levels[l])
            first_record[l].push_back(first_record[l - 1][start]);

    for (std::size_t l = 0; l < levels.size(); ++l) {
        const auto& starts = levels[l];
        const std::size_t items = l == 0 ? records.size() : levels[l - 1].size();
        for (std::size_t k = 0; k < starts.size(); ++k) {
            const std::uint32_t number = first_number[l] + static_cast<std::uint32_t>(k);
            unsigned char* n = file + static_cast<std::size_t>(number) * node::bytes;
            const std::size_t begin = starts[k];
            const std::size_t end = k + 1 < starts.size() ? starts[k + 1] : items;
            const std::uint32_t forward = k + 1 < starts.size() ? number + 1 : 0;
            const std::uint32_t backward = k > 0 ? number - 1 : 0;
            put_descriptor(n, forward, backward, l == 0 ? node::leaf : node::index,
                           static_cast<unsigned char>(l + 1), end - begin);
            std::size_t at = node::descriptor_bytes;
            for (std::size_t i = begin; i < end; ++i) {
                put16(n + node::offset_slot(i - begin), static_cast<std::uint32_t>(at));
                if (l == 0) {
                    std::memcpy(n + at, records[i].data(), records[i].size());
                    at += records[i].size();
                } else {
                    // The child's first key, the name zero-filled to 31 bytes.
                    const record_bytes& first = records[first_record[l - 1][i]];
                    n[at + key::length] = header::catalog_max_key;
                    put32(n + at + key::parent, record_parent(first));
                    put_name31(n + at + key::name_length, record_name(first));
                    put32(n + at + 1 + header::catalog_max_key,
                          first_number[l - 1] + static_cast<std::uint32_t>(i));
                    at += key::index_record_bytes;
                }
            }
            put16(n + node::offset_slot(end - begin), static_cast<std::uint32_t>(at));
        }
    }
    const std::uint32_t leaves = static_cast<std::uint32_t>(levels[0].size());
    put_header(file, total_nodes, header::catalog_max_key, static_cast<int>(levels.size()),
               next - 1, static_cast<std::uint32_t>(records.size()), first_number[0],
               first_number[0] + leaves - 1, next);
}

void write_empty_tree(std::uint32_t total_nodes, std::uint16_t max_key, unsigned char* file) {
    put_header(file, total_nodes, max_key, 0, 0, 0, 0, 0, 1 + map_nodes_for(total_nodes));
}

} // namespace hfs::detail
