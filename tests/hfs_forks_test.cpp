// Files with both forks: new disks and disks added to keep each document's
// resource fork, Finder flags and dates, Apple's checker passes them and
// hfsutils reads both forks back; read_fork reads along a fork's runs and
// never outside the image; MacBinary II carries all of it both ways.
#include "hfs.h"
#include "hfs_check.h"
#include "random.h"
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using bytes = std::vector<unsigned char>;
using test::noise;

constexpr std::uint32_t date = 3798820800u;

// Files of every kind: both forks, a resource fork alone, neither, a data
// fork alone; flags and dates of their own, or 0 for the operation's date.
std::vector<hfs::document> files() {
    return {
        {"Read Me", noise(5366, 1), "ttro", "ttxt", noise(344, 2), 0x2100, 3000000000u,
         3000003600u},
        {"Only Res", "", "APPL", "Wxyz", noise(1000, 3), 0x0020, 2900000000u, 2900000001u},
        {"Empty", "", "TEXT", "ttxt", "", 0, 0, 0},
        {"Page", noise(1500, 4), "PNTG", "MPNT", "", 0x4000, 0, 3100000000u},
    };
}

const hfs::file_info* find(const hfs::volume_info& info, const std::string& name) {
    for (const auto& f : info.all_files)
        if (f.name == name)
            return &f;
    return nullptr;
}

// The volume lists each file with its type, creator, flags, dates and
// forks' lengths, and read_fork gives back both forks.
void expect_files(const bytes& image, const std::vector<hfs::document>& docs) {
    hfs::volume_info info;
    const hfs::error e = hfs::read_volume(image.data(), image.size(), info);
    ASSERT_FALSE(e) << e.message;
    for (const auto& d : docs) {
        const hfs::file_info* f = find(info, d.name);
        ASSERT_NE(f, nullptr) << d.name;
        EXPECT_EQ(f->type + f->creator, d.type + d.creator) << d.name;
        EXPECT_EQ(f->finder_flags, d.finder_flags) << d.name;
        EXPECT_EQ(f->created, d.created != 0 ? d.created : date) << d.name;
        EXPECT_EQ(f->modified, d.modified != 0 ? d.modified : date) << d.name;
        std::string data, resource;
        ASSERT_FALSE(hfs::read_fork(image.data(), image.size(), info, *f, false, data)) << d.name;
        ASSERT_FALSE(hfs::read_fork(image.data(), image.size(), info, *f, true, resource))
            << d.name;
        EXPECT_EQ(data, d.data) << d.name;
        EXPECT_EQ(resource, d.resource) << d.name;
    }
}

// hfsutils lists each file's type, creator and both forks' lengths and gives
// both forks back through hcopy -m, as MacBinary that the library reads.
void expect_hfsutils_reads_both_forks(const bytes& image, const std::vector<hfs::document>& docs) {
    ASSERT_TRUE(test::hfsutils::installed()) << test::hfsutils::missing;
    test::hfsutils tools;
    test::write_bytes(tools.path("disk.dsk"), image);
    std::string listed, out;
    ASSERT_EQ(tools.run("hmount disk.dsk && hls -l -a", &listed), 0) << listed;
    std::string squeezed;
    for (std::size_t at = 0; at < listed.size(); ++at)
        if (!(listed[at] == ' ' && at > 0 && listed[at - 1] == ' '))
            squeezed += listed[at];
    for (const auto& d : docs) {
        const std::string line = d.type + "/" + d.creator + " " +
                                 std::to_string(d.resource.size()) + " " +
                                 std::to_string(d.data.size());
        EXPECT_NE(squeezed.find(line), std::string::npos) << line << " in\n" << listed;
        ASSERT_EQ(tools.run("hcopy -m " + test::quoted(":" + d.name) + " out.bin", &out), 0) << out;
        const bytes file = test::read_bytes(tools.path("out.bin"));
        hfs::document back;
        ASSERT_TRUE(hfs::read_macbinary(std::string(file.begin(), file.end()), back)) << d.name;
        EXPECT_EQ(back.data, d.data) << d.name;
        EXPECT_EQ(back.resource, d.resource) << d.name;
        EXPECT_EQ(back.finder_flags, d.finder_flags) << d.name;
    }
    EXPECT_EQ(tools.run("humount", &out), 0) << out;
}

TEST(HfsForks, NewDisksKeepBothForksFlagsAndDates) {
    for (const hfs::disk_size size : {hfs::disk_size::k800, hfs::disk_size::k1440}) {
        bytes image;
        const hfs::error e = hfs::make_volume(size, "Forks", files(), date, image);
        ASSERT_FALSE(e) << e.message;
        EXPECT_EQ(test::check_volume(image).problem, "");
        test::expect_apple_checker_passes(image);
        expect_files(image, files());
        expect_hfsutils_reads_both_forks(image, files());
    }
}

TEST(HfsForks, TheRoomCountsBothForks) {
    // 1594 blocks less 24 for the B-trees and 16 kept for the desktop: a
    // fork of 1553 blocks and one of a byte fit, the two in one more block
    // do not, nor the same bytes as one fork less.
    const std::size_t most = (1594 - 24 - 16) * 512;
    const std::vector<hfs::document_size> fit = {{"A", most - 512, 1}};
    const std::vector<hfs::document_size> over = {{"A", most - 511, 1}};
    EXPECT_FALSE(hfs::check_room(hfs::disk_size::k800, "Room", fit));
    const hfs::error e = hfs::check_room(hfs::disk_size::k800, "Room", over);
    EXPECT_EQ(e.code, hfs::fault::no_room);
    EXPECT_EQ(e.missing, 512u);
    bytes image;
    EXPECT_EQ(hfs::make_volume(hfs::disk_size::k800, "Room",
                               {{"A", std::string(most - 511, 'd'), "TEXT", "ttxt", "r"}}, date,
                               image)
                  .code,
              hfs::fault::no_room);
    ASSERT_FALSE(hfs::make_volume(hfs::disk_size::k800, "Room",
                                  {{"A", std::string(most - 512, 'd'), "TEXT", "ttxt", "r"}}, date,
                                  image));
    test::expect_apple_checker_passes(image);
}

TEST(HfsForks, CheckRoomAcceptsWhatMakeVolumeAccepts) {
    // Around the most data that fits beside a resource fork of a byte and
    // a file of both forks, on each disk: the two agree on every size.
    for (const hfs::disk_size size :
         {hfs::disk_size::k400, hfs::disk_size::k800, hfs::disk_size::k1440}) {
        auto room = [&](std::size_t data) {
            return hfs::check_room(size, "Room", {{"A", data, 1}, {"B", 700, 300}});
        };
        std::size_t low = 0, high = hfs::image_bytes(size);
        while (low + 1 < high) {
            const std::size_t mid = (low + high) / 2;
            (room(mid) ? high : low) = mid;
        }
        for (const std::size_t data : {low - 1024, low - 1, low, low + 1, low + 1024}) {
            bytes image;
            const hfs::error made = hfs::make_volume(
                size, "Room",
                {{"A", std::string(data, 'd'), "TEXT", "ttxt", "r"},
                 {"B", std::string(700, 'e'), "TEXT", "ttxt", std::string(300, 's')}},
                date, image);
            EXPECT_EQ(room(data).code, made.code) << data << " bytes: " << made.message;
            EXPECT_EQ(static_cast<bool>(made), data > low) << data;
        }
    }
}

TEST(HfsForks, AddingPutsEachForkInUpToThreeRuns) {
    ASSERT_TRUE(test::hfsutils::installed()) << test::hfsutils::missing;
    test::hfsutils tools;
    // 25 files of 60 blocks fill the disk but 70 blocks; every other one
    // deleted leaves free runs of 60 blocks between them (and 130 at the
    // end), so that after a fork of 100 blocks takes the last, one of 100
    // blocks takes two and one of 150 three.
    std::vector<hfs::document> fill;
    for (int i = 0; i < 25; ++i)
        fill.push_back({"Fill " + std::to_string(i), noise(60 * 512, 10 + i)});
    bytes image;
    ASSERT_FALSE(hfs::make_volume(hfs::disk_size::k800, "Runs", fill, date, image));
    test::write_bytes(tools.path("disk.dsk"), image);
    std::string script = "hmount disk.dsk";
    for (int i = 0; i < 25; i += 2)
        script += " && hdel " + test::quoted(":Fill " + std::to_string(i));
    std::string out;
    ASSERT_EQ(tools.run(script + " && humount", &out), 0) << out;
    image = test::read_bytes(tools.path("disk.dsk"));
    hfs::volume_info before;
    ASSERT_FALSE(hfs::read_volume(image.data(), image.size(), before));
    std::vector<hfs::document> added = files();
    added[0].data = noise(100 * 512, 30);
    added[0].resource = noise(100 * 512 - 7, 31);
    added.push_back({"Big Res", "", "rsrc", "RSED", noise(150 * 512, 32), 0x0100});
    const hfs::error e = hfs::add_documents(image, added, date);
    ASSERT_FALSE(e) << e.message;
    test::expect_apple_checker_passes(image);
    expect_files(image, added);
    hfs::volume_info info;
    ASSERT_FALSE(hfs::read_volume(image.data(), image.size(), info));
    const hfs::file_info* big = find(info, "Big Res");
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->resource_extents.size(), 3u);
    EXPECT_EQ(find(info, "Read Me")->resource_extents.size(), 2u);
    EXPECT_EQ(info.free_bytes + (100 + 100 + 2 + 3 + 150) * 512ull, before.free_bytes);
    expect_hfsutils_reads_both_forks(image, added);
}

TEST(HfsForks, ReadForkStaysInsideTheImage) {
    bytes image;
    ASSERT_FALSE(hfs::make_volume(hfs::disk_size::k800, "Forks", files(), date, image));
    hfs::volume_info info;
    ASSERT_FALSE(hfs::read_volume(image.data(), image.size(), info));
    const hfs::file_info good = *find(info, "Read Me");
    struct bad_case {
        const char* what;
        std::vector<hfs::block_run> runs;
        std::uint32_t bytes;
        hfs::volume_check check;
    };
    const bad_case cases[] = {
        {"a run past the image", {{1590, 10}}, 5366, hfs::volume_check::extent_past_end},
        {"a run far past it", {{0xFFFF, 0xFFFF}}, 5366, hfs::volume_check::extent_past_end},
        {"runs shorter than the length",
         {good.data_extents[0]},
         9000,
         hfs::volume_check::fork_too_long},
        {"no runs", {}, 1, hfs::volume_check::fork_too_long},
    };
    for (const auto& c : cases) {
        hfs::file_info f = good;
        f.data_extents = c.runs;
        f.data_bytes = c.bytes;
        std::string out = "left";
        const hfs::error e = hfs::read_fork(image.data(), image.size(), info, f, false, out);
        EXPECT_EQ(e.code, hfs::fault::damaged) << c.what;
        EXPECT_EQ(e.structure, hfs::structure::data_fork) << c.what;
        EXPECT_EQ(e.check, c.check) << c.what;
        EXPECT_EQ(e.item, good.id) << c.what;
        EXPECT_TRUE(out.empty()) << c.what;
    }
    // Blocks counted from another number, at another offset, as on MFS:
    // block 2 at the image's byte 0.
    hfs::volume_info mfs = info;
    mfs.first_block_number = 2;
    mfs.first_block_offset = 0;
    mfs.block_bytes = 1024;
    hfs::file_info f = good;
    f.data_extents = {{3, 1}, {5, 2}};
    f.data_bytes = 2500;
    std::string out;
    ASSERT_FALSE(hfs::read_fork(image.data(), image.size(), mfs, f, false, out));
    const std::string bytes_of(image.begin(), image.end());
    EXPECT_EQ(out, bytes_of.substr(1024, 1024) + bytes_of.substr(3072, 1476));
    f.data_extents = {{1, 1}};
    f.data_bytes = 10;
    EXPECT_EQ(hfs::read_fork(image.data(), image.size(), mfs, f, false, out).check,
              hfs::volume_check::extent_past_end);
}

TEST(HfsForks, MacBinaryCarriesBothForksFlagsAndDates) {
    for (const hfs::document& d : files()) {
        std::string file;
        ASSERT_FALSE(hfs::write_macbinary(d, date, file)) << d.name;
        const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(file[i]); };
        const auto word = [&](std::size_t i) {
            return std::uint32_t{byte(i)} << 24 | byte(i + 1) << 16 | byte(i + 2) << 8 |
                   byte(i + 3);
        };
        const std::size_t data_padded = (d.data.size() + 127) / 128 * 128;
        ASSERT_EQ(file.size(), 128 + data_padded + (d.resource.size() + 127) / 128 * 128);
        EXPECT_EQ(byte(73), d.finder_flags >> 8) << d.name;
        EXPECT_EQ(byte(101), d.finder_flags & 0xFF) << d.name;
        EXPECT_EQ(word(83), d.data.size()) << d.name;
        EXPECT_EQ(word(87), d.resource.size()) << d.name;
        EXPECT_EQ(word(91), d.created != 0 ? d.created : date) << d.name;
        EXPECT_EQ(word(95), d.modified != 0 ? d.modified : date) << d.name;
        EXPECT_EQ(byte(122), 129);
        EXPECT_EQ(byte(123), 129);
        EXPECT_EQ(byte(124) << 8 | byte(125),
                  hfs::crc16_xmodem(reinterpret_cast<const unsigned char*>(file.data()), 124));
        EXPECT_EQ(file.substr(128 + data_padded, d.resource.size()), d.resource) << d.name;

        hfs::document back;
        ASSERT_TRUE(hfs::read_macbinary(file, back)) << d.name;
        EXPECT_EQ(back.name, d.name);
        EXPECT_EQ(back.type + back.creator, d.type + d.creator);
        EXPECT_EQ(back.data, d.data);
        EXPECT_EQ(back.resource, d.resource);
        EXPECT_EQ(back.finder_flags, d.finder_flags);
        EXPECT_EQ(back.created, d.created != 0 ? d.created : date);
        EXPECT_EQ(back.modified, d.modified != 0 ? d.modified : date);

        // A resource fork cut short is no MacBinary file; one whose last
        // padding is left out is.
        if (!d.resource.empty()) {
            EXPECT_FALSE(hfs::read_macbinary(file.substr(0, file.size() - 128), back)) << d.name;
            EXPECT_TRUE(
                hfs::read_macbinary(file.substr(0, 128 + data_padded + d.resource.size()), back))
                << d.name;
        }
    }
    // MacBinary I keeps only the flags' high byte: byte 101 is one of its
    // zeros, so a file of it has none there.
    std::string file;
    ASSERT_FALSE(hfs::write_macbinary(files()[0], date, file));
    std::fill(file.begin() + 99, file.begin() + 128, '\0');
    hfs::document first;
    ASSERT_TRUE(hfs::read_macbinary(file, first));
    EXPECT_EQ(first.finder_flags, 0x2100 & 0xFF00);
    EXPECT_EQ(first.resource, files()[0].resource);
}

} // namespace
