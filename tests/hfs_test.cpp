// The HFS library: names and their order, new volumes checked by the tests'
// own checker and read back by hfsutils, the reader on disks that hfsutils
// made and on damaged ones, and documents added to existing volumes.
#include "hfs.h"
#include "hfs_check.h"
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <map>
#include <random>

namespace {

using bytes = std::vector<unsigned char>;

// A Mac date: 2024-05-17 12:00:00.
constexpr std::uint32_t date = 3798820800u;

// A white page: the zero header, then 720 rows of one repeat packet.
std::string white_document() {
    std::string d(512, '\0');
    for (int row = 0; row < 720; ++row)
        d += std::string("\xB9\x00", 2);
    return d;
}

// A page of seeded noise, every row one literal packet of 72 bytes: the
// largest document there is, 53072 bytes.
std::string noise_document(std::uint32_t seed) {
    std::mt19937 random(seed);
    std::string d(512, '\0');
    for (int row = 0; row < 720; ++row) {
        d += '\x47';
        for (int i = 0; i < 72; ++i)
            d += static_cast<char>(random() & 0xFF);
    }
    return d;
}

// A seeded line drawing: most rows white, and on about one row in three a
// mark of two bytes at some place, each row packed as a MacPaint row is:
// about 3 KiB, a small document as a drawing gives.
std::string line_drawing(std::uint32_t seed) {
    std::mt19937 random(seed);
    std::string d(512, '\0');
    for (int row = 0; row < 720; ++row) {
        if (random() % 3 != 0) {
            d += std::string("\xB9\x00", 2);
            continue;
        }
        const int before = 2 + static_cast<int>(random() % 67); // 2 to 68 white bytes
        d += static_cast<char>(257 - before);
        d += '\0';
        d += '\x01';
        d += static_cast<char>(random() | 1);
        d += static_cast<char>(random() | 0x80);
        d += static_cast<char>(257 - (70 - before));
        d += '\0';
    }
    return d;
}

// Names that exercise the catalog's order: case, accents, punctuation and
// digits, in Mac Roman.
std::string document_name(std::size_t i) {
    static const char* const stems[] = {"a",
                                        "\x80",
                                        "\x8A"
                                        "b",
                                        "b",
                                        "e",
                                        "\x83",
                                        "Paint",
                                        "P\x8Aint",
                                        "Pb",
                                        "\xA7",
                                        "Z",
                                        "_",
                                        "~",
                                        "1",
                                        " x",
                                        "Ab0",
                                        "a\x87",
                                        "a`"};
    return std::string(stems[i % std::size(stems)]) + " " + std::to_string(i);
}

std::vector<hfs::document> documents(std::size_t count, bool noise = false) {
    std::vector<hfs::document> out;
    for (std::size_t i = 0; i < count; ++i)
        out.push_back({document_name(i), noise ? noise_document(static_cast<std::uint32_t>(i + 1))
                                               : white_document()});
    return out;
}

bytes make(hfs::disk_size size, const std::string& label, const std::vector<hfs::document>& docs) {
    bytes image;
    const hfs::error e = hfs::make_volume(size, label, docs, date, image);
    EXPECT_FALSE(e) << e.message;
    return image;
}

std::string disk_name(hfs::disk_size size) {
    return size == hfs::disk_size::k800 ? "800K" : "1440K";
}

// hfsutils mounts the disk, states the free bytes the MDB gives, lists every
// document as PNTG/MPNT, and gives each back byte for byte when asked for it
// by name, which only a correctly ordered catalog allows.
// others_listed counts the PNTG/MPNT files already on the disk.
void hfsutils_reads_back(const bytes& image, const std::vector<hfs::document>& docs,
                         std::size_t others_listed = 0) {
    ASSERT_TRUE(test::hfsutils::installed()) << test::hfsutils::missing;
    test::hfsutils tools;
    test::write_bytes(tools.path("disk.dsk"), image);
    std::string out;
    ASSERT_EQ(tools.run("hmount disk.dsk", &out), 0) << out;
    const std::uint32_t free_blocks = image[1024 + 34] << 8 | image[1024 + 35];
    EXPECT_NE(out.find("Volume has " + std::to_string(free_blocks * 512ull) + " bytes free"),
              std::string::npos)
        << out;
    ASSERT_EQ(tools.run("hls -l", &out), 0) << out;
    std::size_t listed = 0;
    for (std::size_t at = 0; (at = out.find("PNTG/MPNT", at)) != std::string::npos; ++at)
        ++listed;
    EXPECT_EQ(listed, docs.size() + others_listed) << out;
    for (const auto& d : docs) {
        ASSERT_EQ(tools.run("hcopy -r " + test::quoted(":" + d.name) + " out.bin", &out), 0)
            << d.name << ": " << out;
        EXPECT_EQ(test::read_file(tools.path("out.bin")), d.data) << d.name;
    }
    EXPECT_EQ(tools.run("humount", &out), 0) << out;
}

// Apple's checker passes the disk, and hfsutils reads it back as above.
void expect_hfsutils_reads(const bytes& image, const std::vector<hfs::document>& docs,
                           std::size_t others_listed = 0) {
    test::expect_apple_checker_passes(image);
    hfsutils_reads_back(image, docs, others_listed);
}

void expect_valid(const bytes& image, bool alternate_equal = true) {
    const test::volume_check check = test::check_volume(image, alternate_equal);
    EXPECT_EQ(check.problem, "");
}

hfs::volume_info read(const bytes& image) {
    hfs::volume_info info;
    const hfs::error e = hfs::read_volume(image.data(), image.size(), info);
    EXPECT_FALSE(e) << e.message;
    return info;
}

// ---------------------------------------------------------------- names

// Orders observed in catalogs that hfsutils built.
TEST(HfsNames, SortAsHfsutilsCatalogsDo) {
    const std::vector<std::vector<std::string>> orders = {
        {" ", "1", "a", "\x8A", "B", "E", "\x8E", "Z"},
        // Measured here: hfsutils puts P\x8Aint (Päint) after Paint2, as the
        // weights say, and Pa\x8Ant (Paänt) before PAINT.
        {"",
         " ",
         "1",
         "A",
         "az",
         "\x80",
         "\x8A"
         "b",
         "b",
         "e",
         "\x83",
         "Pa\x8Ant",
         "PAINT",
         "Paint 2",
         "Paint10",
         "Paint2",
         "P\x8Aint",
         "Pb",
         "\xA7",
         "Z",
         "_",
         "~"},
        {"a", "a ", "a0", "aa", "a`", "a\x87", "ab", "Ab0", "b"},
        // Punctuation with its curly forms, then digits, letters, the rest.
        {"!", "\"", "\xD2", "\xD3", "\xC7", "\xC8", "#", "'",    "\xD4", "\xD5", "(",
         "/", "0",  "9",    "@",    "a",    "z",    "[", "\x7F", "\xA0", "\xE5", "\xFF"},
        // Accented letters after the base letter, in their own order.
        {"o", "\x85", "\x9B", "\xAF", "\xCE", "\x97", "\x98", "\x99", "\xBC", "p"},
    };
    for (const auto& order : orders) {
        for (std::size_t i = 1; i < order.size(); ++i)
            EXPECT_LT(hfs::compare_names(order[i - 1], order[i]), 0)
                << hfs::mac_roman_to_utf8(order[i - 1]) << " < "
                << hfs::mac_roman_to_utf8(order[i]);
        std::vector<std::string> shuffled(order.rbegin(), order.rend());
        std::sort(shuffled.begin(), shuffled.end(),
                  [](const auto& a, const auto& b) { return hfs::compare_names(a, b) < 0; });
        EXPECT_EQ(shuffled, order);
    }
}

TEST(HfsNames, CompareEqualOnlyWhereTheCatalogDoes) {
    struct pair_case {
        const char* a;
        const char* b;
        bool same;
    };
    const pair_case cases[] = {
        {"Paint", "PAINT", true},
        {"\x8E", "\x83", true}, // é É
        {"\x8A", "\x80", true}, // ä Ä
        {"a b",
         "a\xCA"
         "b",
         true},                  // space, no-break space
        {"\xCF", "\xCE", true},  // œ Œ
        {"\xBF", "\xAF", true},  // ø Ø
        {"E", "\x83", false},    // E É
        {"\x8E", "\x8F", false}, // é è
        {"\x89", "\xE5", false}, // â Â: not a pair
        {"\xD8", "\xD9", false}, // ÿ Ÿ
        {"a", "a ", false},
        {"\xA7", "ss", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hfs::compare_names(c.a, c.b) == 0, c.same)
            << hfs::mac_roman_to_utf8(c.a) << " / " << hfs::mac_roman_to_utf8(c.b);
}

TEST(HfsNames, ChecksLengthColonAndControls) {
    using nf = hfs::name_fault;
    struct name_case {
        std::string name;
        bool label;
        const char* fault; // nullptr for a good name
        hfs::name_fault kind = nf::none;
        std::size_t length = 0;
    };
    const name_case cases[] = {
        {"P", false, nullptr},
        {std::string(31, 'x'), false, nullptr},
        {std::string(32, 'x'), false, "the name is 32 bytes in Mac Roman, and at most 31 fit",
         nf::too_long, 32},
        {"", false, "the name is empty", nf::empty},
        {"a:b", false, "the name holds a colon, which separates names", nf::colon},
        {"a\tb", false, "the name holds a control character", nf::control_character},
        {"a\x7F", false, "the name holds a control character", nf::control_character},
        {".", false, "the name is \".\" or \"..\", which a Mac's disk checker refuses", nf::dots},
        {"..", false, "the name is \".\" or \"..\", which a Mac's disk checker refuses", nf::dots},
        {"...", false, nullptr},
        {".Page", false, nullptr},
        {std::string(27, 'x'), true, nullptr},
        {std::string(28, 'x'), true, "the label is 28 bytes in Mac Roman, and at most 27 fit",
         nf::too_long, 28},
        {"", true, "the label is empty", nf::empty},
        {"Disk:", true, "the label holds a colon, which separates names", nf::colon},
        {".", true, "the label is \".\" or \"..\", which a Mac's disk checker refuses", nf::dots},
    };
    for (const auto& c : cases) {
        const hfs::error e = c.label ? hfs::check_label(c.name) : hfs::check_name(c.name);
        if (c.fault == nullptr) {
            EXPECT_FALSE(e) << c.name << ": " << e.message;
        } else {
            EXPECT_EQ(e.code, hfs::fault::bad_name) << c.name;
            EXPECT_EQ(e.message, c.fault);
            EXPECT_EQ(e.name_fault, c.kind) << c.fault;
            EXPECT_EQ(e.label, c.label) << c.fault;
            EXPECT_EQ(e.length, c.length) << c.fault;
            EXPECT_EQ(e.document, hfs::no_document) << c.fault;
        }
    }
}

TEST(HfsNames, ConvertsUtf8ComposingFirst) {
    struct utf8_case {
        const char* utf8;
        const char* mac_roman; // nullptr where refused
        const char* fault = "";
        const char* character = ""; // the one that Mac Roman lacks, if any
    };
    const utf8_case cases[] = {
        {"Caf\xC3\xA9", "Caf\x8E"},  // precomposed é
        {"Cafe\xCC\x81", "Caf\x8E"}, // e + combining acute
        {"A\xCC\x8A"
         "ngstr\xC3\xB6m",
         "\x81ngstr\x9Am"},       // A + ring, ö
        {"\xE2\x84\xAB", "\x81"}, // angstrom sign
        {"\xE2\x84\xA6", "\xBD"}, // ohm sign
        {"=\xCC\xB8", "\xAD"},    // = + combining long solidus
        {"n\xCC\x83"
         "a\xCC\x88",
         "\x96\x8A"},
        {"Y\xCC\x88", "\xD9"},
        {"\xE2\x82\xAC 5", "\xDB 5"},                                 // euro sign
        {"\xEF\xA3\xBF", "\xF0"},                                     // the Apple logo
        {"\xC2\xA0", "\xCA"},                                         // no-break space
        {"\xC3\xA9\xCC\x81", nullptr, "U+0301", "\xCC\x81"},          // é + a second acute
        {"q\xCC\x81", nullptr, "U+0301", "\xCC\x81"},                 // no q with acute
        {"a\xE4\xB8\xAD\xC5\x81", nullptr, "U+4E2D", "\xE4\xB8\xAD"}, // the first of two
        {"\xF0\x9F\x98\x80", nullptr, "U+1F600", "\xF0\x9F\x98\x80"},
        {"\xC0\xAF", nullptr, "not valid UTF-8"},     // overlong
        {"\xED\xA0\x80", nullptr, "not valid UTF-8"}, // surrogate
        {"ab\xC3", nullptr, "not valid UTF-8"},       // cut short
        {"\xFF", nullptr, "not valid UTF-8"},
    };
    for (const auto& c : cases) {
        std::string out;
        const hfs::error e = hfs::utf8_to_mac_roman(c.utf8, out);
        if (c.mac_roman != nullptr) {
            EXPECT_FALSE(e) << c.utf8 << ": " << e.message;
            EXPECT_EQ(out, c.mac_roman) << c.utf8;
        } else {
            EXPECT_EQ(e.code, hfs::fault::bad_name) << c.utf8;
            EXPECT_NE(e.message.find(c.fault), std::string::npos) << e.message;
            EXPECT_EQ(e.name_fault, *c.character != '\0' ? hfs::name_fault::not_in_mac_roman
                                                         : hfs::name_fault::not_utf8)
                << e.message;
            EXPECT_EQ(e.character, c.character) << e.message;
        }
    }
}

TEST(HfsNames, EveryByteConvertsToUtf8AndBack) {
    for (int byte = 0x20; byte < 0x100; ++byte) {
        const std::string mac(1, static_cast<char>(byte));
        std::string back;
        EXPECT_FALSE(hfs::utf8_to_mac_roman(hfs::mac_roman_to_utf8(mac), back)) << byte;
        EXPECT_EQ(back, mac) << byte;
    }
}

// ---------------------------------------------------------------- writer

// An empty new disk is what hformat makes, byte for byte, with its date.
TEST(HfsWriter, EmptyDiskEqualsHformat) {
    ASSERT_TRUE(test::hfsutils::installed()) << test::hfsutils::missing;
    for (const auto size : {hfs::disk_size::k800, hfs::disk_size::k1440}) {
        test::hfsutils tools;
        std::string out;
        const std::string kib = size == hfs::disk_size::k800 ? "800" : "1440";
        ASSERT_EQ(tools.run("dd if=/dev/zero of=disk.dsk bs=1024 count=" + kib +
                                " 2>/dev/null && hformat -l Empty disk.dsk && humount",
                            &out),
                  0)
            << out;
        const bytes theirs = test::read_bytes(tools.path("disk.dsk"));
        ASSERT_EQ(theirs.size(), hfs::image_bytes(size));
        const std::uint32_t made = static_cast<std::uint32_t>(
            theirs[1026] << 24 | theirs[1027] << 16 | theirs[1028] << 8 | theirs[1029]);
        bytes ours;
        ASSERT_FALSE(hfs::make_volume(size, "Empty", {}, made, ours));
        // hformat and humount may each count a write; the rest must agree.
        bytes patched = theirs;
        std::copy(ours.begin() + 1024 + 70, ours.begin() + 1024 + 74, patched.begin() + 1024 + 70);
        std::copy(ours.begin() + 1024 + 6, ours.begin() + 1024 + 10, patched.begin() + 1024 + 6);
        for (std::size_t i = 0; i < ours.size(); ++i)
            ASSERT_EQ(ours[i], patched[i]) << disk_name(size) << " byte " << i;
        expect_valid(ours);
        test::expect_apple_checker_passes(ours);
    }
}

struct count_case {
    hfs::disk_size size;
    std::size_t count;
    int depth;
};

void PrintTo(const count_case& c, std::ostream* out) {
    *out << disk_name(c.size) << " with " << c.count << " documents";
}

class HfsWriterCounts : public testing::TestWithParam<count_case> {};

TEST_P(HfsWriterCounts, KeepsEveryInvariantAndHfsutilsReadsIt) {
    const auto [size, count, depth] = GetParam();
    const auto docs = documents(count);
    const bytes image = make(size, "Pages", docs);
    const test::volume_check check = test::check_volume(image);
    EXPECT_EQ(check.problem, "");
    EXPECT_EQ(check.depth, depth);

    const hfs::volume_info info = read(image);
    EXPECT_EQ(info.label, "Pages");
    ASSERT_EQ(info.files.size(), count);
    EXPECT_TRUE(info.folders.empty());
    for (const auto& f : info.files) {
        EXPECT_EQ(f.type, "PNTG");
        EXPECT_EQ(f.creator, "MPNT");
        EXPECT_EQ(f.data_bytes, 1952u);
        EXPECT_EQ(f.resource_bytes, 0u);
        EXPECT_EQ(f.created, date);
        EXPECT_EQ(docs[f.id - 16].name, f.name);
    }
    EXPECT_TRUE(
        std::is_sorted(info.files.begin(), info.files.end(), [](const auto& a, const auto& b) {
            return hfs::compare_names(a.name, b.name) < 0;
        }));
    const std::uint64_t total = size == hfs::disk_size::k800 ? 1594 : 2874;
    const std::uint64_t btree = size == hfs::disk_size::k800 ? 24 : 44;
    EXPECT_EQ(info.free_bytes, (total - btree - 4 * count) * 512);
    expect_hfsutils_reads(image, docs);
}

INSTANTIATE_TEST_SUITE_P(
    , HfsWriterCounts,
    testing::Values(count_case{hfs::disk_size::k800, 1, 1}, count_case{hfs::disk_size::k800, 3, 1},
                    count_case{hfs::disk_size::k800, 4, 2}, count_case{hfs::disk_size::k800, 25, 2},
                    count_case{hfs::disk_size::k1440, 1, 1},
                    count_case{hfs::disk_size::k1440, 4, 2},
                    count_case{hfs::disk_size::k1440, 25, 2}),
    [](const auto& info) {
        return disk_name(info.param.size) + "_" + std::to_string(info.param.count);
    });

// As many documents as the room calculation allows: small ones until the
// catalog is full, large ones until the blocks are. The next one is refused,
// by the calculation and the writer alike.
TEST(HfsWriter, AsManyAsFit) {
    for (const auto size : {hfs::disk_size::k800, hfs::disk_size::k1440}) {
        for (const bool noise : {false, true}) {
            SCOPED_TRACE(disk_name(size) + (noise ? " noise" : " white"));
            std::vector<hfs::document_size> sizes;
            const std::uint64_t bytes_each = noise ? 53072 : 1952;
            for (;;) {
                sizes.push_back({document_name(sizes.size()), bytes_each});
                if (hfs::check_room(size, "Full", sizes))
                    break;
            }
            const hfs::error refusal = hfs::check_room(size, "Full", sizes);
            EXPECT_EQ(refusal.code, hfs::fault::no_room);
            // The catalog grows for as many names as the blocks hold.
            EXPECT_EQ(refusal.room, hfs::room_fault::blocks) << refusal.message;
            const std::size_t most = sizes.size() - 1;

            auto docs = documents(most + 1, noise);
            bytes image;
            const hfs::error e = hfs::make_volume(size, "Full", docs, date, image);
            EXPECT_EQ(e.code, hfs::fault::no_room);
            EXPECT_EQ(e.message, refusal.message);
            EXPECT_TRUE(image.empty());

            docs.pop_back();
            image = make(size, "Full", docs);
            const test::volume_check check = test::check_volume(image);
            EXPECT_EQ(check.problem, "");
            const hfs::volume_info info = read(image);
            EXPECT_EQ(info.files.size(), most);
            // The Finder's room: free catalog nodes and free blocks.
            EXPECT_GE(info.free_catalog_nodes, 3u);
            EXPECT_GE(info.free_bytes, 8192u);
            expect_hfsutils_reads(image, docs);
        }
    }
}

// A new disk's catalog grows with its documents: an 800 KiB disk takes as
// many line drawings as its blocks hold, and a 1440 KiB disk about twice
// as many.
TEST(HfsWriter, TakesAsManySmallDocumentsAsItsBlocksHold) {
    std::map<hfs::disk_size, std::size_t> most;
    for (const auto size : {hfs::disk_size::k800, hfs::disk_size::k1440}) {
        SCOPED_TRACE(disk_name(size));
        std::vector<hfs::document> docs;
        std::vector<hfs::document_size> sizes;
        for (;;) {
            const std::size_t i = docs.size();
            docs.push_back({document_name(i), line_drawing(static_cast<std::uint32_t>(i + 1))});
            sizes.push_back({docs.back().name, docs.back().data.size()});
            if (hfs::check_room(size, "Drawings", sizes))
                break;
        }
        const hfs::error refusal = hfs::check_room(size, "Drawings", sizes);
        EXPECT_EQ(refusal.room, hfs::room_fault::blocks) << refusal.message;
        EXPECT_EQ(refusal.document, docs.size() - 1);
        docs.pop_back();
        most[size] = docs.size();
        const bytes image = make(size, "Drawings", docs);
        expect_valid(image);
        const hfs::volume_info info = read(image);
        EXPECT_EQ(info.files.size(), docs.size());
        EXPECT_GE(info.free_catalog_nodes, 3u);
        // Less than one more drawing's blocks is left beyond the Finder's.
        EXPECT_GE(info.free_bytes, 8192u);
        EXPECT_LT(info.free_bytes, 8192u + 8 * 512u) << docs.size();
        expect_hfsutils_reads(image, docs);
    }
    EXPECT_GE(most[hfs::disk_size::k800], 60u);
    EXPECT_GE(most[hfs::disk_size::k1440], 2 * most[hfs::disk_size::k800] * 9 / 10);
    std::cout << "line drawings: " << most[hfs::disk_size::k800] << " on 800 KiB, "
              << most[hfs::disk_size::k1440] << " on 1440 KiB\n";
}

TEST(HfsWriter, Refusals) {
    constexpr std::size_t none = hfs::no_document;
    struct refusal {
        const char* what;
        std::string label;
        std::vector<hfs::document> docs;
        hfs::fault code;
        const char* message;
        std::size_t document = none; // the fields that say what it is about
        std::size_t other = none;
        hfs::name_fault name_fault = hfs::name_fault::none;
        bool label_fault = false;
    };
    auto one = [](std::string name) {
        return std::vector<hfs::document>{{std::move(name), white_document()}};
    };
    std::vector<refusal> cases = {
        {"long label", std::string(28, 'L'), one("a"), hfs::fault::bad_name, "label", none, none,
         hfs::name_fault::too_long, true},
        {"colon", "Disk", one("a:b"), hfs::fault::bad_name, "document 1: the name holds a colon", 0,
         none, hfs::name_fault::colon},
        {"empty name", "Disk", one(""), hfs::fault::bad_name, "document 1: the name is empty", 0,
         none, hfs::name_fault::empty},
        {"the second name",
         "Disk",
         {{"a", "x"}, {"b\x01", "y"}},
         hfs::fault::bad_name,
         "document 2: the name holds a control character",
         1,
         none,
         hfs::name_fault::control_character},
        {"case",
         "Disk",
         {{"Paint", "x"}, {"b", "y"}, {"PAINT", "z"}},
         hfs::fault::duplicate_name,
         "documents 1 and 3",
         2,
         0},
        {"accent case",
         "Disk",
         {{"b", "w"}, {"\x8E", "x"}, {"\x83", "y"}},
         hfs::fault::duplicate_name,
         "documents 2 and 3",
         2,
         1},
        {"type",
         "Disk",
         {{"a", "x"}, {"b", "x", "PNT", "MPNT"}},
         hfs::fault::bad_name,
         "a document's type and creator must be four bytes each",
         1,
         none,
         hfs::name_fault::type_creator},
        {"too large",
         "Disk",
         {{"a", std::string(900 * 1024, 'x')}},
         hfs::fault::no_room,
         "holds 777 KiB",
         0},
    };
    for (const auto& c : cases) {
        bytes image{1, 2, 3};
        const hfs::error e = hfs::make_volume(hfs::disk_size::k800, c.label, c.docs, date, image);
        EXPECT_EQ(e.code, c.code) << c.what;
        EXPECT_NE(e.message.find(c.message), std::string::npos) << c.what << ": " << e.message;
        EXPECT_EQ(e.message, hfs::describe(e)) << c.what;
        EXPECT_EQ(e.document, c.document) << c.what;
        EXPECT_EQ(e.other, c.other) << c.what;
        EXPECT_EQ(e.name_fault, c.name_fault) << c.what;
        EXPECT_EQ(e.label, c.label_fault) << c.what;
        EXPECT_TRUE(image.empty()) << c.what;
    }
}

// The first document that does not fit after those before it, which the
// error names, is the one after the longest run of leading documents that
// fits; here that run is found by trying each.
TEST(HfsRoom, NamesTheFirstDocumentThatDoesNotFit) {
    auto white = [](std::size_t n) { return std::vector<hfs::document_size>(n, {"", 1952}); };
    auto noise = [](std::size_t n) { return std::vector<hfs::document_size>(n, {"", 53072}); };
    auto join = [](std::vector<hfs::document_size> a, const std::vector<hfs::document_size>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    struct room_case {
        const char* what;
        hfs::disk_size size;
        std::vector<hfs::document_size> docs;
        hfs::room_fault room;
    };
    const std::vector<room_case> cases = {
        {"blocks", hfs::disk_size::k800, noise(20), hfs::room_fault::blocks},
        {"blocks on 1440 KiB", hfs::disk_size::k1440, noise(40), hfs::room_fault::blocks},
        // The catalog grows as the names need, and the blocks it takes
        // count against the documents'.
        {"white pages", hfs::disk_size::k800, white(400), hfs::room_fault::blocks},
        {"white pages on 1440 KiB", hfs::disk_size::k1440, white(800), hfs::room_fault::blocks},
        {"many, then a large one", hfs::disk_size::k800, join(white(35), {{"", 900 * 1024}}),
         hfs::room_fault::blocks},
        {"a large one first", hfs::disk_size::k800, join({{"", 790 * 1024}}, white(3)),
         hfs::room_fault::blocks},
    };
    for (auto c : cases) {
        for (std::size_t i = 0; i < c.docs.size(); ++i)
            c.docs[i].name = document_name(i);
        std::size_t fits = 0;
        while (fits < c.docs.size() &&
               !hfs::check_room(c.size, "Room", {c.docs.begin(), c.docs.begin() + fits + 1}))
            ++fits;
        const hfs::error e = hfs::check_room(c.size, "Room", c.docs);
        EXPECT_EQ(e.code, hfs::fault::no_room) << c.what;
        EXPECT_EQ(e.room, c.room) << c.what;
        EXPECT_EQ(e.document, fits) << c.what;
        EXPECT_EQ(e.volume, c.size == hfs::disk_size::k800 ? hfs::volume_kind::new_800k
                                                           : hfs::volume_kind::new_1440k)
            << c.what;
        EXPECT_EQ(e.missing == 0, c.room != hfs::room_fault::blocks) << c.what;
        // The writer refuses the documents the same way.
        std::vector<hfs::document> docs;
        for (const auto& d : c.docs)
            docs.push_back({d.name, std::string(d.bytes, 'x')});
        bytes image;
        const hfs::error made = hfs::make_volume(c.size, "Room", docs, date, image);
        EXPECT_EQ(made.message, e.message) << c.what;
        EXPECT_EQ(made.document, e.document) << c.what;
        EXPECT_EQ(made.missing, e.missing) << c.what;
    }
}

// The missing bytes are what the documents must lose to fit: the last one
// that much shorter fits, a block less short does not.
TEST(HfsRoom, SaysHowManyBytesAreMissing) {
    for (const auto size : {hfs::disk_size::k800, hfs::disk_size::k1440}) {
        const std::uint64_t half = hfs::image_bytes(size) / 2;
        std::vector<hfs::document_size> docs = {{"One", half}, {"Two", half - 1000}};
        const hfs::error e = hfs::check_room(size, "Room", docs);
        ASSERT_EQ(e.room, hfs::room_fault::blocks) << e.message;
        EXPECT_EQ(e.document, 1u);
        // A new disk keeps the Finder's room; its last block is no room.
        EXPECT_EQ(e.kept, 8192u);
        EXPECT_EQ(e.last_block, 0u);
        ASSERT_GT(e.missing, 512u);
        ASSERT_EQ(e.missing % 512, 0u);
        docs[1].bytes -= e.missing;
        EXPECT_FALSE(hfs::check_room(size, "Room", docs)) << e.missing;
        docs[1].bytes += 512;
        EXPECT_EQ(hfs::check_room(size, "Room", docs).missing, 512u);
    }
}

// Adding names the first document that does not fit in the same way, on a
// disk that holds documents already.
TEST(HfsRoom, NamesTheFirstDocumentThatDoesNotFitOnADisk) {
    // A disk whose catalog has grown into its three extents, one page at a
    // time, each growth in a new extent after the pages before it.
    bytes disk = make(hfs::disk_size::k800, "Full", documents(12));
    for (std::size_t i = 0; disk[1024 + 160] == 0 && disk[1024 + 161] == 0; ++i)
        ASSERT_FALSE(
            hfs::add_documents(disk, {{"Page " + std::to_string(i), white_document()}}, date));
    auto named = [](std::vector<hfs::document> docs) {
        for (std::size_t i = 0; i < docs.size(); ++i)
            docs[i].name = "New " + std::to_string(i);
        return docs;
    };
    std::vector<hfs::document> mixed = named(documents(20));
    mixed.push_back({"Large", std::string(800 * 1024, 'x')});
    struct add_case {
        const char* what;
        std::vector<hfs::document> docs;
        hfs::room_fault room;
    };
    const std::vector<add_case> cases = {
        {"blocks", named(documents(20, true)), hfs::room_fault::blocks},
        {"catalog", named(documents(200)), hfs::room_fault::catalog},
        {"catalog before blocks", mixed, hfs::room_fault::blocks},
    };
    for (const auto& c : cases) {
        std::size_t fits = 0;
        for (;; ++fits) {
            bytes trial = disk;
            if (fits == c.docs.size() ||
                hfs::add_documents(trial, {c.docs.begin(), c.docs.begin() + fits + 1}, date))
                break;
        }
        bytes image = disk;
        const hfs::error e = hfs::add_documents(image, c.docs, date);
        EXPECT_EQ(e.code, hfs::fault::no_room) << c.what;
        EXPECT_EQ(e.room, c.room) << c.what << ": " << e.message;
        EXPECT_EQ(e.document, fits) << c.what;
        EXPECT_EQ(e.volume, hfs::volume_kind::disk) << c.what;
        EXPECT_EQ(image, disk) << c.what;
    }
}

// Free blocks in pieces: a document goes into the fewest runs that hold it,
// up to the three extents of its file record; one that three runs cannot
// hold is refused, and named, though the blocks together would hold it.
TEST(HfsRoom, PutsADocumentInUpToThreeFreeRuns) {
    ASSERT_TRUE(test::hfsutils::installed()) << test::hfsutils::missing;
    test::hfsutils tools;
    // 14 pages of 104 blocks leave 114 free at the end, the last of which no
    // fork may hold; three deleted leave three runs of 104 blocks more.
    const auto docs = documents(14, true);
    test::write_bytes(tools.path("disk.dsk"), make(hfs::disk_size::k800, "Pieces", docs));
    std::string script = "hmount disk.dsk";
    for (const std::size_t i : {2, 5, 8})
        script += " && hdel " + test::quoted(":" + docs[i].name);
    std::string out;
    ASSERT_EQ(tools.run(script + " && humount", &out), 0) << out;
    const bytes disk = test::read_bytes(tools.path("disk.dsk"));
    auto page = [](const char* name, std::size_t blocks, char fill) {
        return hfs::document{name, std::string(blocks * 512 - 100, fill)};
    };
    // Small takes 20 of the first run, leaving 84, 104, 104 and 113.
    const std::vector<hfs::document> refused = {page("Small", 20, 'x'), page("Huge", 330, 'y'),
                                                page("After", 1, 'z')};
    bytes image = disk;
    const hfs::error e = hfs::add_documents(image, refused, date);
    EXPECT_EQ(e.code, hfs::fault::no_room) << e.message;
    EXPECT_EQ(e.room, hfs::room_fault::run);
    EXPECT_EQ(e.document, 1u);
    EXPECT_EQ(e.found, 330u);
    EXPECT_EQ(e.wanted, 321u);
    EXPECT_EQ(e.message, "document 2 needs 330 free blocks, and the disk's three largest free "
                         "runs hold 321 (each fork of a document takes at most three runs)");
    EXPECT_EQ(image, disk);

    // Wide takes the run of 113 and 7 of the first; Three two runs of 104
    // and 42 of the first's 77.
    const std::vector<hfs::document> more = {page("Small", 20, 'x'), page("Wide", 120, 'w'),
                                             page("Three", 250, 't')};
    ASSERT_FALSE(hfs::add_documents(image, more, date));
    expect_valid(image, false);
    const test::volume_check check = test::check_volume(image, false);
    std::map<std::string, std::size_t> extents;
    for (const auto& r : check.records) {
        const std::size_t data = (static_cast<unsigned char>(r.bytes[0]) + 2u) & ~std::size_t{1};
        if (r.bytes.size() < data + 102 || r.bytes[data] != 2)
            continue;
        const std::string name = r.bytes.substr(7, static_cast<unsigned char>(r.bytes[6]));
        const auto* d = reinterpret_cast<const unsigned char*>(r.bytes.data()) + data + 74;
        std::size_t used = 0;
        for (int k = 0; k < 3; ++k)
            used += (d[4 * k + 2] << 8 | d[4 * k + 3]) != 0;
        extents[name] = used;
    }
    EXPECT_EQ(extents["Small"], 1u);
    EXPECT_EQ(extents["Wide"], 2u);
    EXPECT_EQ(extents["Three"], 3u);
    std::vector<hfs::document> all;
    for (std::size_t i = 0; i < docs.size(); ++i)
        if (i != 2 && i != 5 && i != 8)
            all.push_back(docs[i]);
    all.insert(all.end(), more.begin(), more.end());
    expect_hfsutils_reads(image, all);
    test::expect_apple_checker_passes(image);
}

std::uint64_t fnv1a(const bytes& data) {
    std::uint64_t h = 14695981039346656037ull;
    for (const unsigned char b : data)
        h = (h ^ b) * 1099511628211ull;
    return h;
}

// The same inputs give the same bytes, here and on every other machine.
TEST(HfsWriter, Deterministic) {
    std::vector<hfs::document> docs = documents(5);
    docs[2].data = noise_document(7);
    const bytes first = make(hfs::disk_size::k1440, "Same", docs);
    EXPECT_EQ(make(hfs::disk_size::k1440, "Same", docs), first);
    expect_valid(first);
    expect_hfsutils_reads(first, docs);
    EXPECT_EQ(fnv1a(first), 0x59543bfcddb0cffbull) << std::hex << fnv1a(first);
}

// ---------------------------------------------------------------- reader

// A disk that hfsutils filled with folders and files of every kind; with
// as_a_mac_leaves_it, then repaired by Apple's checker, which zeroes the
// reserved fields that hfsutils fills, as real Macs leave them.
bytes hfsutils_disk(const test::hfsutils& tools, const std::string& kib,
                    bool as_a_mac_leaves_it = false) {
    test::write_file(tools.path("small"), "hello");
    test::write_file(tools.path("page"), white_document());
    test::write_file(tools.path("big"), noise_document(3));
    test::write_file(tools.path("empty"), "");
    std::string out;
    const std::string script =
        "dd if=/dev/zero of=disk.dsk bs=1024 count=" + kib +
        " 2>/dev/null && hformat -l 'Mixed Disk' disk.dsk >/dev/null"
        " && hmkdir :Folder && hmkdir :Folder:Inner && hmkdir :Other"
        " && hcopy -r small ':Read Me' && hcopy -r page ':Page' && hcopy -r big :Folder:Big"
        " && hcopy -r empty ':Empty' && hcopy -r page :Folder:Inner:Deep"
        " && hattrib -t PNTG -c MPNT ':Page' && hattrib -t TEXT -c ttxt ':Read Me'"
        " && humount";
    EXPECT_EQ(tools.run(script, &out), 0) << out;
    if (as_a_mac_leaves_it) {
        test::apple_checker_repair(tools.path("disk.dsk"));
        test::expect_apple_checker_passes(tools.path("disk.dsk"));
    }
    return test::read_bytes(tools.path("disk.dsk"));
}

TEST(HfsReader, ListsADiskThatHfsutilsMade) {
    ASSERT_TRUE(test::hfsutils::installed()) << test::hfsutils::missing;
    test::hfsutils tools;
    const bytes image = hfsutils_disk(tools, "800");
    expect_valid(image, false);
    const hfs::volume_info info = read(image);
    EXPECT_EQ(info.label, "Mixed Disk");
    ASSERT_EQ(info.files.size(), 3u);
    EXPECT_EQ(info.files[0].name, "Empty");
    EXPECT_EQ(info.files[0].data_bytes, 0u);
    EXPECT_EQ(info.files[1].name, "Page");
    EXPECT_EQ(info.files[1].type + "/" + info.files[1].creator, "PNTG/MPNT");
    EXPECT_EQ(info.files[1].data_bytes, 1952u);
    EXPECT_EQ(info.files[2].name, "Read Me");
    EXPECT_EQ(info.files[2].type + "/" + info.files[2].creator, "TEXT/ttxt");
    ASSERT_EQ(info.folders.size(), 2u);
    EXPECT_EQ(info.folders[0].name, "Folder");
    EXPECT_EQ(info.folders[0].valence, 2);
    EXPECT_EQ(info.folders[1].name, "Other");
    EXPECT_EQ(info.file_count, 5u);
    EXPECT_EQ(info.folder_count, 3u);
    // The whole volume, each file and folder with its parent's ID.
    std::vector<std::string> paths;
    auto path_of = [&](std::uint32_t parent, std::string path) {
        while (parent != hfs::root_folder_id) {
            auto up = std::find_if(info.all_folders.begin(), info.all_folders.end(),
                                   [&](const hfs::folder_info& f) { return f.id == parent; });
            if (up == info.all_folders.end())
                return "(no folder " + std::to_string(parent) + "):" + path;
            path = up->name + ":" + path;
            parent = up->parent;
        }
        return path;
    };
    for (const auto& f : info.all_files)
        paths.push_back(path_of(f.parent, f.name));
    for (const auto& f : info.all_folders)
        paths.push_back(path_of(f.parent, f.name) + ":");
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<std::string>{"Empty", "Folder:", "Folder:Big", "Folder:Inner:",
                                               "Folder:Inner:Deep", "Other:", "Page", "Read Me"}));
    std::string out;
    ASSERT_EQ(tools.run("hmount disk.dsk", &out), 0);
    EXPECT_NE(out.find("Volume has " + std::to_string(info.free_bytes) + " bytes free"),
              std::string::npos)
        << out;
}

// hfsutils changes a disk of ours; the checker and the reader accept it,
// and a scavenging mount changes nothing that counts.
TEST(HfsReader, ReadsOurDiskAfterHfsutilsChangedIt) {
    ASSERT_TRUE(test::hfsutils::installed()) << test::hfsutils::missing;
    for (const auto size : {hfs::disk_size::k800, hfs::disk_size::k1440}) {
        test::hfsutils tools;
        const auto docs = documents(12);
        bytes image = make(size, "Ours", docs);
        // Scavenging: hmount recounts when the clean-unmount bit is clear.
        bytes unclean = image;
        unclean[1034] &= 0xFE;
        test::write_bytes(tools.path("disk.dsk"), unclean);
        std::string out;
        ASSERT_EQ(tools.run("hmount disk.dsk && humount", &out), 0) << out;
        const bytes scavenged = test::read_bytes(tools.path("disk.dsk"));
        EXPECT_TRUE(std::equal(image.begin() + 1024 + 30, image.begin() + 1024 + 36,
                               scavenged.begin() + 1024 + 30))
            << "free blocks or next ID changed";

        test::write_bytes(tools.path("disk.dsk"), image);
        test::write_file(tools.path("page"), white_document());
        ASSERT_EQ(tools.run("hmount disk.dsk && hcopy -r page ':Added' && hdel " +
                                test::quoted(":" + docs[3].name) + " && hrename " +
                                test::quoted(":" + docs[5].name) +
                                " ':Renamed' && hmkdir :New && humount",
                            &out),
                  0)
            << out;
        const bytes changed = test::read_bytes(tools.path("disk.dsk"));
        expect_valid(changed, false);
        const hfs::volume_info info = read(changed);
        EXPECT_EQ(info.files.size(), 12u);
        EXPECT_EQ(info.folders.size(), 1u);
    }
}

// Damaged disks, each made from a good one, each refused with its fault.
TEST(HfsReader, RefusesDamagedDisks) {
    const bytes good = make(hfs::disk_size::k800, "Bad", documents(6));
    ASSERT_EQ(test::check_volume(good).depth, 2);
    expect_hfsutils_reads(good, documents(6));
    constexpr std::size_t mdb = 1024, catalog = 2048 + 12 * 512;
    auto be32 = [](const bytes& d, std::size_t at) {
        return static_cast<std::uint32_t>(d[at] << 24 | d[at + 1] << 16 | d[at + 2] << 8 |
                                          d[at + 3]);
    };
    auto put16 = [](bytes& d, std::size_t at, std::uint32_t v) {
        d[at] = static_cast<unsigned char>(v >> 8);
        d[at + 1] = static_cast<unsigned char>(v);
    };
    auto put32 = [&](bytes& d, std::size_t at, std::uint32_t v) {
        put16(d, at, v >> 16);
        put16(d, at + 2, v);
    };
    const std::uint32_t root = be32(good, catalog + 16);
    const std::uint32_t first_leaf = be32(good, catalog + 24);
    const std::size_t root_node = catalog + 512 * root;
    const std::size_t leaf = catalog + 512 * first_leaf;
    // The first leaf's third record: the first file.
    const std::size_t file = leaf + (good[leaf + 506] << 8 | good[leaf + 507]);
    const std::size_t file_data = file + ((1 + good[file] + 1) & ~1u);

    const std::uint32_t file_id = be32(good, file_data + 20);

    using st = hfs::structure;
    using hfs::error;
    struct damage {
        const char* what;
        std::function<void(bytes&)> change;
        hfs::fault code;
        std::string message;
        hfs::structure structure;
        std::uint32_t error::*field = nullptr; // a number the error must carry
        std::uint32_t number = 0;
    };
    const std::vector<damage> cases = {
        {"short image", [](bytes& d) { d.resize(1000); }, hfs::fault::not_a_volume, "1000 bytes",
         st::image},
        {"signature", [](bytes& d) { d[mdb] = 'X'; }, hfs::fault::not_a_volume,
         "no HFS or MFS signature", st::mdb},
        // Read as the MFS volume that its signature says, whose geometry the
        // HFS fields do not make.
        {"MFS signature", [&](bytes& d) { put16(d, mdb, 0xD2D7); }, hfs::fault::damaged,
         "inside its block map", st::mfs_volume},
        {"block size", [&](bytes& d) { put32(d, mdb + 20, 1000); }, hfs::fault::damaged,
         "not a multiple of 512", st::mdb},
        {"blocks past the end", [&](bytes& d) { put16(d, mdb + 18, 1600); }, hfs::fault::damaged,
         "past the end", st::mdb},
        {"label", [](bytes& d) { d[mdb + 36] = 28; }, hfs::fault::damaged, "28 bytes", st::mdb},
        {"free count", [&](bytes& d) { put16(d, mdb + 34, 1000); }, hfs::fault::damaged,
         "1000 free blocks", st::volume_bitmap},
        {"catalog shorter than its extents", [&](bytes& d) { put32(d, mdb + 146, 5632); },
         hfs::fault::damaged, "differs from its extents", st::catalog_file},
        {"catalog longer than its extents", [&](bytes& d) { put32(d, mdb + 146, 6656); },
         hfs::fault::damaged, "length 6656 differs from its extents' 6144 bytes", st::catalog_file},
        {"extent out of range", [&](bytes& d) { put16(d, mdb + 150, 1590); }, hfs::fault::damaged,
         "past the last allocation block", st::catalog_file, &error::block, 1590},
        {"extents records counted in an empty tree", [&](bytes& d) { put32(d, 2048 + 20, 1); },
         hfs::fault::damaged, "extents B-tree's header counts 1 records", st::extents_tree},
        {"extents root out of range",
         [&](bytes& d) {
             put16(d, 2048 + 14, 1);
             put32(d, 2048 + 16, 40);
         },
         hfs::fault::damaged, "an extents link points to node 40", st::extents_tree, &error::node,
         40},
        {"extents root free in the map",
         [&](bytes& d) {
             put16(d, 2048 + 14, 1);
             put32(d, 2048 + 16, 1);
         },
         hfs::fault::damaged, "extents node 1 is in use but free in the map", st::extents_tree,
         &error::node, 1},
        {"header node", [&](bytes& d) { d[catalog + 8] = 0; }, hfs::fault::damaged,
         "not a header node", st::catalog_tree},
        {"map chain to an index node", [&](bytes& d) { put32(d, catalog, root); },
         hfs::fault::damaged, "map continues in node " + std::to_string(root) + ", of kind 0",
         st::catalog_tree, &error::node, root},
        {"map chain loops",
         [&](bytes& d) {
             // Node 11, free, made a map node that links to itself.
             const std::size_t node11 = catalog + 11 * 512;
             put32(d, catalog, 11);
             put32(d, node11, 11);
             d[node11 + 8] = 2;
             put16(d, node11 + 10, 1);
             put16(d, node11 + 510, 14);
             put16(d, node11 + 508, 508);
         },
         hfs::fault::damaged, "map reaches node 11 twice", st::catalog_tree, &error::node, 11},
        {"free node count", [&](bytes& d) { put32(d, catalog + 40, 2); }, hfs::fault::damaged,
         "free nodes", st::catalog_tree},
        {"depth too great", [&](bytes& d) { put16(d, catalog + 14, 17); }, hfs::fault::damaged,
         "depth 17 is more than 16", st::catalog_tree},
        {"depth against heights", [&](bytes& d) { put16(d, catalog + 14, 3); }, hfs::fault::damaged,
         "height 3", st::catalog_node, &error::node, root},
        {"root out of range", [&](bytes& d) { put32(d, catalog + 16, 400); }, hfs::fault::damaged,
         "node 400, outside", st::catalog_tree, &error::node, 400},
        {"index link loops", [&](bytes& d) { put32(d, root_node + 14 + 38, root); },
         hfs::fault::damaged, "the tree loops", st::catalog_tree, &error::node, root},
        {"two index links to one leaf",
         [&](bytes& d) { put32(d, root_node + 14 + 42 + 38, first_leaf); }, hfs::fault::damaged,
         "reached twice", st::catalog_tree, &error::node, first_leaf},
        {"leaf link loops", [&](bytes& d) { put32(d, leaf, first_leaf); }, hfs::fault::damaged,
         "sibling link", st::catalog_node, &error::node, first_leaf},
        {"count past the node", [&](bytes& d) { put16(d, leaf + 10, 300); }, hfs::fault::damaged,
         "more than fit", st::catalog_node, &error::node, first_leaf},
        {"offset out of range", [&](bytes& d) { put16(d, leaf + 508, 600); }, hfs::fault::damaged,
         "out of range or order", st::catalog_node, &error::node, first_leaf},
        {"leaf free in the map",
         [&](bytes& d) {
             d[catalog + 248] &= static_cast<unsigned char>(~(0x80u >> first_leaf));
             put32(d, catalog + 40, be32(d, catalog + 40) + 1);
         },
         hfs::fault::damaged, "free in the map", st::catalog_node, &error::node, first_leaf},
        {"leaf records count", [&](bytes& d) { put32(d, catalog + 20, 7); }, hfs::fault::damaged,
         "counts 7 records", st::catalog_tree},
        {"key length", [&](bytes& d) { d[file] = 40; }, hfs::fault::damaged, "key length of 40",
         st::catalog_node, &error::record, 2},
        {"keys out of order", [&](bytes& d) { d[file + 7] = 'z'; }, hfs::fault::damaged,
         "keys out of order", st::catalog_node, &error::record, 3}, // the record after it
        {"unknown record", [&](bytes& d) { d[file_data] = 7; }, hfs::fault::unsupported,
         "unknown type 7", st::catalog_record, &error::record, 2},
        {"fork past its extents", [&](bytes& d) { put32(d, file_data + 30, 4096); },
         hfs::fault::damaged, "longer than its extents", st::data_fork, &error::item, file_id},
        {"blocks claimed twice",
         [&](bytes& d) {
             put16(d, file_data + 24, 0);
             put16(d, file_data + 74, 0);
         },
         hfs::fault::damaged, "block 0 belongs to two extents", st::allocation_block, &error::block,
         0},
        {"block free in the bitmap",
         [&](bytes& d) {
             d[1536 + 24 / 8] &= 0x7F; // block 24, the first document's
             put16(d, mdb + 34, (d[mdb + 34] << 8 | d[mdb + 35]) + 1);
         },
         hfs::fault::damaged, "block 24 is in use but free in the bitmap", st::allocation_block,
         &error::block, 24},
        {"block in no extent",
         [&](bytes& d) {
             d[1536 + 1593 / 8] |= 0x80u >> (1593 % 8); // the last block
             put16(d, mdb + 34, (d[mdb + 34] << 8 | d[mdb + 35]) - 1);
         },
         hfs::fault::damaged, "block 1593 is marked in use in the bitmap and belongs to no extent",
         st::allocation_block, &error::block, 1593},
        {"thread flag without a thread", [&](bytes& d) { d[file_data + 2] |= 0x02; },
         hfs::fault::damaged, "though its flags say it has one", st::thread, &error::item, file_id},
        {"root valence", [&](bytes& d) { put16(d, leaf + 14 + 10 + 4, 9); }, hfs::fault::damaged,
         "counts 9 items", st::folder, &error::item, 2},
        {"file count", [&](bytes& d) { put32(d, mdb + 84, 5); }, hfs::fault::damaged,
         "counts of files", st::mdb},
        {"next ID", [&](bytes& d) { put32(d, mdb + 30, 20); }, hfs::fault::damaged,
         "20 is already in use", st::mdb},
    };
    for (const auto& c : cases) {
        bytes image = good;
        c.change(image);
        hfs::volume_info info;
        const hfs::error e = hfs::read_volume(image.data(), image.size(), info);
        EXPECT_EQ(e.code, c.code) << c.what << ": " << e.message;
        EXPECT_NE(e.message.find(c.message), std::string::npos) << c.what << ": " << e.message;
        EXPECT_EQ(e.structure, c.structure) << c.what;
        if (c.field != nullptr) {
            EXPECT_EQ(e.*c.field, c.number) << c.what;
        }
        // Adding refuses it too and leaves it as it was.
        const bytes before = image;
        const hfs::error added = hfs::add_documents(image, documents(1), date);
        EXPECT_EQ(added.message, e.message) << c.what;
        EXPECT_EQ(image, before) << c.what;
    }
}

// A 4 MiB disk of 260 files: two bitmap sectors, and a catalog that
// hfsutils grew into a second extent. The reader follows both extents, and
// documents added to it come back through hfsutils with the old files.
TEST(HfsReader, ReadsAndExtendsACatalogInTwoExtents) {
    ASSERT_TRUE(test::hfsutils::installed()) << test::hfsutils::missing;
    test::hfsutils tools;
    std::string out;
    ASSERT_EQ(tools.run("mkdir files && for i in $(seq 1 260); do echo $i >files/file$i; done"
                        " && dd if=/dev/zero of=disk.dsk bs=1024 count=4096 2>/dev/null"
                        " && hformat -l Large disk.dsk >/dev/null"
                        " && (cd files && hcopy -r file* :) && humount",
                        &out),
              0)
        << out;
    // As a Mac would leave it, so that Apple's checker judges what the
    // library adds.
    test::apple_checker_repair(tools.path("disk.dsk"));
    test::expect_apple_checker_passes(tools.path("disk.dsk"));
    bytes image = test::read_bytes(tools.path("disk.dsk"));
    ASSERT_EQ(image.size(), 4u << 20);
    ASSERT_NE(image[1024 + 150 + 6] | image[1024 + 150 + 7], 0) << "the catalog did not grow";
    hfs::volume_info info = read(image);
    EXPECT_EQ(info.files.size(), 260u);
    EXPECT_EQ(info.catalog_nodes, 126u);
    const auto docs = documents(5);
    ASSERT_FALSE(hfs::add_documents(image, docs, date));
    info = read(image);
    EXPECT_EQ(info.files.size(), 265u);
    expect_hfsutils_reads(image, docs);
    test::write_bytes(tools.path("disk.dsk"), image);
    EXPECT_EQ(tools.run("hmount disk.dsk && hcopy -r :file200 out && humount && cmp out "
                        "files/file200",
                        &out),
              0)
        << out;
}

// ---------------------------------------------------------------- adding

// Collects the records by key; the root folder's is left out.
std::vector<std::string> records_except_root(const test::volume_check& check) {
    std::vector<std::string> out;
    for (const auto& r : check.records)
        if (r.parent != 1)
            out.push_back(r.bytes);
    return out;
}

void keeps_every_record_of_an_hfsutils_disk(bool as_a_mac_leaves_it);

// As hfsutils leaves its disk, and as a Mac would (the reserved fields
// zero), where Apple's checker passes the result too.
TEST(HfsAdd, KeepsEveryRecordOfAnHfsutilsDisk) {
    ASSERT_TRUE(test::hfsutils::installed()) << test::hfsutils::missing;
    for (const bool as_a_mac_leaves_it : {false, true}) {
        SCOPED_TRACE(as_a_mac_leaves_it ? "as a Mac leaves it" : "as hfsutils leaves it");
        keeps_every_record_of_an_hfsutils_disk(as_a_mac_leaves_it);
    }
}

void keeps_every_record_of_an_hfsutils_disk(bool as_a_mac_leaves_it) {
    test::hfsutils tools;
    bytes image = hfsutils_disk(tools, "1440", as_a_mac_leaves_it);
    const test::volume_check before = test::check_volume(image, false);
    ASSERT_EQ(before.problem, "");
    auto docs = documents(18);
    docs[4].data = noise_document(9);
    ASSERT_FALSE(hfs::add_documents(image, docs, date));
    const test::volume_check after = test::check_volume(image, false);
    ASSERT_EQ(after.problem, "");
    // Every old record is still there byte for byte.
    const auto old_records = records_except_root(before);
    const auto new_records = records_except_root(after);
    for (const auto& r : old_records)
        EXPECT_NE(std::find(new_records.begin(), new_records.end(), r), new_records.end());
    EXPECT_EQ(new_records.size(), old_records.size() + docs.size());
    const hfs::volume_info info = read(image);
    EXPECT_EQ(info.files.size(), 3 + docs.size());
    EXPECT_EQ(info.folders.size(), 2u);

    // hfsutils finds the new documents and the old files.
    if (as_a_mac_leaves_it)
        expect_hfsutils_reads(image, docs, 1);
    else
        hfsutils_reads_back(image, docs, 1);
    test::write_bytes(tools.path("disk.dsk"), image);
    std::string out;
    EXPECT_EQ(
        tools.run("hmount disk.dsk && hcopy -r :Folder:Big big.out && hcopy -r "
                  ":Folder:Inner:Deep deep.out && humount && cmp big big.out && cmp page deep.out",
                  &out),
        0)
        << out;
}

TEST(HfsAdd, AddsToOurDiskOrRefusesLeavingItAsItWas) {
    bytes image = make(hfs::disk_size::k800, "Grow", documents(3));
    auto more = documents(8);
    more.erase(more.begin(), more.begin() + 3);
    ASSERT_FALSE(hfs::add_documents(image, more, date + 60));
    expect_valid(image, false);
    auto all = documents(8);
    EXPECT_EQ(read(image).files.size(), 8u);
    expect_hfsutils_reads(image, all);

    constexpr std::size_t none = hfs::no_document;
    struct refusal {
        const char* what;
        std::vector<hfs::document> docs;
        hfs::fault code;
        const char* message;
        std::size_t document;
        std::size_t other = none;
    };
    std::vector<hfs::document> big = documents(30, true);
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i].name = "Big " + std::to_string(i);
    const std::vector<refusal> cases = {
        {"name on the disk",
         {{"New", "x"}, {"A 0", "x"}},
         hfs::fault::duplicate_name,
         "document 2: the disk already holds",
         1},
        {"names alike",
         {{"q", "x"}, {"Q", "y"}},
         hfs::fault::duplicate_name,
         "documents 1 and 2",
         1,
         0},
        {"bad name",
         {{"b", "x"}, {"a:b", "x"}},
         hfs::fault::bad_name,
         "document 2: the name holds a colon",
         1},
        {"type", {{"b", "x", "PNTG", "MPN"}}, hfs::fault::bad_name, "four bytes", 0},
        // 777 KiB less the 8 white pages' 31 KiB, 104 blocks a page.
        {"blocks", big, hfs::fault::no_room, "the documents take 1560 KiB and the disk holds", 14},
    };
    for (const auto& c : cases) {
        const bytes before = image;
        const hfs::error e = hfs::add_documents(image, c.docs, date);
        EXPECT_EQ(e.code, c.code) << c.what;
        EXPECT_NE(e.message.find(c.message), std::string::npos) << c.what << ": " << e.message;
        EXPECT_EQ(e.document, c.document) << c.what;
        EXPECT_EQ(e.other, c.other) << c.what;
        EXPECT_EQ(image, before) << c.what;
    }
    // Until the catalog is full.
    std::size_t added = 0;
    for (std::size_t i = 100;; ++i) {
        const hfs::document page{document_name(i), white_document()};
        const hfs::error e = hfs::add_documents(image, {page}, date);
        if (e) {
            EXPECT_EQ(e.code, hfs::fault::no_room);
            EXPECT_EQ(e.room, hfs::room_fault::catalog) << e.message;
            EXPECT_EQ(e.catalog_limit, hfs::catalog_limit::extents) << e.message;
            EXPECT_NE(e.message.find("its three extents are in use"), std::string::npos)
                << e.message;
            break;
        }
        all.push_back(page);
        ++added;
    }
    EXPECT_GT(added, 10u);
    // Documents that the blocks could not hold either are refused for the
    // catalog, which the first of them breaks already: leaving out the
    // documents from the one named must leave no other count broken.
    const bytes full = image;
    const hfs::error both = hfs::add_documents(image, big, date);
    EXPECT_EQ(both.room, hfs::room_fault::catalog) << both.message;
    EXPECT_EQ(both.document, 0u) << both.message;
    EXPECT_EQ(image, full);
    expect_valid(image, false);
    expect_hfsutils_reads(image, all);
}

// Adding changes the volume where it lies: only the MDB, the bitmap, the
// catalog's nodes and the new documents' blocks, the alternate MDB and every
// other byte left as they were; a refusal changes nothing.
TEST(HfsAdd, ChangesOnlyTheBlocksItMustInPlace) {
    const bytes disk = make(hfs::disk_size::k800, "Place", documents(3));
    const auto docs = documents(6);
    const std::vector<hfs::document> more(docs.begin() + 3, docs.end());
    bytes image = disk;
    ASSERT_FALSE(hfs::add_documents(image.data(), image.size(), more, date));
    expect_valid(image, false);
    expect_hfsutils_reads(image, docs);
    const std::size_t first_block = 4 * 512;
    std::uint32_t new_blocks = 0;
    for (const auto& d : more)
        new_blocks += static_cast<std::uint32_t>((d.data.size() + 511) / 512);
    // The catalog is blocks 12 to 23, the old documents' blocks follow it,
    // and the new ones follow those.
    std::uint32_t old_blocks = 24;
    for (std::size_t i = 0; i < 3; ++i)
        old_blocks += static_cast<std::uint32_t>((docs[i].data.size() + 511) / 512);
    for (std::size_t at = 0; at < image.size(); ++at) {
        if (image[at] == disk[at])
            continue;
        const bool mdb = at >= 1024 && at < 1536;
        const bool bitmap = at >= 1536 && at < 2048;
        const std::size_t block = at >= first_block ? (at - first_block) / 512 : 0;
        const bool catalog = at >= first_block && block >= 12 && block < 24;
        const bool added =
            at >= first_block && block >= old_blocks && block < old_blocks + new_blocks;
        EXPECT_TRUE(mdb || bitmap || catalog || added) << "byte " << at << " changed";
        if (!(mdb || bitmap || catalog || added))
            break;
    }
    const bytes before = image;
    EXPECT_EQ(hfs::add_documents(image.data(), image.size(), more, date).code,
              hfs::fault::duplicate_name);
    EXPECT_EQ(image, before);
}

// A catalog too small for the new names grows by a clump into the first
// free run, in a new extent; the MDB's copies both say so, and hfsutils
// reads every document, old and new.
TEST(HfsAdd, GrowsAFullCatalog) {
    auto docs = documents(25);
    const bytes disk = make(hfs::disk_size::k800, "Grows", docs);
    hfs::volume_info info = read(disk);
    ASSERT_EQ(info.catalog_nodes, 12u);
    std::vector<hfs::document> more;
    for (std::size_t i = 0; i < 40; ++i)
        more.push_back(
            {"Drawing " + std::to_string(i), line_drawing(static_cast<std::uint32_t>(i))});
    bytes image = disk;
    ASSERT_FALSE(hfs::add_documents(image.data(), image.size(), more, date));
    expect_valid(image, false);
    info = read(image);
    EXPECT_EQ(info.files.size(), 65u);
    // Whole clumps of 12 blocks, as many as the names need.
    EXPECT_EQ(info.catalog_nodes % 12, 0u);
    EXPECT_GT(info.catalog_nodes, 12u);
    auto field = [&](std::size_t at) { return image[at] << 8 | image[at + 1]; };
    for (const std::size_t mdb : {std::size_t{1024}, image.size() - 1024}) {
        EXPECT_EQ(field(mdb + 148), static_cast<int>(info.catalog_nodes) * 512) << mdb;
        EXPECT_EQ(field(mdb + 150), 12) << mdb; // the first extent as it was
        EXPECT_EQ(field(mdb + 152), 12) << mdb;
        EXPECT_GT(field(mdb + 154), 24) << mdb; // after the old documents
        EXPECT_EQ(field(mdb + 156), static_cast<int>(info.catalog_nodes) - 12) << mdb;
        EXPECT_EQ(field(mdb + 160), 0) << mdb;
    }
    docs.insert(docs.end(), more.begin(), more.end());
    expect_hfsutils_reads(image, docs);
}

// The Finder's room for its desktop file is kept only on a disk that has no
// desktop file yet: one that has it takes documents to its last block.
TEST(HfsAdd, KeepsTheDesktopsRoomOnlyWhereThereIsNone) {
    for (const bool desktop : {false, true}) {
        SCOPED_TRACE(desktop ? "with a desktop file" : "without");
        std::vector<hfs::document> docs = documents(2);
        if (desktop)
            docs.push_back({"Desktop", "", "FNDR", "ERIK"});
        const bytes disk = make(hfs::disk_size::k800, "Desk", docs);
        const std::uint64_t free_bytes = read(disk).free_bytes;
        // The volume's last block holds no fork, whether or not the
        // Finder's room is kept.
        const std::uint64_t room = (desktop ? free_bytes : free_bytes - 8192) - 512;
        for (const std::uint64_t size : {room, room + 1}) {
            bytes image = disk;
            const hfs::error e =
                hfs::add_documents(image, {{"Last", std::string(size, 'x')}}, date);
            if (size == room) {
                EXPECT_FALSE(e) << e.message;
                EXPECT_EQ(read(image).free_bytes, free_bytes - room);
            } else {
                EXPECT_EQ(e.room, hfs::room_fault::blocks) << e.message;
                // The error says which free bytes no document takes.
                EXPECT_EQ(e.kept, desktop ? 0u : 8192u);
                EXPECT_EQ(e.last_block, 512u);
                EXPECT_EQ(image, disk);
            }
        }
    }
}

// Catalog IDs are 32 bits and never reused: the last free ID takes one
// document, and then the volume takes none, rather than wrapping to the
// reserved IDs.
TEST(HfsAdd, TakesNoDocumentOnceTheCatalogIdsRunOut) {
    bytes image = make(hfs::disk_size::k800, "Ids", documents(2));
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int k = 0; k < 4; ++k)
            image[at + k] = static_cast<unsigned char>(v >> (24 - 8 * k));
    };
    put32(1024 + 30, 0xFFFFFFFEu);
    const auto more = documents(5);
    const bytes before = image;
    const hfs::error two = hfs::add_documents(image, {more[2], more[3]}, date);
    EXPECT_EQ(two.code, hfs::fault::no_room);
    EXPECT_NE(two.message.find("catalog IDs run out"), std::string::npos) << two.message;
    EXPECT_EQ(two.room, hfs::room_fault::ids);
    EXPECT_EQ(two.document, 1u); // the first takes the last ID
    EXPECT_EQ(image, before);
    ASSERT_FALSE(hfs::add_documents(image, {more[2]}, date));
    hfs::volume_info info = read(image);
    EXPECT_EQ(info.next_id, 0xFFFFFFFFu);
    EXPECT_EQ(info.files.size(), 3u);
    const bytes full = image;
    EXPECT_EQ(hfs::add_documents(image, {more[3]}, date).code, hfs::fault::no_room);
    EXPECT_EQ(image, full);
}

// ---------------------------------------------------------------- Apple's checker

// Names of the tests' table, and the same stretched to the 31 bytes that a
// name may hold.
std::string long_name(std::size_t i) {
    std::string name = document_name(i) + " ";
    while (name.size() < 31)
        name += static_cast<char>('a' + name.size() % 26);
    return name;
}

// Every new disk, from one document to as many as fit, of small and of the
// largest documents, with short names and names of 31 bytes: Apple's
// checker finds each clean.
TEST(HfsAppleChecker, PassesEveryNewDiskFromOneDocumentToAFullOne) {
    for (const auto size : {hfs::disk_size::k800, hfs::disk_size::k1440}) {
        for (const bool noise : {false, true}) {
            for (const bool long_names : {false, true}) {
                if (noise && long_names)
                    continue; // blocks run out long before names matter
                std::vector<hfs::document> docs;
                for (;;) {
                    const std::size_t i = docs.size();
                    docs.push_back({long_names ? long_name(i) : document_name(i),
                                    noise ? noise_document(static_cast<std::uint32_t>(i + 1))
                                          : white_document()});
                    bytes image;
                    if (hfs::make_volume(size, "Checked", docs, date, image))
                        break;
                    SCOPED_TRACE(disk_name(size) + " with " + std::to_string(docs.size()) +
                                 (noise ? " pages of noise" : " white pages") +
                                 (long_names ? ", names of 31 bytes" : ""));
                    test::expect_apple_checker_passes(image);
                }
                EXPECT_GT(docs.size(), noise ? 10u : 15u);
            }
        }
    }
}

// Documents added one at a time until the disk is full, onto our own disks,
// onto hfsutils' disks as a Mac leaves them and onto a blank disk of
// another project's: Apple's checker finds the disk clean after each.
TEST(HfsAppleChecker, PassesEveryDiskAfterEachAdd) {
    ASSERT_TRUE(test::hfsutils::installed()) << test::hfsutils::missing;
    test::hfsutils tools;
    const std::string blank = PBM2PNTG_SHARED_DISKS "/blank-800k.po";
    const bytes blank_disk = test::read_bytes(blank);
    ASSERT_EQ(blank_disk.size(), 819200u) << "no blank HFS disk at " << blank;
    const std::vector<std::pair<std::string, bytes>> disks = {
        {"our 800K disk", make(hfs::disk_size::k800, "Ours", documents(1))},
        {"our 1440K disk", make(hfs::disk_size::k1440, "Ours", documents(1))},
        {"hfsutils' 800K disk", hfsutils_disk(tools, "800", true)},
        {"hfsutils' 1440K disk", hfsutils_disk(tools, "1440", true)},
        {blank, blank_disk},
    };
    for (const auto& [what, disk] : disks) {
        bytes image = disk;
        std::size_t added = 0;
        for (;; ++added) {
            if (hfs::add_documents(image, {{long_name(added), white_document()}}, date))
                break;
            SCOPED_TRACE(what + " after " + std::to_string(added + 1) + " added");
            test::expect_apple_checker_passes(image);
        }
        EXPECT_GE(added, 10u) << what;
    }
}

} // namespace

// ---------------------------------------------------------------- MacBinary

TEST(HfsMacBinary, WritesTheHeaderAndReadsItBack) {
    const std::string data = white_document();
    std::string file;
    ASSERT_FALSE(hfs::write_macbinary({"Caf\x8E", data}, 0x12345678, file));
    ASSERT_EQ(file.size(), 128 + (data.size() + 127) / 128 * 128);
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(file[i]); };
    EXPECT_EQ(file.substr(0, 6), std::string("\0\4Caf\x8E", 6));
    EXPECT_EQ(file.substr(65, 8), "PNTGMPNT");
    EXPECT_EQ(byte(83) << 24 | byte(84) << 16 | byte(85) << 8 | byte(86),
              static_cast<int>(data.size()));
    EXPECT_EQ(file.substr(91, 4), "\x12\x34\x56\x78");
    EXPECT_EQ(file.substr(95, 4), "\x12\x34\x56\x78");
    EXPECT_EQ(byte(122), 129);
    EXPECT_EQ(byte(123), 129);
    EXPECT_EQ(byte(124) << 8 | byte(125),
              hfs::crc16_xmodem(reinterpret_cast<const unsigned char*>(file.data()), 124));
    EXPECT_EQ(file.substr(128, data.size()), data);
    EXPECT_EQ(file.find_first_not_of('\0', 128 + data.size()), std::string::npos);

    hfs::document back;
    ASSERT_TRUE(hfs::read_macbinary(file, back));
    EXPECT_EQ(back.name, "Caf\x8E");
    EXPECT_EQ(back.type + back.creator, "PNTGMPNT");
    EXPECT_EQ(back.data, data);
}

TEST(HfsMacBinary, Crc16IsXmodem) {
    // The check value of CRC-16/XMODEM.
    const std::string digits = "123456789";
    EXPECT_EQ(hfs::crc16_xmodem(reinterpret_cast<const unsigned char*>(digits.data()), 9), 0x31C3);
}

TEST(HfsMacBinary, TellsMacBinaryFromOtherFiles) {
    std::string good;
    ASSERT_FALSE(hfs::write_macbinary({"Page", white_document()}, 0, good));
    // MacBinary I: no CRC, zeros from byte 99.
    std::string first = good;
    std::fill(first.begin() + 99, first.begin() + 128, '\0');
    struct {
        const char* what;
        std::string bytes;
        bool macbinary;
    } cases[] = {
        {"MacBinary II", good, true},
        {"MacBinary I", first, true},
        {"a MacPaint document", white_document(), false},
        {"a damaged CRC", std::string(good).replace(124, 1, "\x01"), false},
        {"a name of 0 bytes", std::string(good).replace(1, 1, std::string(1, '\0')), false},
        {"a name of 64 bytes", std::string(good).replace(1, 1, "\x40"), false},
        {"the data cut short", good.substr(0, 128 + 100), false},
        {"less than a header", good.substr(0, 127), false},
    };
    for (const auto& c : cases) {
        hfs::document d;
        EXPECT_EQ(hfs::read_macbinary(c.bytes, d), c.macbinary) << c.what;
    }
}

TEST(HfsMacBinary, RefusesWhatTheHeaderCannotHold) {
    std::string file = "left";
    struct refusal {
        hfs::document file;
        hfs::name_fault fault;
        const char* message;
    };
    const refusal cases[] = {
        {{"", "data"}, hfs::name_fault::empty, "the name is empty"},
        {{"a:b", "data"}, hfs::name_fault::colon, "the name holds a colon, which separates names"},
        {{std::string(64, 'x'), "data"},
         hfs::name_fault::too_long,
         "the name is 64 bytes in Mac Roman, and at most 63 fit"},
        {{"Page", "data", "PNT", "MPNT"},
         hfs::name_fault::type_creator,
         "the type and the creator are four bytes each"},
    };
    for (const auto& c : cases) {
        const hfs::error e = hfs::write_macbinary(c.file, 0, file);
        EXPECT_EQ(e.code, hfs::fault::bad_name) << c.message;
        EXPECT_EQ(e.name_fault, c.fault) << c.message;
        EXPECT_EQ(e.message, c.message);
        EXPECT_EQ(e.document, hfs::no_document) << c.message;
        EXPECT_TRUE(file.empty()) << c.message;
    }
}
