#include "hfs_check.h"

#include "hfs.h"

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

std::uint32_t be16(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0] << 8 | p[1]);
}
std::uint32_t be32(const unsigned char* p) {
    return be16(p) << 16 | be16(p + 2);
}

bool bit(const unsigned char* map, std::uint32_t i) {
    return (map[i / 8] >> (7 - i % 8)) & 1;
}

struct node_view {
    std::uint32_t number;
    const unsigned char* bytes;
};

// One B-tree file, its nodes through up to three extents.
struct tree_view {
    std::vector<const unsigned char*> nodes;
    const unsigned char* header() const { return nodes[0]; }
};

// Returns a problem, or the empty string.
std::string node_offsets(const unsigned char* n, std::vector<std::uint32_t>& offsets) {
    const std::uint32_t count = be16(n + 10);
    if (14 + 2 * (count + 1) > 512)
        return "record count past the node";
    offsets.clear();
    for (std::uint32_t i = 0; i <= count; ++i)
        offsets.push_back(be16(n + 510 - 2 * i));
    if (offsets[0] != 14)
        return "first record not at 14";
    for (std::uint32_t i = 0; i <= count; ++i) {
        if (offsets[i] % 2 != 0 || offsets[i] > 512 - 2 * (count + 1) ||
            (i > 0 && offsets[i] <= offsets[i - 1]))
            return "record offsets not ascending, even and below the table";
    }
    return "";
}

} // namespace

#define CHECK_THAT(condition, message)                                                             \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            result.problem = message;                                                              \
            return result;                                                                         \
        }                                                                                          \
    } while (false)

volume_check check_volume(const std::vector<unsigned char>& image, bool alternate_equal) {
    volume_check result;
    const std::size_t size = image.size();
    CHECK_THAT(size == 819200 || size == 1474560, "image size " + std::to_string(size));
    const unsigned char* m = image.data() + 1024;
    const std::uint32_t blocks = size == 819200 ? 1594 : 2874;
    CHECK_THAT(be16(m) == 0x4244, "signature");
    CHECK_THAT(be32(m + 20) == 512 && be16(m + 14) == 3 && be16(m + 28) == 4 &&
                   be16(m + 18) == blocks,
               "geometry");
    CHECK_THAT((be16(m + 10) & 0x0100) != 0 && (be16(m + 10) & 0x8000) == 0, "attributes");
    const std::string label(reinterpret_cast<const char*>(m + 37), m[36]);
    CHECK_THAT(!label.empty() && label.size() <= 27 && label.find(':') == std::string::npos,
               "volume name");
    for (std::size_t i = 162; i < 512; ++i)
        CHECK_THAT(m[i] == 0, "MDB past byte 162 not zero");

    const unsigned char* bitmap = image.data() + 1536;
    std::uint32_t zero_bits = 0;
    for (std::uint32_t b = 0; b < 512 * 8; ++b) {
        if (b >= blocks)
            CHECK_THAT(!bit(bitmap, b), "bitmap bit past the last block set");
        else if (!bit(bitmap, b))
            ++zero_bits;
    }
    CHECK_THAT(be16(m + 34) == zero_bits, "free block count against the bitmap");

    // Block owners: every extent claims its blocks once.
    std::vector<int> owners(blocks, 0);
    auto claim = [&](std::uint32_t start, std::uint32_t count) {
        for (std::uint32_t b = start; b < start + count; ++b) {
            if (b >= blocks || owners[b] > 0 || !bit(bitmap, b))
                return false;
            owners[b] = 1;
        }
        return true;
    };
    auto block = [&](std::uint32_t b) { return image.data() + 2048 + 512 * std::size_t{b}; };

    auto open_tree = [&](std::size_t bytes_at, tree_view& tree) {
        std::uint32_t total = 0;
        for (int i = 0; i < 3; ++i) {
            const std::uint32_t start = be16(m + bytes_at + 4 + 4 * i);
            const std::uint32_t count = be16(m + bytes_at + 6 + 4 * i);
            if (!claim(start, count))
                return false;
            for (std::uint32_t k = 0; k < count; ++k)
                tree.nodes.push_back(block(start + k));
            total += count;
        }
        return be32(m + bytes_at) == total * 512 && total > 0;
    };
    auto check_header = [&](const tree_view& tree, std::uint32_t max_key) -> std::string {
        const unsigned char* h = tree.header();
        if (h[8] != 1 || h[9] != 0 || be16(h + 10) != 3 || be32(h) != 0)
            return "header node descriptor";
        if (be16(h + 510) != 14 || be16(h + 508) != 120 || be16(h + 506) != 248 ||
            be16(h + 504) != 504)
            return "header node record offsets";
        if (be16(h + 32) != 512 || be16(h + 34) != max_key || be32(h + 36) != tree.nodes.size())
            return "header record sizes";
        std::uint32_t clear = 0;
        for (std::uint32_t i = 0; i < 256 * 8; ++i) {
            if (i >= tree.nodes.size() && bit(h + 248, i))
                return "map bit past the nodes";
            if (i < tree.nodes.size() && !bit(h + 248, i))
                ++clear;
        }
        if (be32(h + 40) != clear)
            return "free nodes against the map";
        return "";
    };

    tree_view extents, catalog;
    CHECK_THAT(open_tree(130, extents), "extents file extents");
    CHECK_THAT(open_tree(146, catalog), "catalog file extents");
    CHECK_THAT(check_header(extents, 7).empty(), "extents " + check_header(extents, 7));
    CHECK_THAT(be16(extents.header() + 14) == 0 && be32(extents.header() + 20) == 0,
               "extents tree not empty");
    CHECK_THAT(check_header(catalog, 37).empty(), "catalog " + check_header(catalog, 37));

    // The catalog level by level from the root.
    const unsigned char* h = catalog.header();
    const int depth = be16(h + 14);
    result.depth = depth;
    CHECK_THAT(depth >= 1 && depth <= 5, "catalog depth");
    std::vector<std::uint32_t> level{be32(h + 16)};
    std::set<std::uint32_t> seen;
    std::vector<std::uint32_t> leaves;
    for (int height = depth; height >= 1; --height) {
        std::vector<std::uint32_t> below;
        for (std::size_t i = 0; i < level.size(); ++i) {
            const std::uint32_t number = level[i];
            CHECK_THAT(number > 0 && number < catalog.nodes.size() && seen.insert(number).second,
                       "node number " + std::to_string(number));
            CHECK_THAT(bit(h + 248, number), "node in use but free in the map");
            const unsigned char* n = catalog.nodes[number];
            CHECK_THAT(n[8] == (height == 1 ? 0xFF : 0) && n[9] == height, "node kind or height");
            CHECK_THAT(be32(n) == (i + 1 < level.size() ? level[i + 1] : 0) &&
                           be32(n + 4) == (i > 0 ? level[i - 1] : 0),
                       "sibling links at height " + std::to_string(height));
            std::vector<std::uint32_t> offsets;
            const std::string bad = node_offsets(n, offsets);
            CHECK_THAT(bad.empty(), "node " + std::to_string(number) + ": " + bad);
            for (std::size_t r = 0; r + 1 < offsets.size(); ++r) {
                const unsigned char* rec = n + offsets[r];
                const std::uint32_t length = offsets[r + 1] - offsets[r];
                const std::uint32_t name_length = rec[6];
                CHECK_THAT(name_length <= 31 && 6 + name_length <= rec[0] && rec[0] <= 37,
                           "key length");
                catalog_entry e{be32(rec + 2),
                                std::string(reinterpret_cast<const char*>(rec + 7), name_length),
                                std::string(reinterpret_cast<const char*>(rec), length)};
                if (height > 1) {
                    CHECK_THAT(length == 42 && rec[0] == 37, "index record of 42 bytes");
                    for (std::uint32_t k = 7 + name_length; k < 38; ++k)
                        CHECK_THAT(rec[k] == 0, "index key not zero-filled");
                    below.push_back(be32(rec + 38));
                    // The child's first key, checked when the child is read.
                    result.records.push_back(e);
                } else {
                    result.records.push_back(e);
                }
            }
            if (height == 1)
                leaves.push_back(number);
        }
        if (height > 1) {
            // Each index key equals its child's first key.
            std::vector<catalog_entry> keys(result.records.end() - below.size(),
                                            result.records.end());
            result.records.resize(result.records.size() - below.size());
            for (std::size_t c = 0; c < below.size(); ++c) {
                CHECK_THAT(below[c] < catalog.nodes.size(), "child number");
                const unsigned char* child = catalog.nodes[below[c]];
                CHECK_THAT(be16(child + 510) == 14, "child's first record");
                const unsigned char* first = child + 14;
                CHECK_THAT(be32(first + 2) == keys[c].parent &&
                               std::string(reinterpret_cast<const char*>(first + 7), first[6]) ==
                                   keys[c].name,
                           "index key differs from its child's first key");
            }
        }
        level = below;
    }
    CHECK_THAT(leaves.front() == be32(h + 24) && leaves.back() == be32(h + 28),
               "first and last leaf");
    CHECK_THAT(result.records.size() == be32(h + 20), "leaf record count");
    // The map marks the tree's nodes and no others.
    for (std::uint32_t n = 1; n < catalog.nodes.size(); ++n)
        if (seen.count(n) == 0)
            CHECK_THAT(!bit(h + 248, n), "a node marked in use outside the tree");

    // Records: order, kinds, lengths, the root, threads, counts, IDs.
    std::map<std::uint32_t, int> valence_seen;
    std::map<std::uint32_t, std::uint32_t> folder_valence;
    std::set<std::uint32_t> ids, thread_of;
    std::uint32_t root_files = 0, root_folders = 0, files = 0, folders = 0, highest = 0;
    bool root = false, root_thread = false;
    for (std::size_t i = 0; i < result.records.size(); ++i) {
        const catalog_entry& e = result.records[i];
        if (i > 0) {
            const catalog_entry& p = result.records[i - 1];
            CHECK_THAT(p.parent < e.parent ||
                           (p.parent == e.parent && hfs::compare_names(p.name, e.name) < 0),
                       "leaf keys out of order at " + std::to_string(i));
        }
        const auto* rec = reinterpret_cast<const unsigned char*>(e.bytes.data());
        const std::size_t data = (1 + rec[0] + 1) & ~std::size_t{1};
        const unsigned char* d = rec + data;
        const std::size_t length = e.bytes.size() - data;
        if (d[0] == 3) {
            CHECK_THAT(length == 46 && e.name.empty(), "thread record");
            thread_of.insert(e.parent);
            if (e.parent == 2) {
                root_thread = be32(d + 10) == 1 &&
                              std::string(reinterpret_cast<const char*>(d + 15), d[14]) == label;
            }
            continue;
        }
        CHECK_THAT(d[0] == 1 || d[0] == 2, "record type");
        CHECK_THAT(!e.name.empty(), "empty name");
        const std::uint32_t id = be32(d + (d[0] == 1 ? 6 : 20));
        CHECK_THAT(ids.insert(id).second && (id >= 16 || id == 2), "catalog ID");
        highest = std::max(highest, id);
        ++valence_seen[e.parent];
        if (d[0] == 1) {
            CHECK_THAT(length == 70, "folder record length");
            folder_valence[id] = be16(d + 4);
            if (id == 2) {
                root = e.parent == 1 && e.name == label && be32(d + 10) == be32(m + 2);
            } else {
                ++folders;
                root_folders += e.parent == 2;
            }
            continue;
        }
        CHECK_THAT(length == 102, "file record length");
        CHECK_THAT((d[2] & 0x02) == 0, "file thread flag without file threads");
        ++files;
        root_files += e.parent == 2;
        for (std::size_t fork : {74u, 86u}) {
            std::uint32_t count = 0;
            for (int k = 0; k < 3; ++k) {
                CHECK_THAT(claim(be16(d + fork + 4 * k), be16(d + fork + 2 + 4 * k)),
                           "a fork's extent overlaps another or is free in the bitmap");
                count += be16(d + fork + 2 + 4 * k);
            }
            const std::uint32_t logical = be32(d + (fork == 74 ? 26 : 36));
            const std::uint32_t physical = be32(d + (fork == 74 ? 30 : 40));
            const std::uint32_t start = be16(d + (fork == 74 ? 24 : 34));
            CHECK_THAT(physical == count * 512 && logical <= physical && physical < logical + 512,
                       "fork lengths");
            CHECK_THAT(start == (count > 0 ? be16(d + fork) : 0), "fork start block");
        }
    }
    CHECK_THAT(root && root_thread, "root folder record and thread");
    for (const auto& [id, valence] : folder_valence) {
        CHECK_THAT(thread_of.count(id) == 1, "folder without a thread");
        CHECK_THAT(valence == static_cast<std::uint32_t>(valence_seen[id]), "folder valence");
    }
    CHECK_THAT(be16(m + 12) == root_files && be32(m + 84) == files &&
                   be16(m + 82) == root_folders && be32(m + 88) == folders,
               "MDB counts");
    CHECK_THAT(be32(m + 30) > highest, "next catalog ID");
    for (std::uint32_t b = 0; b < blocks; ++b)
        CHECK_THAT(owners[b] == 1 || !bit(bitmap, b), "block in use outside every extent");
    const unsigned char* alternate = image.data() + size - 1024;
    if (alternate_equal) {
        CHECK_THAT(std::equal(m, m + 512, alternate), "alternate MDB differs");
    } else {
        CHECK_THAT(be16(alternate) == 0x4244 && be32(alternate + 2) == be32(m + 2) &&
                       std::equal(m + 18, m + 30, alternate + 18) &&
                       std::equal(m + 130, m + 162, alternate + 130),
                   "alternate MDB geometry");
    }
    for (std::size_t i = 0; i < 1024; ++i)
        CHECK_THAT(image[i] == 0, "boot blocks not zero");
    return result;
}

#undef CHECK_THAT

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

std::vector<unsigned char> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

void write_bytes(const std::string& path, const std::vector<unsigned char>& data) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()),
              static_cast<std::streamsize>(data.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

#ifndef _WIN32
bool hfsutils::installed() {
    static const bool found = std::system("command -v hmount >/dev/null 2>&1") == 0;
    return found;
}

hfsutils::hfsutils() {
    char name[] = "/tmp/pbm2pntg-hfs-XXXXXX";
    if (mkdtemp(name) == nullptr)
        throw std::runtime_error("cannot make a temporary directory");
    directory_ = name;
}

hfsutils::~hfsutils() {
    std::error_code ignored;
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
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        text.append(buffer, n);
    const int status = pclose(pipe);
    if (output != nullptr)
        *output = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
#else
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
