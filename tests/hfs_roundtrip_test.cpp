// Write, read, write: a disk made from documents is read back (the
// listing by the library's reader, each file's bytes, type and creator by
// hfsutils' hcopy -m, MacBinary parsed here, and hcopy -r), and a disk made
// again from what was read is the same, byte for byte.
#include "hfs.h"
#include "hfs_check.h"
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

using bytes = std::vector<unsigned char>;

// A Mac date: 2024-05-17 12:00:00.
constexpr std::uint32_t date = 3798820800u;

// Documents of three sizes (a white page, a page of noise, a short file of
// noise) under names with accents, case and punctuation.
std::vector<hfs::document> documents(std::size_t count) {
    // The stems are Mac Roman bytes. They repeat after eight documents, and the index added to
    // each name keeps all the names distinct.
    static const char* const stems[] = {"Page", "\x80t\x8E", "b", "Z", "_x", "1", "\xA7", "a b"};
    std::vector<hfs::document> out;
    std::mt19937 random(static_cast<std::uint32_t>(count));
    for (std::size_t i = 0; i < count; ++i) {
        std::string data(512, '\0');
        // Of every five documents one is a page of noise, 512 + 720 * 73 = 53072 bytes, one has
        // 700 bytes, and three are white pages of 512 + 720 * 2 = 1952 bytes.
        if (i % 5 == 1) {
            for (int row = 0; row < 720; ++row) {
                data += '\x47';
                for (int k = 0; k < 72; ++k)
                    data += static_cast<char>(random());
            }
        } else if (i % 5 == 3) {
            // 700 bytes fill one 512-byte block and 188 bytes of the next, so a length rounded to
            // blocks would show.
            data.resize(700);
            for (char& c : data)
                c = static_cast<char>(random());
        } else {
            // The explicit length keeps the zero byte, which would otherwise end the literal.
            for (int row = 0; row < 720; ++row)
                data += std::string("\xB9\x00", 2);
        }
        hfs::document d{std::string(stems[i % std::size(stems)]) + " " + std::to_string(i), data};
        // Document 6 is the first with another type and creator, so the disks of 1 and 4 documents
        // hold only the default ones.
        if (i % 7 == 6) {
            d.type = "TEXT";
            d.creator = "ttxt";
        }
        out.push_back(d);
    }
    return out;
}

// Reads four bytes, high byte first; the caller makes sure that they exist. Without the casts a
// byte from 0x80 up could be negative and spoil the bytes above it.
std::uint32_t be32(const std::string& s, std::size_t at) {
    return static_cast<std::uint32_t>(
        static_cast<unsigned char>(s[at]) << 24 | static_cast<unsigned char>(s[at + 1]) << 16 |
        static_cast<unsigned char>(s[at + 2]) << 8 | static_cast<unsigned char>(s[at + 3]));
}

struct roundtrip_case {
    hfs::disk_size size;
    std::size_t count;
};

// GoogleTest finds this by argument-dependent lookup and prints it for a failing case, in place of
// raw bytes.
void PrintTo(const roundtrip_case& c, std::ostream* out) {
    *out << (c.size == hfs::disk_size::k800 ? "800K" : "1440K") << " with " << c.count
         << " documents";
}

class HfsRoundTrip : public testing::TestWithParam<roundtrip_case> {};

TEST_P(HfsRoundTrip, WhatIsReadMakesTheSameDisk) {
    ASSERT_TRUE(test::hfsutils::installed()) << test::hfsutils::missing;
    const auto [size, count] = GetParam();
    const std::vector<hfs::document> docs = documents(count);
    bytes first;
    const hfs::error made = hfs::make_volume(size, "Round Trip", docs, date, first);
    ASSERT_FALSE(made) << made.message;

    hfs::volume_info info;
    const hfs::error e = hfs::read_volume(first.data(), first.size(), info);
    ASSERT_FALSE(e) << e.message;
    ASSERT_EQ(info.files.size(), count);

    // Each file through hfsutils, as MacBinary and as its data fork.
    test::hfsutils tools;
    test::write_bytes(tools.path("disk.dsk"), first);
    test::expect_apple_checker_passes(tools.path("disk.dsk"));
    std::string script = "hmount disk.dsk >/dev/null";
    for (std::size_t i = 0; i < info.files.size(); ++i) {
        // The leading colon makes the Mac path relative to the current folder. The host files are
        // named by index, which keeps the Mac Roman names out of the host's file system.
        const std::string name = test::quoted(":" + info.files[i].name);
        script += " && hcopy -m " + name + " " + std::to_string(i) + ".bin && hcopy -r " + name +
                  " " + std::to_string(i) + ".data";
    }
    std::string out;
    ASSERT_EQ(tools.run(script + " && humount", &out), 0) << out;

    // The documents again, in the order of their catalog IDs, which the
    // writer gives in the order it was handed them.
    std::vector<std::pair<std::uint32_t, hfs::document>> read;
    for (std::size_t i = 0; i < info.files.size(); ++i) {
        const hfs::file_info& f = info.files[i];
        const std::string bin = test::read_file(tools.path(std::to_string(i) + ".bin"));
        // The header must be whole before its fields are read.
        ASSERT_GE(bin.size(), 128u) << f.name;
        const std::size_t length = be32(bin, 83);
        // MacBinary pads a fork to a multiple of 128 bytes, so the file may be longer than this
        // sum.
        ASSERT_GE(bin.size(), 128 + length) << f.name;
        hfs::document d{bin.substr(2, static_cast<unsigned char>(bin[1])), bin.substr(128, length),
                        bin.substr(65, 4), bin.substr(69, 4)};
        EXPECT_EQ(d.name, f.name);
        EXPECT_EQ(d.type, f.type) << f.name;
        EXPECT_EQ(d.creator, f.creator) << f.name;
        EXPECT_EQ(d.data.size(), f.data_bytes) << f.name;
        EXPECT_EQ(test::read_file(tools.path(std::to_string(i) + ".data")), d.data) << f.name;
        EXPECT_EQ(f.created, info.created) << f.name;
        read.emplace_back(f.id, d);
    }
    // The listing is in name order. With four documents that is IDs 17, 18, 16, 19, and writing
    // them so would give the files other IDs and blocks.
    std::sort(read.begin(), read.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<hfs::document> again;
    for (auto& [id, d] : read)
        again.push_back(std::move(d));
    bytes second;
    // Label and date come from what was read, so a mistake in reading either also shows as a
    // differing byte.
    const hfs::error again_made = hfs::make_volume(size, info.label, again, info.created, second);
    ASSERT_FALSE(again_made) << again_made.message;
    // The sizes must agree first, since the mismatch below takes no end for the second disk.
    ASSERT_EQ(second.size(), first.size());
    const auto differ = std::mismatch(first.begin(), first.end(), second.begin());
    EXPECT_TRUE(differ.first == first.end())
        << "the second disk differs from byte " << differ.first - first.begin();
}

// Four documents are the fewest that include all three sizes; nine also reach the first TEXT file.
INSTANTIATE_TEST_SUITE_P(, HfsRoundTrip,
                         testing::Values(roundtrip_case{hfs::disk_size::k800, 1},
                                         roundtrip_case{hfs::disk_size::k800, 4},
                                         roundtrip_case{hfs::disk_size::k800, 25},
                                         roundtrip_case{hfs::disk_size::k1440, 1},
                                         roundtrip_case{hfs::disk_size::k1440, 9},
                                         roundtrip_case{hfs::disk_size::k1440, 40}),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, as in
                             // 800K_25.
                             return std::string(info.param.size == hfs::disk_size::k800 ? "800K"
                                                                                        : "1440K") +
                                    "_" + std::to_string(info.param.count);
                         });

} // namespace
