// The reader on disks that another program made, of every kind a user may
// have: folders of any depth with several files each, resource forks,
// locked, invisible and alias files, a Desktop file, forks continued in the
// extents overflow file, deep catalogs, larger volumes with larger
// allocation blocks. hfsutils makes each disk; the reader must list it as
// `hls -l -a -R` does, and every fork read through the extents it reports
// must be what `hcopy -m` gives.
#include "hfs.h"
#include "hfs_check.h"
#include "random.h"
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <map>
#include <regex>
#include <sstream>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using bytes = std::vector<unsigned char>;
using test::noise;

void put32(std::string& s, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        s[at + i] = static_cast<char>(v >> (24 - 8 * i));
}

// A MacBinary II file of both forks, with Finder flags, for `hcopy -m`.
std::string macbinary(const std::string& name, const std::string& type_creator,
                      std::uint16_t finder_flags, const std::string& data,
                      const std::string& resource) {
    std::string h(128, '\0');
    h[1] = static_cast<char>(name.size());
    h.replace(2, name.size(), name);
    h.replace(65, 8, type_creator);
    h[73] = static_cast<char>(finder_flags >> 8);
    h[101] = static_cast<char>(finder_flags & 0xFF);
    put32(h, 83, static_cast<std::uint32_t>(data.size()));
    put32(h, 87, static_cast<std::uint32_t>(resource.size()));
    h[122] = static_cast<char>(129);
    h[123] = static_cast<char>(129);
    const std::uint16_t crc =
        hfs::crc16_xmodem(reinterpret_cast<const unsigned char*>(h.data()), 124);
    h[124] = static_cast<char>(crc >> 8);
    h[125] = static_cast<char>(crc);
    auto padded = [](std::string s) { return s + std::string((128 - s.size() % 128) % 128, '\0'); };
    return h + padded(data) + padded(resource);
}

// A file's or folder's folder path as hls -R heads its section: ":A:B:",
// or "" for the root.
std::string folder_path(const hfs::volume_info& info, std::uint32_t parent) {
    std::string path;
    while (parent != hfs::root_folder_id) {
        auto up = std::find_if(info.all_folders.begin(), info.all_folders.end(),
                               [&](const hfs::folder_info& f) { return f.id == parent; });
        if (up == info.all_folders.end())
            return "(no folder " + std::to_string(parent) + ")";
        path = up->name + ":" + path;
        parent = up->parent;
    }
    return path.empty() ? "" : ":" + path;
}

// The reader's listing in hls's words, the dates left out: one line an item.
std::vector<std::string> listing(const hfs::volume_info& info) {
    std::vector<std::string> out;
    for (const auto& f : info.all_files) {
        const char kind = (f.flags & 0x01) != 0 ? 'F' : 'f';
        const char invisible = (f.finder_flags & 0x4000) != 0 ? 'i' : ' ';
        out.push_back(folder_path(info, f.parent) + "|" + kind + invisible + "|" + f.type + "/" +
                      f.creator + "|" + std::to_string(f.resource_bytes) + "|" +
                      std::to_string(f.data_bytes) + "|" + f.name);
    }
    for (const auto& f : info.all_folders) {
        const char invisible = (f.finder_flags & 0x4000) != 0 ? 'i' : ' ';
        out.push_back(folder_path(info, f.parent) + "|d" + invisible + "|" +
                      std::to_string(f.valence) + "|" + f.name);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// hls -l -a -R's listing in the same form.
std::vector<std::string> hls_listing(const std::string& text) {
    static const std::regex file(
        R"(^([fF])(.) (.{4})/(.{4}) +(\d+) +(\d+) \w{3} [ \d]\d (?: \d{4}|\d\d:\d\d) (.*)$)");
    static const std::regex folder(
        R"(^([dD])(.) +(\d+) items? +\w{3} [ \d]\d (?: \d{4}|\d\d:\d\d) (.*)$)");
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line, section;
    for (bool blank = false; std::getline(in, line);) {
        std::smatch m;
        if (line.empty()) {
            blank = true;
            continue;
        }
        if (blank && line.back() == ':') {
            section = line;
        } else if (std::regex_match(line, m, file)) {
            out.push_back(section + "|" + m[1].str() + m[2].str() + "|" + m[3].str() + "/" +
                          m[4].str() + "|" + m[5].str() + "|" + m[6].str() + "|" + m[7].str());
        } else if (std::regex_match(line, m, folder)) {
            out.push_back(section + "|d" + m[2].str() + "|" + m[3].str() + "|" + m[4].str());
        } else {
            out.push_back("(not understood) " + line);
        }
        blank = false;
    }
    std::sort(out.begin(), out.end());
    return out;
}

// A fork's bytes read through its extents.
std::string fork_bytes(const unsigned char* image, const hfs::volume_info& info,
                       std::size_t first_block_offset, const std::vector<hfs::block_run>& runs,
                       std::uint32_t length) {
    std::string out;
    for (const auto& r : runs)
        out.append(reinterpret_cast<const char*>(image) + first_block_offset +
                       std::size_t{r.start} * info.block_bytes,
                   std::size_t{r.count} * info.block_bytes);
    return out.substr(0, length);
}

// An image file mapped read-only, so that a 2 GB sparse volume costs only
// the pages the reader touches.
class mapped {
  public:
    explicit mapped(const std::string& path) {
        const int fd = open(path.c_str(), O_RDONLY);
        struct stat st {};
        if (fd >= 0 && fstat(fd, &st) == 0 && st.st_size > 0) {
            size_ = static_cast<std::size_t>(st.st_size);
            void* p = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
            data_ = p == MAP_FAILED ? nullptr : static_cast<const unsigned char*>(p);
        }
        if (fd >= 0)
            close(fd);
    }
    ~mapped() {
        if (data_ != nullptr)
            munmap(const_cast<unsigned char*>(data_), size_);
    }
    mapped(const mapped&) = delete;
    mapped& operator=(const mapped&) = delete;
    const unsigned char* data() const { return data_; }
    std::size_t size() const { return size_; }

  private:
    const unsigned char* data_ = nullptr;
    std::size_t size_ = 0;
};

struct real_disk {
    const char* name;
    std::string script; // makes disk.dsk in the tools' folder, mounted
    std::uint32_t block_bytes;
    bool overflow = false;   // some fork continues in the extents overflow file
    std::uint32_t depth = 1; // the catalog's least depth
};

void PrintTo(const real_disk& d, std::ostream* out) {
    *out << d.name;
}

// Files of every kind: text files in folders three deep, a file with only a
// resource fork and one with both, locked, invisible, an alias, a Desktop
// file.
const std::string kinds_of_files =
    " && hmkdir :Art && hmkdir :Art:Old && hmkdir :Art:Old:Older && hmkdir :Docs"
    " && hmkdir ':Docs:Empty Folder'"
    " && for f in one two three; do hcopy -r text :Art:$f && hcopy -r text :Docs:$f"
    " && hcopy -r text :Art:Old:Older:$f; done"
    " && hattrib -t TEXT -c ttxt :Docs:one && hattrib +l :Docs:two && hattrib +i :Art:three"
    " && hcopy -m rsrc.bin :Application && hcopy -m both.bin ':Art:Old:Both forks'"
    " && hcopy -m desktop.bin :Desktop && hcopy -m alias.bin ':Docs:one alias'";

std::vector<real_disk> real_disks() {
    const std::string blank = "dd if=/dev/zero of=disk.dsk bs=1024 count=";
    const std::string sparse = "rm -f disk.dsk && truncate -s ";
    std::vector<real_disk> disks = {
        {"files of every kind on 800 KiB",
         blank + "800 2>/dev/null && hformat -l Kinds disk.dsk" + kinds_of_files, 512},
        {"fragmented free space: forks in the overflow file",
         blank + "800 2>/dev/null && hformat -l Fragments disk.dsk" +
             " && for i in $(seq 1 300); do hcopy -r small :f$i 2>/dev/null || break; done"
             " && for i in $(seq 1 2 300); do hdel :f$i 2>/dev/null; done; true"
             " && hcopy -r large :Large && hcopy -m both.bin ':Both forks'",
         512, true},
        {"a deep catalog of hundreds of files",
         blank + "1440 2>/dev/null && hformat -l Deep disk.dsk && hmkdir :Folder" +
             " && for i in $(seq 1 150); do hcopy -r small :file$i"
             " && hcopy -r small :Folder:inner$i; done",
         512, false, 3},
        {"20 MB", sparse + "20M disk.dsk && hformat -l Twenty disk.dsk" + kinds_of_files, 512},
        {"40 MB: 1024-byte blocks",
         sparse + "40M disk.dsk && hformat -l Forty disk.dsk" + kinds_of_files +
             " && hcopy -r large :Large",
         1024},
    };
    // A 32-bit process has no room to map 2 GB whole; the 40 MB volume takes
    // the same paths there.
    if (sizeof(std::size_t) >= 8)
        disks.push_back({"2 GB: 32 KiB blocks",
                         sparse + "2G disk.dsk && hformat -l Huge disk.dsk" + kinds_of_files +
                             " && hcopy -r large :Large",
                         32768});
    return disks;
}

class HfsRealDisks : public ::testing::TestWithParam<real_disk> {};

TEST_P(HfsRealDisks, ListsEachAsHlsDoesAndReadsEveryForkThroughItsExtents) {
    ASSERT_TRUE(test::hfsutils::installed()) << test::hfsutils::missing;
    const real_disk& disk = GetParam();
    test::hfsutils tools;
    test::write_file(tools.path("text"), "Some words.\n");
    test::write_file(tools.path("small"), noise(3000, 1));
    test::write_file(tools.path("large"), noise(200000, 2));
    test::write_file(tools.path("rsrc.bin"),
                     macbinary("Application", "APPLtest", 0x2000, "", noise(1500, 3)));
    test::write_file(tools.path("both.bin"),
                     macbinary("Both forks", "PNTGMPNT", 0, noise(2600, 4), noise(700, 5)));
    test::write_file(tools.path("desktop.bin"),
                     macbinary("Desktop", "FNDRERIK", 0x4000, "", noise(5235, 6)));
    test::write_file(tools.path("alias.bin"),
                     macbinary("one alias", "TEXTttxt", 0x8000, "", noise(400, 7)));
    std::string out;
    ASSERT_EQ(tools.run(disk.script + " && hls -l -a -R >listing", &out), 0) << out;
    const std::string hls = test::read_file(tools.path("listing"));

    const mapped image(tools.path("disk.dsk"));
    ASSERT_NE(image.data(), nullptr);
    hfs::volume_info info;
    const hfs::error e = hfs::read_volume(image.data(), image.size(), info);
    ASSERT_FALSE(e) << e.message;
    EXPECT_EQ(listing(info), hls_listing(hls)) << hls;
    EXPECT_EQ(info.block_bytes, disk.block_bytes);
    EXPECT_GE(info.catalog_depth, disk.depth);
    if (image.size() <= (64u << 20)) {
        const test::volume_check check =
            test::check_volume(bytes(image.data(), image.data() + image.size()), false);
        // It does not follow the extents overflow file, and stops there.
        EXPECT_EQ(check.fault, "");
    }
    // Every fork through its extents, against hcopy -m; the overflow file
    // in use where the disk needs it.
    const std::size_t first_block_offset =
        512u * (image.data()[1024 + 28] << 8 | image.data()[1024 + 29]);
    for (std::size_t i = 0; i < info.all_files.size(); i += 1 + info.all_files.size() / 40) {
        const hfs::file_info& f = info.all_files[i];
        const std::string folder = folder_path(info, f.parent);
        const std::string path = (folder.empty() ? ":" : folder) + f.name;
        ASSERT_EQ(tools.run("hcopy -m " + test::quoted(path) + " file.bin", &out), 0) << out;
        const std::string bin = test::read_file(tools.path("file.bin"));
        ASSERT_GE(bin.size(), 128u) << path;
        const std::size_t rsrc_at = 128 + (std::size_t{f.data_bytes} + 127) / 128 * 128;
        EXPECT_EQ(fork_bytes(image.data(), info, first_block_offset, f.data_extents, f.data_bytes),
                  bin.substr(128, f.data_bytes))
            << path;
        EXPECT_EQ(fork_bytes(image.data(), info, first_block_offset, f.resource_extents,
                             f.resource_bytes),
                  bin.substr(rsrc_at, f.resource_bytes))
            << path;
        // The library's own reading of both forks, and its MacBinary II of
        // the file, which is hcopy -m's but for the fields that MacBinary II
        // leaves free (the icon's place and window, the protected flag, 75
        // to 81) and so the CRC.
        hfs::document d{f.name, "", f.type, f.creator, "", f.finder_flags, f.created, f.modified};
        ASSERT_FALSE(hfs::read_fork(image.data(), image.size(), info, f, false, d.data)) << path;
        ASSERT_FALSE(hfs::read_fork(image.data(), image.size(), info, f, true, d.resource)) << path;
        std::string ours;
        ASSERT_FALSE(hfs::write_macbinary(d, 0, ours)) << path;
        std::string theirs = bin;
        for (std::string* s : {&ours, &theirs}) {
            if (s->size() < 128)
                continue;
            std::fill(s->begin() + 75, s->begin() + 82, '\0');
            std::fill(s->begin() + 124, s->begin() + 126, '\0');
        }
        EXPECT_EQ(ours, theirs) << path;
    }
    if (disk.overflow) {
        bool any = false;
        for (const auto& f : info.all_files)
            any = any || f.data_extents.size() > 3 || f.resource_extents.size() > 3;
        EXPECT_TRUE(any) << "no fork continues in the extents overflow file";
    }
    ASSERT_EQ(tools.run("hvol", &out), 0);
    EXPECT_NE(out.find("Volume has " + std::to_string(info.free_bytes) + " bytes free"),
              std::string::npos)
        << out;

    // Two documents added to a copy, first repaired as a Mac leaves the
    // disks of hfsutils (whose reserved fields Apple's checker refuses):
    // the old files, as hcopy -m gives them, are the same before and after,
    // the new documents read back, and a disk that Apple's checker passed
    // before passes after.
    std::string copy_and_sample = "humount && cp --sparse=always disk.dsk add.dsk && mkdir -p old";
    for (std::size_t i = 0; i < info.all_files.size(); i += 1 + info.all_files.size() / 20) {
        const hfs::file_info& f = info.all_files[i];
        const std::string folder = folder_path(info, f.parent);
        copy_and_sample +=
            " && echo " + test::quoted((folder.empty() ? ":" : folder) + f.name) + " >> sampled";
    }
    ASSERT_EQ(tools.run(copy_and_sample, &out), 0) << out;
    test::apple_checker_repair(tools.path("add.dsk"));
    const std::string each_file =
        "hmount add.dsk >/dev/null && n=0 && while IFS= read -r f; do n=$((n + 1)); "
        "hcopy -m \"$f\" DIR/$n.bin || exit 1; done < sampled && humount";
    auto replace_dir = [&](const std::string& dir) {
        std::string script = each_file;
        script.replace(script.find("DIR"), 3, dir);
        return "mkdir -p " + dir + " && " + script;
    };
    ASSERT_EQ(tools.run(replace_dir("old"), &out), 0) << out;
    std::string said;
    const bool clean = test::apple_checker_passes(tools.path("add.dsk"), said);
    const std::vector<hfs::document> added = {{"Added one", noise(5000, 8)},
                                              {"Added two", noise(700, 9)}};
    {
        const int fd = open(tools.path("add.dsk").c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        void* p = mmap(nullptr, image.size(), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        close(fd);
        ASSERT_NE(p, MAP_FAILED);
        const hfs::error added_error =
            hfs::add_documents(static_cast<unsigned char*>(p), image.size(), added, 3000000000u);
        hfs::volume_info after;
        const hfs::error read_error =
            hfs::read_volume(static_cast<unsigned char*>(p), image.size(), after);
        munmap(p, image.size());
        ASSERT_FALSE(added_error) << added_error.message;
        ASSERT_FALSE(read_error) << read_error.message;
        EXPECT_EQ(after.file_count, info.file_count + added.size());
    }
    ASSERT_EQ(tools.run(replace_dir("new") + " && diff -r old new", &out), 0) << out;
    ASSERT_EQ(tools.run("hmount add.dsk >/dev/null && hcopy -r ':Added one' one && hcopy -r "
                        "':Added two' two && humount",
                        &out),
              0)
        << out;
    EXPECT_EQ(test::read_file(tools.path("one")), added[0].data);
    EXPECT_EQ(test::read_file(tools.path("two")), added[1].data);
    if (clean)
        test::expect_apple_checker_passes(tools.path("add.dsk"));
}

INSTANTIATE_TEST_SUITE_P(, HfsRealDisks, ::testing::ValuesIn(real_disks()), [](const auto& info) {
    std::string name;
    for (const char c : std::string(info.param.name))
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
});

// The blank disk of another project, read where it lies: empty, as hls
// lists it.
TEST(HfsSharedDisks, ReadsTheBlankDiskWhereItLies) {
    const bytes image = test::read_bytes(PBM2PNTG_SHARED_DISKS "/blank-800k.po");
    ASSERT_EQ(image.size(), 819200u);
    hfs::volume_info info;
    const hfs::error e = hfs::read_volume(image.data(), image.size(), info);
    ASSERT_FALSE(e) << e.message;
    EXPECT_EQ(info.label, "New Disk");
    EXPECT_TRUE(info.all_files.empty());
    EXPECT_EQ(info.free_bytes, 1570u * 512);
}

} // namespace
