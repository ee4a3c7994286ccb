// The MFS checker of the tests, from the format's facts as measured on
// Apple's disks, apart from the library's reader: it reads every field
// itself and shares no code with it.
#include "mfs_check.h"

#include "hfs_check.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace test {

namespace {

// The checker's state: the image, what it found, and its geometry.
struct checker {
    const std::vector<unsigned char>& image;
    mfs_check& out;
    bool ours = false;
    std::uint32_t block_size, blocks, first_sector, directory, directory_sectors;
    std::vector<std::uint32_t> map; // entry of block 2 + i

    void problem(const std::string& text) { out.problems.push_back(text); }
    void expect(bool ok, const std::string& text) {
        if (!ok)
            problem(text);
    }
    const unsigned char* at(std::size_t offset) const { return image.data() + offset; }
    bool zero(std::size_t from, std::size_t to) const {
        return std::all_of(image.begin() + static_cast<std::ptrdiff_t>(from),
                           image.begin() + static_cast<std::ptrdiff_t>(to),
                           [](unsigned char c) { return c == 0; });
    }
    std::size_t block_offset(std::uint32_t b) const {
        return std::size_t{first_sector} * 512 + std::size_t{b - 2} * block_size;
    }
};

// The volume information and the map's entries; false where the geometry
// does not let the rest be read.
bool read_information(checker& c) {
    if (c.image.size() < 2048 || c.image.size() % 512 != 0) {
        c.problem("the image is not whole sectors through sector 3");
        return false;
    }
    const unsigned char* m = c.at(1024);
    c.expect(be16(m) == 0xD2D7, "no MFS signature");
    c.block_size = be32(m + 20);
    c.blocks = be16(m + 18);
    c.first_sector = be16(m + 28);
    c.directory = be16(m + 14);
    c.directory_sectors = be16(m + 16);
    const std::size_t map_end = 1088 + (std::size_t{c.blocks} * 12 + 7) / 8;
    const std::size_t sectors = c.image.size() / 512;
    if (c.block_size == 0 || c.block_size % 512 != 0 || c.blocks == 0 ||
        std::size_t{c.directory} * 512 < map_end || std::size_t{c.first_sector} * 512 < map_end ||
        c.directory + c.directory_sectors > sectors ||
        c.first_sector + std::size_t{c.blocks} * c.block_size / 512 > sectors) {
        c.problem("the geometry does not fit in the image");
        return false;
    }
    c.expect(m[36] >= 1 && m[36] <= 27, "the name is not 1 to 27 bytes");
    c.expect(c.zero(1024 + 37 + m[36], 1024 + 64), "bytes after the volume name are not zero");
    c.expect(c.zero(map_end, std::size_t{c.directory} * 512),
             "bytes after the block map are not zero");
    for (std::uint32_t i = 0; i < c.blocks; ++i) {
        const unsigned char* p = c.at(1088 + i / 2 * 3);
        c.map.push_back(i % 2 == 0 ? be16(p) >> 4 : be16(p + 1) & 0xFFF);
    }
    return true;
}

// A fork's chain from its first block; false where it is broken.
bool chain(checker& c, std::uint32_t first, std::vector<std::uint32_t>& out,
           std::vector<bool>& taken, const std::string& what) {
    for (std::uint32_t b = first;;) {
        if (b < 2 || b >= c.blocks + 2) {
            c.problem(what + ": block " + std::to_string(b) + " is outside the map");
            return false;
        }
        if (taken[b - 2]) {
            c.problem(what + ": block " + std::to_string(b) + " is in a chain already");
            return false;
        }
        taken[b - 2] = true;
        out.push_back(b);
        const std::uint32_t next = c.map[b - 2];
        if (next == 0) {
            c.problem(what + ": block " + std::to_string(b) + " is free in the map");
            return false;
        }
        if (next == 1)
            return true;
        b = next;
    }
}

void read_fork(checker& c, const unsigned char* e, std::size_t start, bool resource,
               std::vector<bool>& taken, mfs_file& f) {
    const std::string what = f.name + (resource ? "'s resource fork" : "'s data fork");
    const std::uint32_t first = be16(e + start), logical = be32(e + start + 2),
                        physical = be32(e + start + 6);
    std::vector<std::uint32_t>& blocks = resource ? f.resource_blocks : f.data_blocks;
    (resource ? f.resource_length : f.data_length) = logical;
    if (first == 0) {
        c.expect(logical == 0 && physical == 0, what + ": no blocks, and a length");
        return;
    }
    chain(c, first, blocks, taken, what);
    c.expect(physical == blocks.size() * c.block_size,
             what + ": the physical length " + std::to_string(physical) + " is not its chain's " +
                 std::to_string(blocks.size() * c.block_size));
    c.expect(logical <= physical, what + ": longer than its blocks");
    // The Finder gives its desktop file more blocks than it fills; this
    // project gives a fork the blocks its length needs.
    c.expect(!c.ours || logical > physical - std::min(physical, c.block_size),
             what + ": a block more than its length needs");
}

void read_directory(checker& c, std::vector<bool>& taken) {
    for (std::uint32_t s = c.directory; s < c.directory + c.directory_sectors; ++s) {
        std::size_t off = 0;
        const std::size_t base = std::size_t{s} * 512;
        while (off < 512 && c.image[base + off] != 0) {
            const unsigned char* e = c.at(base + off);
            if (off + 51 > 512 || off + 51 + e[50] > 512) {
                c.problem("an entry crosses from sector " + std::to_string(s));
                return;
            }
            mfs_file f;
            f.offset = base + off;
            f.bytes = (51 + std::size_t{e[50]} + 1) & ~std::size_t{1};
            f.name.assign(reinterpret_cast<const char*>(e + 51), e[50]);
            f.number = be32(e + 18);
            c.expect(e[0] == 0x80 || e[0] == 0x81, f.name + ": flags are not 0x80 or 0x81");
            c.expect(e[1] == 0, f.name + ": version not 0");
            c.expect(e[50] >= 1 && e[50] <= 31, f.name + ": the name is not 1 to 31 bytes");
            c.expect(f.name.find(':') == std::string::npos, f.name + ": a colon in the name");
            c.expect(f.bytes == 51 + std::size_t{e[50]} || c.image[f.offset + f.bytes - 1] == 0,
                     f.name + ": the pad byte is not zero");
            read_fork(c, e, 22, false, taken, f);
            read_fork(c, e, 32, true, taken, f);
            c.out.files.push_back(f);
            off += f.bytes;
        }
        c.expect(off >= 512 || c.zero(base + off, base + 512),
                 "sector " + std::to_string(s) + " is not zero after its last entry");
    }
}

void check_counts(checker& c, const std::vector<bool>& taken) {
    const unsigned char* m = c.at(1024);
    std::uint32_t free = 0;
    for (std::uint32_t i = 0; i < c.blocks; ++i) {
        free += c.map[i] == 0 ? 1 : 0;
        c.expect(taken[i] == (c.map[i] != 0),
                 "block " + std::to_string(i + 2) + ": chained and in use in the map differ");
    }
    c.expect(be16(m + 34) == free, "drFreeBks " + std::to_string(be16(m + 34)) +
                                       " is not the map's free entries, " + std::to_string(free));
    c.expect(be16(m + 12) == c.out.files.size(), "drNmFls is not the entries found");
    std::set<std::uint32_t> numbers;
    std::set<std::string> names;
    std::uint32_t highest = 0;
    for (const mfs_file& f : c.out.files) {
        c.expect(f.number >= 1 && numbers.insert(f.number).second,
                 f.name + ": its file number is 0 or used twice");
        highest = std::max(highest, f.number);
        std::string folded = f.name;
        for (char& ch : folded)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        c.expect(names.insert(folded).second, f.name + ": a name used twice");
    }
    c.expect(be32(m + 30) > highest, "drNxtFNum is not above every file number");
}

void check_apple_400k(checker& c) {
    const unsigned char* m = c.at(1024);
    auto field = [&](std::size_t off, std::uint32_t bytes, std::uint32_t want, const char* name) {
        const std::uint32_t got = bytes == 2 ? be16(m + off) : be32(m + off);
        c.expect(got == want, std::string(name) + " is " + std::to_string(got) + ", not " +
                                  std::to_string(want));
    };
    c.expect(c.image.size() == 409600, "not 409600 bytes");
    field(10, 2, 0, "drAtrb");
    field(14, 2, 4, "drDirSt");
    field(16, 2, 12, "drBlLen");
    field(18, 2, 391, "drNmAlBlks");
    field(20, 4, 1024, "drAlBlkSiz");
    field(24, 4, 8192, "drClpSiz");
    field(28, 2, 16, "drAlBlSt");
    std::uint32_t highest = 0;
    for (const mfs_file& f : c.out.files)
        highest = std::max(highest, f.number);
    field(30, 4, highest + 1, "drNxtFNum");
    c.expect(be32(m + 6) >= be32(m + 2), "drLsBkUp is before drCrDate");
    c.expect(c.zero(0, 1024), "the boot blocks are not zero");
    if (c.image.size() != 409600)
        return;
    // The copy as at initialisation.
    const unsigned char* a = c.at(798 * 512);
    const std::size_t label_end = 37 + m[36];
    c.expect(be16(a) == 0xD2D7 && be32(a + 2) == be32(m + 2) && be32(a + 6) == be32(m + 2) &&
                 be16(a + 10) == 0 && be16(a + 12) == 0,
             "sector 798 is not the volume information as at initialisation (dates, files)");
    c.expect(std::equal(a + 14, a + 30, m + 14) && be32(a + 30) == 1 && be16(a + 34) == 391,
             "sector 798 is not the volume information as at initialisation (geometry, counts)");
    c.expect(std::equal(a + 36, a + label_end, m + 36), "sector 798 has another name");
    c.expect(c.zero(798 * 512 + label_end, 800 * 512),
             "sector 798 after the name, or sector 799, is not zero");
}

// Every byte of the blocks that no fork holds zero.
void check_zeros(checker& c) {
    std::vector<bool> held(std::size_t{c.blocks} * c.block_size, false);
    for (const mfs_file& f : c.out.files) {
        for (const auto* fork : {&f.data_blocks, &f.resource_blocks}) {
            const std::uint32_t length = fork == &f.data_blocks ? f.data_length : f.resource_length;
            for (std::size_t k = 0; k < fork->size(); ++k) {
                const std::size_t at = std::size_t{(*fork)[k] - 2} * c.block_size;
                const std::size_t bytes = std::min<std::size_t>(
                    c.block_size, length - std::min<std::size_t>(length, k * c.block_size));
                std::fill(held.begin() + static_cast<std::ptrdiff_t>(at),
                          held.begin() + static_cast<std::ptrdiff_t>(at + bytes), true);
            }
        }
    }
    const std::size_t base = c.block_offset(2);
    for (std::size_t i = 0; i < held.size(); ++i) {
        if (!held[i] && c.image[base + i] != 0) {
            c.problem("block " + std::to_string(i / c.block_size + 2) + " byte " +
                      std::to_string(i % c.block_size) + " is not zero, and no fork holds it");
            return;
        }
    }
}

} // namespace

mfs_check check_mfs(const std::vector<unsigned char>& image, bool apple_400k, bool ours) {
    mfs_check out;
    checker c{image, out, ours, 0, 0, 0, 0, 0, {}};
    if (!read_information(c))
        return out;
    std::vector<bool> taken(c.blocks, false);
    read_directory(c, taken);
    check_counts(c, taken);
    if (apple_400k)
        check_apple_400k(c);
    if (ours)
        check_zeros(c);
    return out;
}

} // namespace test
