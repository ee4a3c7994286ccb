/*
 * Checks an HFS volume image held in memory and sorts what it finds into faults, unsupported
 * features and departures from expected habits. check_volume goes from the MDB to the bitmap, the
 * two B-tree files, the catalog from root to leaves, and last the records in those leaves; each
 * stage reads through offsets and counts that earlier ones proved to be in range. Block ownership
 * is gathered on the way, so that the bitmap can be matched with the extents at the end. Helpers
 * for files and for running hfsutils in a private directory stand beside it.
 */
#include "hfs_check.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <stdexcept>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace test {
namespace {

// Bit 0 is the high bit of the first byte; bit 10 is the 0x20 bit of the second.
bool bit(const unsigned char* map, std::uint32_t i) {
    return (map[i / 8] >> (7 - i % 8)) & 1;
}

struct node_view {
    std::uint32_t number;
    const unsigned char* bytes;
};

// One B-tree file, its nodes through up to three extents.
struct tree_view {
    // Indexed by node number, each entry pointing at 512 bytes inside the image, which must
    // therefore outlive the view. header() needs at least one node; open_tree reports a problem
    // for a tree without blocks, so callers stop before using it.
    std::vector<const unsigned char*> nodes;
    const unsigned char* header() const { return nodes[0]; }
};

// Returns a problem, or the empty string.
std::string node_offsets(const unsigned char* n, std::vector<std::uint32_t>& offsets) {
    // The offset table grows backwards from the end of the node. It has one entry more than there
    // are records, the last giving the start of the free space.
    const std::uint32_t count = be16(n + 10);
    // The 14-byte descriptor and the table must fit together, which allows 248 records at most.
    // Tested first, because a larger count would take the reads below in front of the node.
    if (14 + 2 * (count + 1) > 512)
        return "record count past the node";
    offsets.clear();
    for (std::uint32_t i = 0; i <= count; ++i)
        offsets.push_back(be16(n + 510 - 2 * i));
    if (offsets[0] != 14)
        return "first record not at 14";
    // Strict ascent gives each record at least two bytes. With two records the table takes 6
    // bytes, so no offset may exceed 506.
    for (std::uint32_t i = 0; i <= count; ++i) {
        if (offsets[i] % 2 != 0 || offsets[i] > 512 - 2 * (count + 1) ||
            (i > 0 && offsets[i] <= offsets[i - 1]))
            return "record offsets not ascending, even and below the table";
    }
    return "";
}

} // namespace

// The sort weights, sixteen bytes a line from 0x00.
const unsigned char mac_roman_weights[256] = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F,
    0x20, 0x22, 0x23, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2F, 0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36,
    0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46,
    0x47, 0x48, 0x57, 0x59, 0x5D, 0x5F, 0x66, 0x68, 0x6A, 0x6C, 0x72, 0x74, 0x76, 0x78, 0x7A, 0x7E,
    0x8C, 0x8E, 0x90, 0x92, 0x95, 0x97, 0x9E, 0xA0, 0xA2, 0xA4, 0xA7, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD,
    0x4E, 0x48, 0x57, 0x59, 0x5D, 0x5F, 0x66, 0x68, 0x6A, 0x6C, 0x72, 0x74, 0x76, 0x78, 0x7A, 0x7E,
    0x8C, 0x8E, 0x90, 0x92, 0x95, 0x97, 0x9E, 0xA0, 0xA2, 0xA4, 0xA7, 0xAF, 0xB0, 0xB1, 0xB2, 0xB3,
    0x4A, 0x4C, 0x5A, 0x60, 0x7B, 0x7F, 0x98, 0x4F, 0x49, 0x51, 0x4A, 0x4B, 0x4C, 0x5A, 0x60, 0x63,
    0x64, 0x65, 0x6E, 0x6F, 0x70, 0x71, 0x7B, 0x84, 0x85, 0x86, 0x7F, 0x80, 0x9A, 0x9B, 0x9C, 0x98,
    0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0x94, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF, 0xC0, 0x4D, 0x81,
    0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xCB, 0x55, 0x8A, 0xCC, 0x4D, 0x81,
    0xCD, 0xCE, 0xCF, 0xD0, 0xD1, 0xD2, 0xD3, 0x26, 0x27, 0xD4, 0x20, 0x49, 0x4B, 0x80, 0x82, 0x82,
    0xD5, 0xD6, 0x24, 0x25, 0x2D, 0x2E, 0xD7, 0xD8, 0xA6, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF,
    0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0xEF,
    0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF,
};

// Returns a negative, zero or positive number. Zero means equal weights, not equal bytes, so names
// that differ just in characters of the same weight count as one key. When one name begins the
// other, the shorter comes first.
int compare_by_weights(const std::string& a, const std::string& b) {
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        // Without the cast, a character above 0x7F could be negative where char is signed and
        // index before the table.
        const int d = mac_roman_weights[static_cast<unsigned char>(a[i])] -
                      mac_roman_weights[static_cast<unsigned char>(b[i])];
        if (d != 0)
            return d;
    }
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

namespace {

int compare_keys(std::uint32_t parent_a, const std::string& a, std::uint32_t parent_b,
                 const std::string& b) {
    // The parent ID decides first, which keeps the children of a folder together in the leaves.
    // The IDs are compared, not subtracted, because an unsigned difference would wrap.
    if (parent_a != parent_b)
        return parent_a < parent_b ? -1 : 1;
    return compare_by_weights(a, b);
}

} // namespace

// A fault or an unsupported feature ends the check; a habit is noted once
// and the check goes on.
#define FAULT_UNLESS(condition, message)                                                           \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            result.fault = message;                                                                \
            result.problem = result.fault;                                                         \
            return result;                                                                         \
        }                                                                                          \
    } while (false)
// Like FAULT_UNLESS, this returns result, so it works in the body of check_volume but not in its
// lambdas. A habit noted earlier stays in result.habit while problem changes to the graver
// message.
#define UNSUPPORTED_UNLESS(condition, message)                                                     \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            result.unsupported = message;                                                          \
            result.problem = result.unsupported;                                                   \
            return result;                                                                         \
        }                                                                                          \
    } while (false)
// Later habits are dropped once one is noted. As nothing is returned, open_tree can use this macro
// too.
#define HABIT_UNLESS(condition, message)                                                           \
    do {                                                                                           \
        if (!(condition) && result.habit.empty()) {                                                \
            result.habit = message;                                                                \
            result.problem = result.habit;                                                         \
        }                                                                                          \
    } while (false)

// With ours set, two rules are stricter: the reserved start block of a fork must be zero, and the
// alternate MDB must be a full copy. result.records holds the leaf records read so far even when a
// fault ends the check.
volume_check check_volume(const std::vector<unsigned char>& image, bool ours) {
    volume_check result;
    const std::size_t size = image.size();
    // The boot blocks, the MDB and the alternate MDB near the end.
    FAULT_UNLESS(size % 512 == 0 && size >= 2048, "image of " + std::to_string(size) + " bytes");
    // The MDB follows two boot blocks of 512 bytes. The size test guarantees that it and the
    // alternate at size - 1024 can be read; in an image of 2048 bytes they are the same block.
    const unsigned char* m = image.data() + 1024;
    // Asked before the HFS signature, so that an MFS volume is reported as unsupported and not as
    // faulty.
    UNSUPPORTED_UNLESS(be16(m) != 0xD2D7, "MFS volume");
    FAULT_UNLESS(be16(m) == 0x4244, "signature");
    UNSUPPORTED_UNLESS(be16(m + 124) != 0x482B, "HFS Plus wrapper");
    const std::uint32_t block_size = be32(m + 20);
    const std::uint32_t blocks = be16(m + 18);
    const std::uint32_t bitmap_start = be16(m + 14);
    const std::uint32_t first_block = be16(m + 28);
    FAULT_UNLESS(block_size > 0 && block_size % 512 == 0, "allocation block size");
    FAULT_UNLESS(blocks > 0, "no allocation blocks");
    // Sectors 0 to 2 hold the boot blocks and the MDB. Each bitmap sector covers 4096 blocks, so
    // 1594 blocks need one sector and the first block can start at sector 4.
    FAULT_UNLESS(bitmap_start >= 3 && first_block >= bitmap_start + (blocks + 4095) / 4096,
                 "bitmap and allocation blocks overlap");
    // The sums are made in 64 bits, since blocks times block size can exceed 32. On an 800K floppy
    // they come out exact: (4 + 1594) * 512 = 818176 = 819200 - 1024. Together with the test above
    // this also keeps the bitmap inside the image.
    FAULT_UNLESS(std::uint64_t{first_block} * 512 + std::uint64_t{blocks} * block_size <=
                     size - 1024,
                 "allocation blocks past the end");
    const bool floppy = size == 819200 || size == 1474560;
    HABIT_UNLESS(floppy && block_size == 512 && bitmap_start == 3 && first_block == 4 &&
                     blocks == (size == 819200 ? 1594u : 2874u),
                 "geometry of a floppy");
    HABIT_UNLESS((be16(m + 10) & 0x0100) != 0 && (be16(m + 10) & 0x8000) == 0, "attributes");
    // The length byte is at most 255, so this read stays within the MDB even before the length is
    // tested.
    const std::string label(reinterpret_cast<const char*>(m + 37), m[36]);
    FAULT_UNLESS(!label.empty() && label.size() <= 27, "volume name length");
    HABIT_UNLESS(label.find(':') == std::string::npos, "volume name with a colon");
    for (std::size_t i = 162; i < 512; ++i)
        HABIT_UNLESS(m[i] == 0, "MDB past byte 162 not zero");

    const unsigned char* bitmap = image.data() + 512 * std::size_t{bitmap_start};
    std::uint32_t zero_bits = 0;
    // Runs to the end of the last bitmap sector: with 1594 blocks, bits 1594 to 4095 are looked at
    // too and should be clear. Clear bits below that are the free blocks.
    for (std::uint32_t b = 0; b < (blocks + 4095) / 4096 * 4096; ++b) {
        if (b >= blocks)
            HABIT_UNLESS(!bit(bitmap, b), "bitmap bit past the last block set");
        else if (!bit(bitmap, b))
            ++zero_bits;
    }
    FAULT_UNLESS(be16(m + 34) == zero_bits, "free block count against the bitmap");

    // Block owners: every extent claims its blocks once.
    std::vector<int> owners(blocks, 0);
    // An extent of no blocks holds none, wherever its start points.
    auto claim = [&](std::uint32_t start, std::uint32_t count) -> std::string {
        // Both numbers come from 16-bit fields, so the sum cannot wrap.
        if (count > 0 && start + count > blocks)
            return "an extent past the last block";
        for (std::uint32_t b = start; b < start + count; ++b) {
            if (owners[b] > 0)
                return "a block in two extents";
            if (!bit(bitmap, b))
                return "a block of an extent free in the bitmap";
            // Blocks claimed before a problem stay marked, which does no harm because callers turn
            // any problem into a fault that ends the check.
            owners[b] = 1;
        }
        return "";
    };
    auto block = [&](std::uint32_t b) {
        // With 512-byte blocks starting at sector 4, block 10 begins at byte 2048 + 5120 = 7168.
        // The caller must have claimed the extent first, as b is not tested here.
        return image.data() + 512 * std::size_t{first_block} + std::size_t{block_size} * b;
    };

    // One B-tree file: its extents and length, then its header node.
    auto open_tree = [&](std::size_t bytes_at, const std::string& name, tree_view& tree) {
        // bytes_at is where the MDB keeps the file's length, followed by three pairs of start and
        // count: for 130 the pairs are at 134, 138 and 142. Problems are left in result, and the
        // caller has to test for them before using the tree.
        std::uint64_t total = 0;
        for (int i = 0; i < 3; ++i) {
            const std::uint32_t start = be16(m + bytes_at + 4 + 4 * i);
            const std::uint32_t count = be16(m + bytes_at + 6 + 4 * i);
            HABIT_UNLESS(count > 0 || start == 0, name + " file extent of no blocks not zero");
            const std::string bad = claim(start, count);
            if (!bad.empty()) {
                result.fault = name + " file: " + bad;
                return;
            }
            // A block may hold several nodes: three blocks of 1024 bytes give six. Nodes are added
            // in extent order, which makes the index the node number.
            for (std::uint64_t k = 0; k < std::uint64_t{count} * block_size / 512; ++k)
                tree.nodes.push_back(block(start) + 512 * k);
            total += std::uint64_t{count} * block_size;
        }
        // More length than the three extents hold means that the rest is listed elsewhere, which
        // is not followed here; less is a plain contradiction.
        if (be32(m + bytes_at) > total)
            result.unsupported = name + " file in the extents overflow file";
        else if (be32(m + bytes_at) != total || total == 0)
            result.fault = name + " file length against its extents";
    };
    // Returns a fault as text, while the single habit it knows goes into the reference and is
    // raised after both trees have passed. tree_supported must have accepted the tree first.
    auto check_header = [&](const tree_view& tree, std::uint32_t max_key,
                            std::string& habit) -> std::string {
        const unsigned char* h = tree.header();
        if (h[8] != 1 || h[9] != 0 || be16(h + 10) != 3)
            return "header node descriptor";
        // The three records start at 14, 120 and 248, and free space at 504. The map therefore has
        // 256 bytes, one bit for each of up to 2048 nodes.
        if (be16(h + 510) != 14 || be16(h + 508) != 120 || be16(h + 506) != 248 ||
            be16(h + 504) != 504)
            return "header node record offsets";
        if (be16(h + 34) != max_key || be32(h + 36) != tree.nodes.size())
            return "header record sizes";
        // Counts clear bits for nodes that exist; bits beyond them matter just for the habit.
        std::uint32_t clear = 0;
        for (std::uint32_t i = 0; i < 256 * 8; ++i) {
            if (i >= tree.nodes.size() && bit(h + 248, i) && habit.empty())
                habit = "map bit past the nodes";
            if (i < tree.nodes.size() && !bit(h + 248, i))
                ++clear;
        }
        if (!bit(h + 248, 0))
            return "header node free in the map";
        if (be32(h + 40) != clear)
            return "free nodes against the map";
        return "";
    };
    auto tree_supported = [&](const tree_view& tree) {
        const unsigned char* h = tree.header();
        // A forward link would lead to further map nodes, and more than 2048 nodes would not fit
        // the map in the header. Both are refused, as is a node size other than 512, which the
        // code takes for granted.
        return be32(h) == 0 && tree.nodes.size() <= 256 * 8 && be16(h + 32) == 512;
    };

    tree_view extents, catalog;
    open_tree(130, "extents", extents);
    // The message is already in result.fault; the macro is still needed to copy it into problem
    // and to return.
    FAULT_UNLESS(result.fault.empty(), result.fault);
    UNSUPPORTED_UNLESS(result.unsupported.empty(), result.unsupported);
    UNSUPPORTED_UNLESS(tree_supported(extents), "extents tree with map nodes or other nodes");
    std::string habit;
    const std::string extents_fault = check_header(extents, 7, habit);
    FAULT_UNLESS(extents_fault.empty(), "extents " + extents_fault);
    // Depth, root and leaf record count must be zero. With no overflow records, the three extents
    // in each file record describe a fork completely.
    UNSUPPORTED_UNLESS(be16(extents.header() + 14) == 0 && be32(extents.header() + 16) == 0 &&
                           be32(extents.header() + 20) == 0,
                       "extents overflow file in use");
    open_tree(146, "catalog", catalog);
    FAULT_UNLESS(result.fault.empty(), result.fault);
    UNSUPPORTED_UNLESS(result.unsupported.empty(), result.unsupported);
    UNSUPPORTED_UNLESS(tree_supported(catalog), "catalog tree with map nodes or other nodes");
    const std::string catalog_fault = check_header(catalog, 37, habit);
    FAULT_UNLESS(catalog_fault.empty(), "catalog " + catalog_fault);
    // Raised this late so that a fault in either tree header is reported first.
    HABIT_UNLESS(habit.empty(), habit);
    HABIT_UNLESS(be32(extents.header()) == 0 && be32(catalog.header()) == 0 &&
                     be32(extents.header() + 4) == 0 && be32(catalog.header() + 4) == 0,
                 "header node links");

    // The catalog level by level from the root.
    const unsigned char* h = catalog.header();
    // Each level needs a node of its own besides the header, so a sound depth is below the number
    // of nodes.
    const int depth = be16(h + 14);
    result.depth = depth;
    FAULT_UNLESS(depth >= 1 && static_cast<std::size_t>(depth) < catalog.nodes.size(),
                 "catalog depth");
    std::vector<std::uint32_t> level{be32(h + 16)};
    // Catches a node that is reached twice, which would otherwise let children point back up the
    // tree.
    std::set<std::uint32_t> seen;
    std::vector<std::uint32_t> leaves;
    // The index records of each level in key order, the root's first, and
    // each index node's children.
    struct index_record {
        catalog_entry key;
        std::uint32_t child;
    };
    std::vector<std::vector<index_record>> index_levels;
    std::map<std::uint32_t, std::vector<std::uint32_t>> children_of;
    // Each node's first and last leaf keys in its subtree.
    std::map<std::uint32_t, std::pair<catalog_entry, catalog_entry>> span;
    // Goes down one level at a time. level lists the nodes of this height in key order, and below
    // gathers the children named by their records to become the next level.
    for (int height = depth; height >= 1; --height) {
        std::vector<std::uint32_t> below;
        std::vector<catalog_entry> keys; // of this level, in order
        if (height > 1)
            index_levels.emplace_back();
        for (std::size_t i = 0; i < level.size(); ++i) {
            const std::uint32_t number = level[i];
            // The insert inside the condition both records the node and detects a repeat. Node 0
            // is the header and is never a valid child.
            FAULT_UNLESS(number > 0 && number < catalog.nodes.size() && seen.insert(number).second,
                         "node number out of range or reached twice");
            FAULT_UNLESS(bit(h + 248, number), "node in use but free in the map");
            const unsigned char* n = catalog.nodes[number];
            FAULT_UNLESS(n[8] == (height == 1 ? 0xFF : 0) && n[9] == height, "node kind or height");
            // The links must chain the nodes in the same order in which the level above names
            // them, with zero at both ends.
            FAULT_UNLESS(be32(n) == (i + 1 < level.size() ? level[i + 1] : 0) &&
                             be32(n + 4) == (i > 0 ? level[i - 1] : 0),
                         "sibling links");
            std::vector<std::uint32_t> offsets;
            const std::string bad = node_offsets(n, offsets);
            FAULT_UNLESS(bad.empty(), "node: " + bad);
            FAULT_UNLESS(offsets.size() > 1, "node without records");
            for (std::size_t r = 0; r + 1 < offsets.size(); ++r) {
                const unsigned char* rec = n + offsets[r];
                const std::uint32_t length = offsets[r + 1] - offsets[r];
                const std::uint32_t name_length = rec[6];
                // The first byte counts the key bytes after itself: one reserved, four of parent
                // ID, one of name length, then the name. A name of 31 characters gives the maximum
                // of 37.
                FAULT_UNLESS(name_length <= 31 && 6 + name_length <= rec[0] && rec[0] <= 37 &&
                                 1u + rec[0] <= length,
                             "key length");
                // Keeps the whole record, so that the later pass can work from result.records
                // without going back to the nodes.
                catalog_entry e{be32(rec + 2),
                                std::string(reinterpret_cast<const char*>(rec + 7), name_length),
                                std::string(reinterpret_cast<const char*>(rec), length)};
                // keys is not reset between nodes, so the order is also checked from the last
                // record of one node to the first of the next. Equal keys are a fault.
                if (!keys.empty())
                    FAULT_UNLESS(
                        compare_keys(keys.back().parent, keys.back().name, e.parent, e.name) < 0,
                        height > 1 ? "index keys out of order" : "leaf keys out of order");
                // Data starts on an even offset after the key: a key length of 37 puts it at 38,
                // and lengths 6 and 7 both put it at 8.
                const std::uint32_t data = (1 + rec[0] + 1) & ~1u;
                if (height > 1) {
                    FAULT_UNLESS(length == data + 4, "index record length");
                    HABIT_UNLESS(rec[0] == 37, "index key shorter than 37 bytes");
                    for (std::uint32_t k = 7 + name_length; k < 1u + rec[0]; ++k)
                        HABIT_UNLESS(rec[k] == 0, "index key not zero-filled");
                    below.push_back(be32(rec + data));
                    index_levels.back().push_back({e, be32(rec + data)});
                    children_of[number].push_back(be32(rec + data));
                } else {
                    FAULT_UNLESS(data < length, "leaf record without data");
                    result.records.push_back(e);
                    if (r == 0)
                        span[number].first = e;
                    // Overwritten by each record, so it ends as the last key of the leaf.
                    span[number].second = e;
                }
                keys.push_back(e);
            }
            if (height == 1)
                leaves.push_back(number);
        }
        if (height > 1) {
            // Each index key is at most its child's first key; the writer
            // makes them equal.
            for (std::size_t c = 0; c < below.size(); ++c) {
                // below[c] belongs to keys[c], because each index record added one entry to both.
                const std::uint32_t child_number = below[c];
                FAULT_UNLESS(child_number > 0 && child_number < catalog.nodes.size(),
                             "child number out of range");
                const unsigned char* child = catalog.nodes[child_number];
                std::vector<std::uint32_t> child_offsets;
                // The child gets its full check when its own level is reached, so its offsets have
                // to be proved here before its first key is read at byte 14.
                FAULT_UNLESS(node_offsets(child, child_offsets).empty() &&
                                 child_offsets.size() > 1 && child[14 + 6] <= 31,
                             "child node records");
                const std::string first_name(reinterpret_cast<const char*>(child + 14 + 7),
                                             child[14 + 6]);
                const int order =
                    compare_keys(keys[c].parent, keys[c].name, be32(child + 14 + 2), first_name);
                FAULT_UNLESS(order <= 0, "index key above its child's first key");
                HABIT_UNLESS(order == 0, "index key differs from its child's first key");
            }
        }
        level = below;
    }
    // An index key leads a search to its child: it is above every key
    // before the child's subtree and at most the subtree's first.
    for (auto records = index_levels.rbegin(); records != index_levels.rend(); ++records) {
        // The lowest index level comes first, so the spans of the children are known when their
        // parent needs them. Leaves have no entry in children_of and keep the span set during the
        // walk.
        for (const index_record& r : *records) {
            const std::vector<std::uint32_t>& children = children_of[r.child];
            if (!children.empty())
                span[r.child] = {span[children.front()].first, span[children.back()].second};
        }
        for (std::size_t c = 0; c < records->size(); ++c) {
            const index_record& r = (*records)[c];
            const catalog_entry& first = span[r.child].first;
            FAULT_UNLESS(compare_keys(r.key.parent, r.key.name, first.parent, first.name) <= 0,
                         "index key above the first key of its subtree");
            // The neighbour to the left must end strictly below this key, or a search for its last
            // key would be led into the wrong child.
            if (c > 0) {
                const catalog_entry& last = span[(*records)[c - 1].child].second;
                FAULT_UNLESS(compare_keys(last.parent, last.name, r.key.parent, r.key.name) < 0,
                             "index key not above the keys before its subtree");
            }
        }
    }
    // leaves cannot be empty here: each node passed had a record, so the walk reached height 1
    // with at least one node.
    FAULT_UNLESS(leaves.front() == be32(h + 24) && leaves.back() == be32(h + 28),
                 "first and last leaf");
    FAULT_UNLESS(result.records.size() == be32(h + 20), "leaf record count");
    // The map marks the tree's nodes and no others.
    for (std::uint32_t n = 1; n < catalog.nodes.size(); ++n)
        if (seen.count(n) == 0)
            FAULT_UNLESS(!bit(h + 248, n), "a node marked in use outside the tree");

    // Records: kinds, lengths, the root, threads, counts, IDs.
    struct folder_seen {
        std::uint32_t parent;
        std::string name;
        std::uint32_t valence;
        // Set when the matching thread record turns up, so a second thread for the same folder is
        // a fault.
        bool thread = false;
    };
    std::map<std::uint32_t, folder_seen> folder_records;
    std::map<std::uint32_t, bool> file_flags; // ID -> thread flag
    // Direct children by parent ID, files and folders together; thread records are not counted.
    std::map<std::uint32_t, std::uint32_t> children;
    // Points into result.records, which must not grow from here on.
    std::vector<const catalog_entry*> threads;
    std::uint32_t root_files = 0, root_folders = 0, files = 0, folders = 0, highest = 0;
    for (const catalog_entry& e : result.records) {
        const auto* rec = reinterpret_cast<const unsigned char*>(e.bytes.data());
        // The walk proved that data lies inside each leaf record, so the type byte can be read.
        // Other fields wait for the length tests below.
        const std::size_t data = (1 + rec[0] + 1) & ~std::size_t{1};
        const unsigned char* d = rec + data;
        const std::size_t length = e.bytes.size() - data;
        UNSUPPORTED_UNLESS(d[0] >= 1 && d[0] <= 4, "record of an unknown type");
        // Threads are put aside because they are keyed by the item's own ID and may come before
        // its record: folder 16 inside folder 20 has its thread under parent 16 and its record
        // under parent 20.
        if (d[0] == 3 || d[0] == 4) {
            FAULT_UNLESS(length == 46, "thread record length");
            FAULT_UNLESS(e.name.empty(), "thread record with a name");
            FAULT_UNLESS(d[14] <= 31, "thread name length");
            threads.push_back(&e);
            continue;
        }
        FAULT_UNLESS(length == (d[0] == 1 ? 70u : 102u), "folder or file record length");
        FAULT_UNLESS(!e.name.empty(), "empty name");
        const std::uint32_t id = be32(d + (d[0] == 1 ? 6 : 20));
        // Files and folders share one set of IDs. Those below 16 are reserved, except for the root
        // folder's 2.
        FAULT_UNLESS((id >= 16 || id == 2) && folder_records.count(id) == 0 &&
                         file_flags.count(id) == 0,
                     "catalog ID reserved or used twice");
        highest = std::max(highest, id);
        ++children[e.parent];
        if (d[0] == 1) {
            folder_records[id] = {e.parent, e.name, be16(d + 4)};
            if (id == 2) {
                FAULT_UNLESS(e.parent == 1 && e.name == label, "root folder's key");
                HABIT_UNLESS(be32(d + 10) == be32(m + 2), "root folder's date");
            } else {
                // The root folder itself is left out of the totals, and root_folders counts just
                // the folders directly inside it.
                ++folders;
                root_folders += e.parent == 2;
            }
            continue;
        }
        file_flags[id] = (d[2] & 0x02) != 0;
        HABIT_UNLESS(be32(d + 98) == 0, "file record's reserved word not zero");
        HABIT_UNLESS((d[2] & 0x02) == 0, "file thread flag");
        ++files;
        root_files += e.parent == 2;
        // The extents of the data fork start at 74 and those of the resource fork at 86. The same
        // claim as for the trees is used, so a block shared by a fork and a tree, or by two forks,
        // is found.
        for (std::size_t fork : {74u, 86u}) {
            std::uint32_t count = 0;
            for (int k = 0; k < 3; ++k) {
                const std::uint32_t start = be16(d + fork + 4 * k);
                const std::uint32_t blocks_of = be16(d + fork + 2 + 4 * k);
                HABIT_UNLESS(blocks_of > 0 || start == 0, "fork extent of no blocks not zero");
                const std::string bad = claim(start, blocks_of);
                FAULT_UNLESS(bad.empty(), "a fork's extent: " + bad);
                count += blocks_of;
            }
            const std::uint32_t logical = be32(d + (fork == 74 ? 26 : 36));
            const std::uint32_t physical = be32(d + (fork == 74 ? 30 : 40));
            const std::uint32_t start = be16(d + (fork == 74 ? 24 : 34));
            // The physical length lies between the logical and the
            // extents' bytes; the first-block field is reserved.
            FAULT_UNLESS(physical <= std::uint64_t{count} * block_size && logical <= physical,
                         "fork lengths against its extents");
            HABIT_UNLESS(physical == std::uint64_t{count} * block_size,
                         "fork extents past its physical length");
            // With 512-byte blocks, a fork of 513 bytes takes 1024, below 513 + 512 = 1025, while
            // 1536 would mean a spare block.
            HABIT_UNLESS(physical < logical + block_size, "fork with blocks to spare");
            // The start-block field is reserved: zero, as Apple's checker
            // wants it; hfsutils writes the first extent's start there.
            HABIT_UNLESS(start == 0 || (!ours && count > 0 && start == be16(d + fork)),
                         "reserved fork start block not zero");
        }
    }
    FAULT_UNLESS(folder_records.count(2) == 1, "no root folder");
    std::set<std::uint32_t> file_threads;
    for (const catalog_entry* e : threads) {
        const auto* rec = reinterpret_cast<const unsigned char*>(e->bytes.data());
        const unsigned char* d = rec + ((1 + rec[0] + 1) & ~1);
        const std::string name(reinterpret_cast<const char*>(d + 15), d[14]);
        if (d[0] == 3) {
            auto f = folder_records.find(e->parent);
            // Parent and name in the thread must repeat those of the folder record, the name byte
            // for byte and not by weight.
            FAULT_UNLESS(f != folder_records.end() && !f->second.thread &&
                             f->second.parent == be32(d + 10) && f->second.name == name,
                         "folder thread matches no folder record");
            f->second.thread = true;
        } else {
            auto f = file_flags.find(e->parent);
            FAULT_UNLESS(f != file_flags.end(), "file thread matches no file record");
            HABIT_UNLESS(f->second, "file thread of a file without the flag");
            file_threads.insert(e->parent);
        }
    }
    for (const auto& [id, flag] : file_flags)
        FAULT_UNLESS(!flag || file_threads.count(id) == 1, "file thread flag without a thread");
    for (const auto& [id, f] : folder_records) {
        FAULT_UNLESS(f.thread, "folder without a thread");
        // For an empty folder the lookup adds a count of zero, which then matches a valence of
        // zero.
        FAULT_UNLESS(f.valence == children[id], "folder valence");
    }
    for (const auto& [parent, count] : children)
        FAULT_UNLESS(parent == 1 || folder_records.count(parent) == 1,
                     "records in a folder that does not exist");
    FAULT_UNLESS(be16(m + 12) == root_files && be32(m + 84) == files &&
                     be16(m + 82) == root_folders && be32(m + 88) == folders,
                 "MDB counts");
    FAULT_UNLESS(be32(m + 30) > highest, "next catalog ID");
    for (std::uint32_t b = 0; b < blocks; ++b)
        FAULT_UNLESS(owners[b] == 1 || !bit(bitmap, b), "block in use outside every extent");
    const unsigned char* alternate = image.data() + size - 1024;
    if (ours) {
        HABIT_UNLESS(std::equal(m, m + 512, alternate), "alternate MDB differs");
    } else {
        // For other writers just the signature, the creation date, the geometry and the extents of
        // the two trees have to agree; fields such as the free block count may differ.
        HABIT_UNLESS(be16(alternate) == 0x4244 && be32(alternate + 2) == be32(m + 2) &&
                         std::equal(m + 18, m + 30, alternate + 18) &&
                         std::equal(m + 130, m + 162, alternate + 130),
                     "alternate MDB geometry");
    }
    for (std::size_t i = 0; i < 1024; ++i)
        HABIT_UNLESS(image[i] == 0, "boot blocks not zero");
    return result;
}

#undef FAULT_UNLESS
#undef UNSUPPORTED_UNLESS
#undef HABIT_UNLESS

// Makes one shell word. A quote inside closes the string, is added escaped and opens it again, so
// it's becomes 'it'\''s'.
std::string quoted(const std::string& word) {
    std::string out = "'";
    for (const char c : word) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

// A file that cannot be opened gives an empty vector, which check_volume reports as an image of 0
// bytes.
std::vector<unsigned char> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

void write_bytes(const std::string& path, const std::vector<unsigned char>& data) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()),
              static_cast<std::streamsize>(data.size()));
    // An open that failed leaves the stream in a failed state, so this test covers that as well as
    // the write.
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

#ifndef _WIN32
const char* const hfsutils::missing =
    "hfsutils is not installed (hmount, hls, hcopy and the rest); this test needs it as the "
    "independent reader of disks: apt-get install hfsutils";

bool hfsutils::installed() {
    // The shell is asked once per process and the answer kept. The loop stops at the first tool it
    // cannot find.
    static const bool found =
        std::system("for tool in hformat hmount humount hls hcopy hattrib hmkdir hdel hrename; do"
                    " command -v $tool >/dev/null 2>&1 || exit 1; done") == 0;
    return found;
}

hfsutils::hfsutils() {
    // Has to be a writable array, because mkdtemp replaces the X characters in place.
    char name[] = "/tmp/pbm2pntg-hfs-XXXXXX";
    if (mkdtemp(name) == nullptr)
        throw std::runtime_error("cannot make a temporary directory");
    directory_ = name;
}

hfsutils::~hfsutils() {
    std::error_code ignored;
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(directory_, ignored);
}

int hfsutils::run(const std::string& command, std::string* output) const {
    // HOME holds hfsutils' record of the current volume; exported, so that
    // every command of the line sees the private one.
    const std::string line = "export HOME=" + quoted(directory_) + " && cd " + quoted(directory_) +
                             " && { " + command + "; } 2>&1";
    FILE* pipe = popen(line.c_str(), "r");
    if (pipe == nullptr)
        return -1;
    std::string text;
    char buffer[4096];
    // Read to the end before pclose, or a command with much output could be cut off while writing.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        text.append(buffer, n);
    const int status = pclose(pipe);
    if (output != nullptr)
        *output = text;
    // A command ended by a signal gives -1, as does a failed popen; in the latter case output is
    // left untouched.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
#else
const char* const hfsutils::missing = "hfsutils does not run on this system; these tests need it";
// Lets tests on this system find out that they cannot use the tools, with missing as the
// explanation.
bool hfsutils::installed() {
    return false;
}
hfsutils::hfsutils() = default;
hfsutils::~hfsutils() = default;
int hfsutils::run(const std::string&, std::string*) const {
    return -1;
}
#endif

} // namespace test
