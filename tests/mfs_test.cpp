// MFS volumes: the shared disks that Apple's software made, listed exactly
// as their expected table says and their forks read where the directory
// puts them; new 400 KiB disks and disks after adds judged by the tests'
// own checker of the format's facts (mfs_check.h); adding that keeps every
// other byte; the room rules; the Finder's folders from a damaged desktop
// file; and the forms a disk comes in.
#include "hfs.h"
#include "hfs_check.h"
#include "mfs_check.h"
#include "random.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<unsigned char>;

// A Mac date: 2024-05-17 12:00:00.
constexpr std::uint32_t date = 3798820800u;

bytes shared(const std::string& name) {
    return test::read_bytes(PBM2PNTG_SHARED_DISKS "/" + name);
}

using test::be16;
void put16(bytes& d, std::size_t at, std::uint32_t v) {
    d[at] = static_cast<unsigned char>(v >> 8);
    d[at + 1] = static_cast<unsigned char>(v);
}
void put32(bytes& d, std::size_t at, std::uint32_t v) {
    put16(d, at, v >> 16);
    put16(d, at + 2, v & 0xFFFF);
}

// A Mac date's day, YYYY-MM-DD, counted from 1904-01-01.
std::string day_of(std::uint32_t mac) {
    int year = 1904, month = 1;
    std::uint32_t day = mac / 86400;
    auto leap = [](int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; };
    while (day >= (leap(year) ? 366u : 365u))
        day -= leap(year++) ? 366 : 365;
    const int lengths[] = {31, leap(year) ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    while (day >= static_cast<std::uint32_t>(lengths[month - 1]))
        day -= static_cast<std::uint32_t>(lengths[month++ - 1]);
    auto two = [](int n) { return (n < 10 ? "0" : "") + std::to_string(n); };
    return std::to_string(year) + "-" + two(month) + "-" + two(static_cast<int>(day) + 1);
}

// A fork read along the runs that the reader gives, where its allocation
// blocks lie by the volume's first block.
std::string fork_by_runs(const bytes& image, const hfs::volume_info& info, const hfs::file_info& f,
                         bool resource) {
    std::string out;
    const std::uint32_t length = resource ? f.resource_bytes : f.data_bytes;
    for (const hfs::block_run& r : resource ? f.resource_extents : f.data_extents) {
        const std::size_t at = info.first_block_offset +
                               std::size_t{r.start - info.first_block_number} * info.block_bytes;
        const std::size_t take =
            std::min<std::size_t>(std::size_t{r.count} * info.block_bytes, length - out.size());
        out.append(reinterpret_cast<const char*>(image.data() + at), take);
    }
    return out;
}

// The same fork along the chain that the tests' checker followed in the
// block map itself.
std::string fork_by_chain(const bytes& image, const test::mfs_file& f, bool resource) {
    const std::uint32_t block = be16(image.data() + 1024 + 20) << 16 | be16(image.data() + 1046);
    const std::size_t first = std::size_t{be16(image.data() + 1024 + 28)} * 512;
    std::string out;
    const std::uint32_t length = resource ? f.resource_length : f.data_length;
    for (const std::uint32_t b : resource ? f.resource_blocks : f.data_blocks) {
        const std::size_t take = std::min<std::size_t>(block, length - out.size());
        out.append(reinterpret_cast<const char*>(image.data() + first + (b - 2) * block), take);
    }
    return out;
}

hfs::volume_info read(const bytes& image) {
    hfs::volume_info info;
    const hfs::error e = hfs::read_volume(image.data(), image.size(), info);
    EXPECT_FALSE(e) << e.message;
    return info;
}

void expect_checker_passes(const bytes& image, bool apple_400k, bool ours) {
    const test::mfs_check c = test::check_mfs(image, apple_400k, ours);
    for (const std::string& p : c.problems)
        ADD_FAILURE() << p;
}

// Every file's forks as the reader's runs give them and as the chains in
// the block map hold them: the same bytes.
void expect_forks_agree(const bytes& image) {
    const hfs::volume_info info = read(image);
    const test::mfs_check c = test::check_mfs(image, false, false);
    ASSERT_EQ(c.files.size(), info.all_files.size());
    for (std::size_t i = 0; i < c.files.size(); ++i) {
        SCOPED_TRACE(c.files[i].name);
        EXPECT_EQ(info.all_files[i].name, c.files[i].name);
        for (const bool resource : {false, true})
            EXPECT_EQ(fork_by_runs(image, info, info.all_files[i], resource),
                      fork_by_chain(image, c.files[i], resource));
    }
}

// The expected table of a shared disk's files, from its README.
struct expected_file {
    const char* path; // folders joined by ':'
    const char* type;
    const char* creator;
    std::uint16_t finder_flags;
    std::uint32_t data, data_physical, resource, resource_physical;
    std::vector<hfs::block_run> data_runs, resource_runs;
    const char* modified; // the day
};

struct expected_disk {
    const char* file;
    const char* label;
    std::uint32_t block_bytes, blocks, free_blocks, next_number, first_sector;
    std::vector<expected_file> files;
    std::vector<std::pair<const char*, const char*>> folders; // path, and the enclosing path
};

const std::vector<expected_disk>& shared_disks() {
    static const std::vector<expected_disk> disks = {
        {"mfs-400k.dsk",
         "Untitled",
         1024,
         391,
         271,
         4,
         16,
         {{"Desktop", "FNDR", "ERIK", 0x4000, 0, 0, 1854, 4096, {}, {{2, 4}}, "2025-12-19"},
          {"Folder:Read Me",
           "ttro",
           "ttxt",
           0x0100,
           5366,
           6144,
           344,
           1024,
           {{7, 6}},
           {{6, 1}},
           "1991-05-02"},
          {"Folder:Child:Screenshot 2025-12-19 at 13.45.",
           "BINA",
           "SITx",
           0x0100,
           110964,
           111616,
           0,
           0,
           {{13, 109}},
           {},
           "2025-12-19"}},
         {{"Folder", ""}, {"Folder:Empty Folder", "Folder"}, {"Folder:Child", "Folder"}}},
        {"mfs-800k.dsk",
         "Untitled",
         2048,
         392,
         388,
         2,
         30,
         {{"DeskTop", "FNDR", "ERIK", 0x4000, 0, 0, 471, 8192, {}, {{2, 4}}, "2004-01-10"}},
         {}},
    };
    return disks;
}

// A file's or folder's path, its folders from the disk window down.
std::string path_of(const hfs::volume_info& info, std::uint32_t parent, const std::string& name) {
    std::string path = name;
    for (int depth = 0; parent != hfs::root_folder_id && depth < 64; ++depth) {
        const hfs::folder_info* up = nullptr;
        for (const hfs::folder_info& f : info.all_folders)
            if (f.id == parent)
                up = &f;
        if (up == nullptr)
            return "?:" + path;
        path = up->name + ":" + path;
        parent = up->parent;
    }
    return path;
}

TEST(MfsSharedDisks, ListsEachAsItsTableSays) {
    for (const expected_disk& disk : shared_disks()) {
        SCOPED_TRACE(disk.file);
        const bytes image = shared(disk.file);
        const hfs::volume_info info = read(image);
        EXPECT_EQ(info.format, hfs::volume_format::mfs);
        EXPECT_EQ(info.label, disk.label);
        EXPECT_EQ(info.block_bytes, disk.block_bytes);
        EXPECT_EQ(info.total_blocks, disk.blocks);
        EXPECT_EQ(info.free_bytes, std::uint64_t{disk.free_blocks} * disk.block_bytes);
        EXPECT_EQ(info.next_id, disk.next_number);
        EXPECT_EQ(info.first_block_offset, disk.first_sector * 512u);
        EXPECT_EQ(info.first_block_number, 2u);
        EXPECT_EQ(info.file_count, disk.files.size());
        ASSERT_EQ(info.all_files.size(), disk.files.size());
        for (std::size_t i = 0; i < disk.files.size(); ++i) {
            const expected_file& want = disk.files[i];
            const hfs::file_info& f = info.all_files[i];
            SCOPED_TRACE(want.path);
            EXPECT_EQ(path_of(info, f.parent, f.name), want.path);
            EXPECT_EQ(f.id, i + 1);
            EXPECT_EQ(f.type, want.type);
            EXPECT_EQ(f.creator, want.creator);
            EXPECT_EQ(f.finder_flags, want.finder_flags);
            EXPECT_EQ(f.data_bytes, want.data);
            EXPECT_EQ(f.data_physical, want.data_physical);
            EXPECT_EQ(f.resource_bytes, want.resource);
            EXPECT_EQ(f.resource_physical, want.resource_physical);
            EXPECT_EQ(day_of(f.modified), want.modified);
            EXPECT_EQ(f.flags, 0);
            ASSERT_EQ(f.data_extents.size(), want.data_runs.size());
            for (std::size_t k = 0; k < want.data_runs.size(); ++k)
                EXPECT_TRUE(f.data_extents[k].start == want.data_runs[k].start &&
                            f.data_extents[k].count == want.data_runs[k].count);
            ASSERT_EQ(f.resource_extents.size(), want.resource_runs.size());
            for (std::size_t k = 0; k < want.resource_runs.size(); ++k)
                EXPECT_TRUE(f.resource_extents[k].start == want.resource_runs[k].start &&
                            f.resource_extents[k].count == want.resource_runs[k].count);
        }
        ASSERT_EQ(info.all_folders.size(), disk.folders.size());
        for (std::size_t i = 0; i < disk.folders.size(); ++i) {
            const hfs::folder_info& f = info.all_folders[i];
            EXPECT_EQ(path_of(info, f.parent, f.name), disk.folders[i].first);
            EXPECT_GE(f.id, 0x10000u);
        }
        // The disk window: what is in no folder.
        std::size_t in_window = 0;
        for (const expected_file& want : disk.files)
            in_window += std::strchr(want.path, ':') == nullptr ? 1 : 0;
        EXPECT_EQ(info.files.size(), in_window);
    }
}

TEST(MfsSharedDisks, FoldersAreTheFinderObjectsOfTheirIds) {
    const hfs::volume_info info = read(shared("mfs-400k.dsk"));
    ASSERT_EQ(info.all_folders.size(), 3u);
    // The FOBJ IDs 17749, 16441 and 5819, enclosed by 0, 17749 and 17749.
    EXPECT_EQ(info.all_folders[0].id, 0x10000u + 17749);
    EXPECT_EQ(info.all_folders[0].parent, hfs::root_folder_id);
    EXPECT_EQ(info.all_folders[0].valence, 3u);
    EXPECT_EQ(info.all_folders[1].id, 0x10000u + 16441);
    EXPECT_EQ(info.all_folders[1].parent, 0x10000u + 17749);
    EXPECT_EQ(info.all_folders[1].valence, 0u);
    EXPECT_EQ(info.all_folders[2].id, 0x10000u + 5819);
    EXPECT_EQ(info.all_folders[2].valence, 1u);
    EXPECT_EQ(info.folder_count, 3u);
    ASSERT_EQ(info.folders.size(), 1u);
    EXPECT_EQ(info.folders[0].name, "Folder");
}

TEST(MfsSharedDisks, PassTheCheckerOfTheFormatsFacts) {
    expect_checker_passes(shared("mfs-400k.dsk"), true, false);
    expect_checker_passes(shared("mfs-800k.dsk"), false, false);
}

TEST(MfsSharedDisks, ForksAreTheBytesWhereTheDirectoryPutsThem) {
    for (const char* name : {"mfs-400k.dsk", "mfs-800k.dsk"}) {
        SCOPED_TRACE(name);
        const bytes image = shared(name);
        expect_forks_agree(image);
        const hfs::volume_info info = read(image);
        // A resource fork starts with its header: the data at 256.
        EXPECT_EQ(fork_by_runs(image, info, info.all_files[0], true).substr(0, 4),
                  std::string("\0\0\1\0", 4));
    }
    const bytes image = shared("mfs-400k.dsk");
    const hfs::volume_info info = read(image);
    EXPECT_EQ(fork_by_runs(image, info, info.all_files[2], false).substr(0, 8),
              "\x89PNG\r\n\x1A\n");
}

// Two documents to add: a page, and a file with both forks, its Finder
// flags and its own dates.
std::vector<hfs::document> two_documents() {
    std::string page(512, '\0');
    for (int row = 0; row < 720; ++row)
        page += std::string("\xB9\x00", 2);
    hfs::document both{"Notes", std::string(3000, 'n'), "TEXT",     "ttxt", std::string(700, 'r'),
                       0x0100,  date - 86400,           date - 3600};
    return {{"Page", page}, both};
}

// The bytes that adding may change: the volume information's counts, next
// number, free count and date, the map's entries of the new blocks, the
// new entries and the new blocks.
std::vector<bool> may_change(const bytes& before, const bytes& after) {
    std::vector<bool> mask(after.size(), false);
    for (const std::size_t at : {1024u + 6, 1024u + 12, 1024u + 30, 1024u + 34})
        for (std::size_t k = 0; k < (at == 1030 || at == 1054 ? 4 : 2); ++k)
            mask[at + k] = true;
    const test::mfs_check old = test::check_mfs(before, false, false);
    const test::mfs_check now = test::check_mfs(after, false, false);
    const std::uint32_t block = be16(after.data() + 1044) << 16 | be16(after.data() + 1046);
    const std::size_t first = std::size_t{be16(after.data() + 1052)} * 512;
    for (std::size_t i = old.files.size(); i < now.files.size(); ++i) {
        const test::mfs_file& f = now.files[i];
        std::fill(mask.begin() + static_cast<std::ptrdiff_t>(f.offset),
                  mask.begin() + static_cast<std::ptrdiff_t>(f.offset + f.bytes + 1), true);
        for (const auto* fork : {&f.data_blocks, &f.resource_blocks}) {
            for (const std::uint32_t b : *fork) {
                const std::size_t entry = 1088 + (b - 2) / 2 * 3 + (b - 2) % 2;
                mask[entry] = mask[entry + 1] = true;
                const std::size_t at = first + std::size_t{b - 2} * block;
                std::fill(mask.begin() + static_cast<std::ptrdiff_t>(at),
                          mask.begin() + static_cast<std::ptrdiff_t>(at + block), true);
            }
        }
    }
    return mask;
}

void expect_only_allowed_changes(const bytes& before, const bytes& after) {
    ASSERT_EQ(before.size(), after.size());
    const std::vector<bool> mask = may_change(before, after);
    std::size_t changed = 0;
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (!mask[i] && before[i] != after[i] && changed++ < 5)
            ADD_FAILURE() << "byte " << i << " changed";
    }
}

TEST(MfsAdding, KeepsEveryOtherEntryAndBlockOfTheSharedDisks) {
    for (const char* name : {"mfs-400k.dsk", "mfs-800k.dsk"}) {
        SCOPED_TRACE(name);
        const bytes before = shared(name);
        bytes after = before;
        const std::vector<hfs::document> docs = two_documents();
        const hfs::error e = hfs::add_documents(after, docs, date);
        ASSERT_FALSE(e) << e.message;
        expect_only_allowed_changes(before, after);
        expect_checker_passes(after, std::string(name) == "mfs-400k.dsk", false);
        expect_forks_agree(after);
        const hfs::volume_info was = read(before), now = read(after);
        ASSERT_EQ(now.all_files.size(), was.all_files.size() + 2);
        EXPECT_EQ(now.all_folders.size(), was.all_folders.size());
        EXPECT_EQ(now.modified, date);
        EXPECT_EQ(now.created, was.created);
        EXPECT_EQ(now.next_id, was.next_id + 2);
        for (std::size_t k = 0; k < 2; ++k) {
            const hfs::file_info& f = now.all_files[was.all_files.size() + k];
            EXPECT_EQ(f.name, docs[k].name);
            EXPECT_EQ(f.id, was.next_id + k);
            EXPECT_EQ(f.parent, hfs::root_folder_id);
            EXPECT_EQ(f.type, docs[k].type);
            EXPECT_EQ(f.finder_flags, docs[k].finder_flags);
            EXPECT_EQ(f.created, docs[k].created != 0 ? docs[k].created : date);
            EXPECT_EQ(f.modified, docs[k].modified != 0 ? docs[k].modified : date);
            EXPECT_EQ(fork_by_runs(after, now, f, false), docs[k].data);
            EXPECT_EQ(fork_by_runs(after, now, f, true), docs[k].resource);
        }
    }
}

TEST(MfsAdding, PutsEachEntryInTheFirstSectorWithRoom) {
    // mfs-400k's three entries fill 198 bytes of sector 4.
    bytes image = shared("mfs-400k.dsk");
    ASSERT_FALSE(hfs::add_documents(image, {{"Next", std::string(100, 'x')}}, date));
    const test::mfs_check c = test::check_mfs(image, true, false);
    ASSERT_EQ(c.files.size(), 4u);
    EXPECT_EQ(c.files[3].offset, 4 * 512u + 198);
    // The lowest free block: 122.
    EXPECT_EQ(c.files[3].data_blocks, std::vector<std::uint32_t>{122});
}

TEST(MfsAdding, RefusesAndChangesNothing) {
    const bytes original = shared("mfs-400k.dsk");
    bytes locked = original;
    put16(locked, 1024 + 10, 0x8000);
    struct refusal {
        const char* what;
        bytes image;
        std::vector<hfs::document> docs;
        hfs::fault code;
    };
    const std::vector<refusal> cases = {
        // A name in a folder is taken all the same: the directory is flat.
        {"a name in a folder", original, {{"read me", "x"}}, hfs::fault::duplicate_name},
        {"two names alike", original, {{"New", "x"}, {"NEW", "y"}}, hfs::fault::duplicate_name},
        {"a colon", original, {{"a:b", "x"}}, hfs::fault::bad_name},
        {"no room", original, {{"Big", std::string(300000, 'x')}}, hfs::fault::no_room},
        {"a locked volume", locked, {{"New", "x"}}, hfs::fault::unsupported},
    };
    for (const refusal& r : cases) {
        SCOPED_TRACE(r.what);
        bytes image = r.image;
        const hfs::error e = hfs::add_documents(image, r.docs, date);
        EXPECT_EQ(e.code, r.code) << e.message;
        EXPECT_FALSE(e.message.empty());
        EXPECT_TRUE(image == r.image);
    }
}

TEST(MfsAdding, TakesEveryFreeBlockWhereTheDesktopFileIsThere) {
    // small-mfs.dsk holds its desktop file: no room is kept, and its 18
    // free blocks of 512 bytes take a document of 9216 bytes, not 9217.
    const bytes original = test::read_bytes(PBM2PNTG_TEST_DATA "/disks/small-mfs.dsk");
    bytes image = original;
    hfs::error e = hfs::add_documents(image, {{"Too big", std::string(9217, 'x')}}, date);
    EXPECT_EQ(e.room, hfs::room_fault::blocks);
    EXPECT_EQ(e.kept, 0u);
    EXPECT_TRUE(image == original);
    e = hfs::add_documents(image, {{"Just so", std::string(9216, 'x')}}, date);
    ASSERT_FALSE(e) << e.message;
    expect_only_allowed_changes(original, image);
    expect_checker_passes(image, false, false);
    expect_forks_agree(image);
}

// Documents of each size and name for new disks.
hfs::document page(std::size_t i, std::size_t data_bytes, std::size_t name_bytes = 0) {
    std::string name = "Page " + std::to_string(i + 1);
    if (name_bytes > name.size())
        name += std::string(name_bytes - name.size(), '_');
    std::mt19937 random(static_cast<std::uint32_t>(i + 1));
    std::string data(data_bytes, '\0');
    for (char& c : data)
        c = static_cast<char>(random() & 0xFF);
    return {name, data};
}

struct new_disk {
    const char* what;
    std::vector<hfs::document> docs;
};

std::vector<new_disk> new_disks() {
    std::vector<new_disk> out;
    out.push_back({"one document", {page(0, 1952)}});
    std::vector<hfs::document> several = {page(0, 5291), page(1, 53072), page(2, 1024)};
    several.push_back(two_documents()[1]);
    several.push_back({"Empty", "", "TEXT", "ttxt", "", 0x4000});
    several.push_back({"Only resources", "", "APPL", "WXYZ", std::string(4000, 'q'), 0x2000});
    out.push_back({"several, with resource forks", several});
    std::vector<hfs::document> full;
    for (std::size_t i = 0; i < 7; ++i)
        full.push_back(page(i, 53072));
    out.push_back({"seven of the largest documents", full});
    std::vector<hfs::document> names;
    for (std::size_t i = 0; i < 71; ++i)
        names.push_back(page(i, 1952, 31));
    out.push_back({"a directory of 71 entries of 31-byte names", names});
    return out;
}

TEST(MfsNewDisks, PassTheCheckerAndReadBack) {
    for (const new_disk& d : new_disks()) {
        SCOPED_TRACE(d.what);
        bytes image;
        const hfs::error e =
            hfs::make_volume(hfs::disk_size::k400, "Pictures", d.docs, date, image);
        ASSERT_FALSE(e) << e.message;
        ASSERT_EQ(image.size(), hfs::image_bytes(hfs::disk_size::k400));
        expect_checker_passes(image, true, true);
        expect_forks_agree(image);
        const hfs::volume_info info = read(image);
        EXPECT_EQ(info.created, date);
        EXPECT_EQ(info.modified, date);
        ASSERT_EQ(info.files.size(), d.docs.size());
        for (std::size_t i = 0; i < d.docs.size(); ++i) {
            const hfs::file_info& f = info.files[i];
            EXPECT_EQ(f.name, d.docs[i].name);
            EXPECT_EQ(f.id, i + 1);
            EXPECT_EQ(f.type, d.docs[i].type);
            EXPECT_EQ(f.creator, d.docs[i].creator);
            EXPECT_EQ(f.finder_flags, d.docs[i].finder_flags);
            EXPECT_EQ(f.created, d.docs[i].created != 0 ? d.docs[i].created : date);
            EXPECT_EQ(fork_by_runs(image, info, f, false), d.docs[i].data);
            EXPECT_EQ(fork_by_runs(image, info, f, true), d.docs[i].resource);
        }
        // The same inputs, the same bytes.
        bytes again;
        ASSERT_FALSE(hfs::make_volume(hfs::disk_size::k400, "Pictures", d.docs, date, again));
        EXPECT_TRUE(again == image);
        std::vector<hfs::document_size> sizes;
        bool data_only = true;
        for (const hfs::document& doc : d.docs) {
            sizes.push_back({doc.name, doc.data.size()});
            data_only = data_only && doc.resource.empty();
        }
        if (data_only) {
            EXPECT_FALSE(hfs::check_room(hfs::disk_size::k400, "Pictures", sizes));
        }
        // After adds: one document, then two more, each checked.
        bytes added = image;
        std::vector<hfs::document> two = two_documents();
        two[0].name = "Added 2";
        two[1].name = "Added 3";
        for (const auto& more :
             {std::vector<hfs::document>{{"Added 1", std::string(800, 'a')}}, two}) {
            const bytes before = added;
            const hfs::error a = hfs::add_documents(added, more, date + 60);
            if (a.code == hfs::fault::no_room)
                continue;
            ASSERT_FALSE(a) << a.message;
            expect_checker_passes(added, true, true);
            expect_only_allowed_changes(before, added);
            expect_forks_agree(added);
        }
    }
}

TEST(MfsNewDisks, CheckRoomAcceptsExactlyWhatMakeVolumeAccepts) {
    // 391 blocks of 1024 bytes, 8 of them kept for the desktop file; a
    // directory of 12 sectors holds 6 entries of 31-byte names each, with
    // room in one sector for the desktop file's entry.
    struct room_case {
        const char* what;
        std::vector<hfs::document> docs;
        hfs::room_fault room;
        std::size_t document;
        std::uint64_t found, wanted;
    };
    std::vector<hfs::document> eight, seventy_two, mixed;
    for (std::size_t i = 0; i < 8; ++i)
        eight.push_back(page(i, 53072));
    for (std::size_t i = 0; i < 72; ++i)
        seventy_two.push_back(page(i, 1952, 31));
    const std::vector<room_case> cases = {
        {"every block but the desktop file's",
         {page(0, 383 * 1024)},
         hfs::room_fault::none,
         0,
         0,
         0},
        {"a byte more",
         {page(0, 383 * 1024 + 1)},
         hfs::room_fault::blocks,
         0,
         384 * 1024,
         383 * 1024},
        {"eight of the largest documents", eight, hfs::room_fault::blocks, 7, 8 * 52 * 1024,
         383 * 1024},
        {"a directory entry more", seventy_two, hfs::room_fault::directory, 71, 13, 12},
    };
    for (const room_case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<hfs::document_size> sizes;
        for (const hfs::document& d : c.docs)
            sizes.push_back({d.name, d.data.size()});
        const hfs::error checked = hfs::check_room(hfs::disk_size::k400, "Pictures", sizes);
        bytes image;
        const hfs::error made =
            hfs::make_volume(hfs::disk_size::k400, "Pictures", c.docs, date, image);
        EXPECT_EQ(checked.code, made.code);
        EXPECT_EQ(checked.message, made.message);
        EXPECT_EQ(made.room, c.room) << made.message;
        if (c.room == hfs::room_fault::none)
            continue;
        EXPECT_TRUE(image.empty());
        EXPECT_EQ(made.volume, hfs::volume_kind::new_400k);
        EXPECT_EQ(made.document, c.document);
        EXPECT_EQ(made.found, c.found);
        EXPECT_EQ(made.wanted, c.wanted);
        if (c.room == hfs::room_fault::blocks) {
            EXPECT_EQ(made.kept, 8192u);
        }
    }
}

TEST(MfsNewDisks, RefusesTheNamesAndLabelsThatHfsRefuses) {
    struct naming {
        const char* what;
        std::string label;
        std::vector<hfs::document> docs;
        hfs::fault code;
        hfs::name_fault name;
    };
    const std::vector<naming> cases = {
        {"names alike but for case",
         "Disk",
         {{"Page", "x"}, {"PAGE", "y"}},
         hfs::fault::duplicate_name,
         hfs::name_fault::none},
        {"a colon", "Disk", {{"a:b", "x"}}, hfs::fault::bad_name, hfs::name_fault::colon},
        {"32 bytes",
         "Disk",
         {{std::string(32, 'n'), "x"}},
         hfs::fault::bad_name,
         hfs::name_fault::too_long},
        {"an empty name", "Disk", {{"", "x"}}, hfs::fault::bad_name, hfs::name_fault::empty},
        {"a label of 28 bytes",
         std::string(28, 'l'),
         {{"Page", "x"}},
         hfs::fault::bad_name,
         hfs::name_fault::too_long},
        {"a type of three bytes",
         "Disk",
         {{"Page", "x", "PNT"}},
         hfs::fault::bad_name,
         hfs::name_fault::type_creator},
    };
    for (const naming& c : cases) {
        SCOPED_TRACE(c.what);
        bytes image;
        const hfs::error e = hfs::make_volume(hfs::disk_size::k400, c.label, c.docs, date, image);
        EXPECT_EQ(e.code, c.code);
        EXPECT_EQ(e.name_fault, c.name);
        EXPECT_TRUE(image.empty());
    }
    // 31 bytes and a label of 27 are taken.
    bytes image;
    EXPECT_FALSE(hfs::make_volume(hfs::disk_size::k400, std::string(27, 'l'),
                                  {{std::string(31, 'n'), "x"}}, date, image));
}

// The desktop file's resource fork, damaged: the folders it no longer
// gives are gone, every file lies in the disk window or a folder that is
// there, and the volume still reads.
TEST(MfsDesktop, ADamagedDesktopFileMeansFewerFoldersNeverARefusal) {
    const bytes original = shared("mfs-400k.dsk");
    // The desktop file's resource fork: blocks 2 to 5, 1854 bytes.
    const std::size_t fork = 16 * 512;
    {
        bytes image = original;
        put32(image, fork + 4, 0xFFFFFF00u); // its map far past its end
        const hfs::volume_info info = read(image);
        EXPECT_TRUE(info.all_folders.empty());
        EXPECT_EQ(info.files.size(), 3u);
    }
    std::uint32_t state = 26;
    for (int trial = 0; trial < 300; ++trial) {
        bytes image = original;
        for (int k = 0; k < 1 + trial % 8; ++k)
            image[fork + test::next_random(state) % 1854] =
                static_cast<unsigned char>(test::next_random(state) >> 24);
        hfs::volume_info info;
        const hfs::error e = hfs::read_volume(image.data(), image.size(), info);
        ASSERT_FALSE(e) << e.message;
        EXPECT_EQ(info.all_files.size(), 3u);
        auto known = [&](std::uint32_t id) {
            if (id == hfs::root_folder_id)
                return true;
            for (const hfs::folder_info& f : info.all_folders)
                if (f.id == id)
                    return true;
            return false;
        };
        for (const hfs::file_info& f : info.all_files)
            EXPECT_TRUE(known(f.parent));
        for (const hfs::folder_info& f : info.all_folders) {
            EXPECT_TRUE(known(f.parent));
            // Every chain of folders ends in the disk window.
            std::uint32_t up = f.parent;
            std::size_t steps = 0;
            while (up != hfs::root_folder_id && steps++ <= info.all_folders.size())
                for (const hfs::folder_info& g : info.all_folders)
                    if (g.id == up) {
                        up = g.parent;
                        break;
                    }
            EXPECT_EQ(up, hfs::root_folder_id);
        }
    }
}

// A MacBinary II file holding an image in its data fork.
bytes in_macbinary(const bytes& file) {
    bytes out(128 + (file.size() + 127) / 128 * 128, 0);
    const std::string name = "Disk.dsk";
    out[1] = static_cast<unsigned char>(name.size());
    std::memcpy(out.data() + 2, name.data(), name.size());
    std::memcpy(out.data() + 65, "dImgdCpy", 8);
    put32(out, 83, static_cast<std::uint32_t>(file.size()));
    out[122] = out[123] = 129;
    put16(out, 124, hfs::crc16_xmodem(out.data(), 124));
    std::memcpy(out.data() + 128, file.data(), file.size());
    return out;
}

// A device with an Apple partition map: the map's entry, then each volume
// in a partition of the type given, in that order.
bytes partitioned(const std::vector<std::pair<bytes, std::string>>& volumes) {
    const std::uint32_t entries = 1 + static_cast<std::uint32_t>(volumes.size());
    std::uint32_t total = 1 + entries;
    for (const auto& v : volumes)
        total += static_cast<std::uint32_t>(v.first.size() / 512);
    bytes device(std::size_t{total} * 512, 0);
    put16(device, 0, 0x4552);
    put16(device, 2, 512);
    put32(device, 4, total);
    std::uint32_t start = 1;
    for (std::uint32_t i = 0; i < entries; ++i) {
        const std::size_t e = std::size_t{i + 1} * 512;
        const std::uint32_t blocks =
            i == 0 ? entries : static_cast<std::uint32_t>(volumes[i - 1].first.size() / 512);
        const std::string type = i == 0 ? "Apple_partition_map" : volumes[i - 1].second;
        put16(device, e, 0x504D);
        put32(device, e + 4, entries);
        put32(device, e + 8, start);
        put32(device, e + 12, blocks);
        std::memcpy(device.data() + e + 48, type.data(), type.size());
        if (i > 0)
            std::memcpy(device.data() + std::size_t{start} * 512, volumes[i - 1].first.data(),
                        volumes[i - 1].first.size());
        start += blocks;
    }
    return device;
}

bytes new_disk_of(hfs::disk_size size) {
    bytes image;
    EXPECT_FALSE(hfs::make_volume(size, "Forms", {page(0, 1952)}, date, image));
    return image;
}

TEST(MfsForms, DiskCopyIsWhatFloptoolMakesOfA400KDisk) {
    test::hfsutils tools; // a folder of its own, and the shell
    ASSERT_EQ(tools.run("command -v floptool >/dev/null"), 0)
        << "floptool is missing: apt-get install mame-tools";
    const bytes raw = new_disk_of(hfs::disk_size::k400);
    test::write_bytes(tools.path("disk.dsk"), raw);
    std::string said;
    ASSERT_EQ(tools.run("floptool flopconvert apple_gcr dc42 disk.dsk disk.image", &said), 0)
        << said;
    const bytes theirs = test::read_bytes(tools.path("disk.image"));
    bytes ours = raw;
    hfs::wrap_disk_copy(hfs::disk_size::k400, "Unnamed", ours);
    EXPECT_TRUE(ours == theirs);
    // Read in that form, added to, and back to raw through floptool.
    bytes file = theirs;
    hfs::volume_form form;
    ASSERT_FALSE(hfs::find_volume(file.data(), file.size(), 0, form));
    EXPECT_EQ(form.container, hfs::container::disk_copy);
    ASSERT_FALSE(hfs::add_documents(file.data() + form.offset, form.size, {{"More", "x"}}, date));
    hfs::finish_form(file.data(), file.size(), form);
    test::write_bytes(tools.path("added.image"), file);
    ASSERT_EQ(tools.run("floptool flopconvert dc42 apple_gcr added.image added.dsk", &said), 0)
        << said;
    const bytes back = test::read_bytes(tools.path("added.dsk"));
    EXPECT_TRUE(back == bytes(file.begin() + 84, file.begin() + 84 + 409600));
    expect_checker_passes(back, true, true);
}

TEST(MfsForms, MacBinaryAndPartitionMapsHoldMfsVolumes) {
    const bytes mfs = new_disk_of(hfs::disk_size::k400),
                hfs_disk = new_disk_of(hfs::disk_size::k800);
    bytes disk_copy = mfs;
    hfs::wrap_disk_copy(hfs::disk_size::k400, "Forms", disk_copy);
    for (const bytes& file : {in_macbinary(mfs), in_macbinary(disk_copy)}) {
        hfs::volume_form form;
        ASSERT_FALSE(hfs::find_volume(file.data(), file.size(), 0, form));
        EXPECT_TRUE(form.macbinary);
        hfs::volume_info info;
        ASSERT_FALSE(hfs::read_volume(file.data() + form.offset, form.size, info));
        EXPECT_EQ(info.format, hfs::volume_format::mfs);
    }
    // Apple_HFS partitions are counted first, as hfsutils counts them, then
    // Apple_MFS ones, wherever they lie in the map.
    struct numbering {
        const char* what;
        std::vector<std::pair<bytes, std::string>> volumes;
        std::size_t partition;
        std::size_t entry; // 0: refused
        hfs::volume_format format;
    };
    const std::vector<numbering> cases = {
        {"MFS first: 1 is HFS",
         {{mfs, "Apple_MFS"}, {hfs_disk, "Apple_HFS"}},
         1,
         3,
         hfs::volume_format::hfs},
        {"MFS first: 2 is MFS",
         {{mfs, "Apple_MFS"}, {hfs_disk, "Apple_HFS"}},
         2,
         2,
         hfs::volume_format::mfs},
        {"MFS first: the first is HFS",
         {{mfs, "Apple_MFS"}, {hfs_disk, "Apple_HFS"}},
         0,
         3,
         hfs::volume_format::hfs},
        {"MFS first: no 3",
         {{mfs, "Apple_MFS"}, {hfs_disk, "Apple_HFS"}},
         3,
         0,
         hfs::volume_format::hfs},
        {"MFS alone", {{mfs, "Apple_MFS"}}, 0, 2, hfs::volume_format::mfs},
        {"HFS alone", {{hfs_disk, "Apple_HFS"}}, 1, 2, hfs::volume_format::hfs},
    };
    for (const numbering& c : cases) {
        SCOPED_TRACE(c.what);
        bytes device = partitioned(c.volumes);
        hfs::volume_form form;
        const hfs::error e = hfs::find_volume(device.data(), device.size(), c.partition, form);
        if (c.entry == 0) {
            EXPECT_EQ(e.check, hfs::volume_check::no_such_partition);
            continue;
        }
        ASSERT_FALSE(e) << e.message;
        EXPECT_EQ(form.entry, c.entry);
        EXPECT_EQ(form.hfs_partitions, c.volumes.size());
        hfs::volume_info info;
        ASSERT_FALSE(hfs::read_volume(device.data() + form.offset, form.size, info));
        EXPECT_EQ(info.format, c.format);
        // Adding to the partition changes nothing outside it.
        const bytes before = device;
        ASSERT_FALSE(
            hfs::add_documents(device.data() + form.offset, form.size, {{"More", "x"}}, date));
        for (std::size_t i = 0; i < device.size(); ++i)
            if (i < form.offset || i >= form.offset + form.size) {
                ASSERT_EQ(device[i], before[i]) << "byte " << i;
            }
    }
}

} // namespace

namespace {

// The checker and the reader agree on the damaged volumes of
// tests/data/bad-disks: each one's fault is a problem to the checker too,
// and the good small volume has none.
TEST(MfsChecker, FindsTheFaultOfEveryDamagedVolume) {
    std::size_t seen = 0;
    for (const auto& entry : std::filesystem::directory_iterator(PBM2PNTG_TEST_DATA "/bad-disks")) {
        const std::string name = entry.path().filename().string();
        if (name.compare(0, 4, "mfs_") != 0)
            continue;
        SCOPED_TRACE(name);
        ++seen;
        const bytes image = test::read_bytes(entry.path().string());
        hfs::volume_info info;
        EXPECT_EQ(hfs::read_volume(image.data(), image.size(), info).code, hfs::fault::damaged);
        EXPECT_FALSE(test::check_mfs(image, false, false).problems.empty());
    }
    EXPECT_GE(seen, 20u);
    expect_checker_passes(test::read_bytes(PBM2PNTG_TEST_DATA "/disks/small-mfs.dsk"), false, true);
}

} // namespace
