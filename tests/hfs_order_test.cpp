// The catalog's order of names against a literal expectation: the sort
// weights of Mac Roman (test::mac_roman_weights, written out in
// hfs_check.cpp) for every pair of one-byte names and for longer ones, and
// the same table against the catalogs that hfsutils builds.
#include "hfs.h"
#include "hfs_check.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

namespace {

int sign(int n) {
    return (n > 0) - (n < 0);
}

std::string hex(const std::string& name) {
    std::ostringstream out;
    out << '"';
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\')
            out << c;
        else
            out << "\\x" << std::hex << std::uppercase << (byte >> 4) << (byte & 15) << std::dec;
    }
    return out.str() + '"';
}

// Every pair of one-byte names, 0x00 to 0xFF, compares as their weights do.
TEST(HfsNameOrder, EveryPairOfBytesAsTheWeightsSay) {
    int wrong = 0;
    std::ostringstream report;
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) {
            const std::string x(1, static_cast<char>(a)), y(1, static_cast<char>(b));
            const int expected = sign(test::mac_roman_weights[a] - test::mac_roman_weights[b]);
            const int got = sign(hfs::compare_names(x, y));
            if (got != expected && wrong++ < 20)
                report << "\n  " << hex(x) << " vs " << hex(y) << ": " << got << ", the table "
                       << expected;
        }
    }
    EXPECT_EQ(wrong, 0) << report.str();
}

// Longer names: byte by byte by weight, the first difference deciding, and
// a name that is a prefix of the other first.
TEST(HfsNameOrder, LongerNamesByTheirFirstDifference) {
    struct pair_case {
        std::string a, b;
        int order; // of a against b
    };
    const pair_case cases[] = {
        {"", "a", -1},
        {"", "", 0},
        {"a", "ab", -1},
        {"A", "ab", -1},
        {"ab", "AB", 0},
        {"Paint", "PAINT", 0},
        {"abc", "abd", -1},
        {"b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", 1}, // weight before length
        {"a\x80", "A\x8A", 0},                       // Ä ä
        {"ab", "\x8A", -1},                          // a before ä whatever follows
        {"\x8A", "az", 1},
        {"x\xCA", "x ", 0}, // no-break space, space
        {"x ", "x", 1},
        {std::string(31, 'z'), std::string(30, 'Z'), 1},
        {std::string("a\0", 2), "a", 1}, // NUL weighs least, but is a byte
        {std::string("a\0", 2), "a\x01", -1},
        {"file10", "file9", -1},
        {"\xA7", "ss", 1}, // ß after s
        {"\xA7", "t", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sign(test::compare_by_weights(c.a, c.b)), c.order)
            << "the table: " << hex(c.a) << " vs " << hex(c.b);
        EXPECT_EQ(sign(hfs::compare_names(c.a, c.b)), c.order) << hex(c.a) << " vs " << hex(c.b);
        EXPECT_EQ(sign(hfs::compare_names(c.b, c.a)), -c.order) << hex(c.b) << " vs " << hex(c.a);
    }
}

// Random names from bytes that tie in weight and bytes that do not: the
// library's comparison gives the table's order on every pair.
TEST(HfsNameOrder, RandomNamesAsTheWeightsSay) {
    const std::string alphabet = "aAbB \xCA\x80\x8A\x87`\xA7sS\xCE\xCF\xD8\xD9zZ\x01\x7F\xFF";
    std::mt19937 random(7);
    auto name = [&] {
        std::string n(random() % 6, '\0');
        for (char& c : n)
            c = alphabet[random() % alphabet.size()];
        return n;
    };
    int wrong = 0;
    std::ostringstream report;
    for (int i = 0; i < 100000; ++i) {
        const std::string a = name(), b = name();
        const int expected = sign(test::compare_by_weights(a, b));
        if (sign(hfs::compare_names(a, b)) != expected && wrong++ < 20)
            report << "\n  " << hex(a) << " vs " << hex(b) << ": the table " << expected;
    }
    EXPECT_EQ(wrong, 0) << report.str();
}

// The table against hfsutils, which builds its catalog in the classic Mac
// OS's order: every one-byte name but the colon, each with a suffix of
// three digits, on two disks, the suffixes rising with the byte on one and
// falling on the other. Two bytes of different weights come in the same
// order on both; two of the same weight swap, as their suffixes do. The
// order is read from the catalog's leaves (hls sorts its listing by itself,
// even with -f).
TEST(HfsNameOrder, HfsutilsCatalogsKeepTheTablesOrder) {
    ASSERT_TRUE(test::hfsutils::installed()) << test::hfsutils::missing;
    std::vector<int> names;
    for (int byte = 1; byte < 256; ++byte)
        if (byte != ':')
            names.push_back(byte);
    std::vector<std::vector<int>> position(2, std::vector<int>(256, -1));
    for (int disk = 0; disk < 2; ++disk) {
        test::hfsutils tools;
        std::string script = "dd if=/dev/zero of=disk.dsk bs=1024 count=1440 2>/dev/null"
                             " && hformat -l Order disk.dsk >/dev/null && : >empty";
        for (std::size_t i = 0; i < names.size(); ++i) {
            const std::size_t suffix = disk == 0 ? 100 + i : 999 - i;
            script += " && hcopy -r empty " +
                      test::quoted(":" + std::string(1, static_cast<char>(names[i])) +
                                   std::to_string(suffix));
        }
        std::string out;
        ASSERT_EQ(tools.run(script + " && humount", &out), 0) << out;
        const test::volume_check check =
            test::check_volume(test::read_bytes(tools.path("disk.dsk")), false);
        ASSERT_EQ(check.fault, "");
        int at = 0;
        for (const auto& r : check.records)
            if (r.parent == hfs::root_folder_id && !r.name.empty())
                position[disk][static_cast<unsigned char>(r.name[0])] = at++;
        ASSERT_EQ(at, static_cast<int>(names.size()));
    }
    int wrong = 0;
    std::ostringstream report;
    for (const int a : names) {
        for (const int b : names) {
            const bool before = position[0][a] < position[0][b];
            const int theirs = a == b                                        ? 0
                               : before == (position[1][a] < position[1][b]) ? (before ? -1 : 1)
                                                                             : 0;
            const int table = sign(test::mac_roman_weights[a] - test::mac_roman_weights[b]);
            if (theirs != table && wrong++ < 20)
                report << "\n  " << hex(std::string(1, static_cast<char>(a))) << " vs "
                       << hex(std::string(1, static_cast<char>(b))) << ": hfsutils " << theirs
                       << ", the table " << table;
        }
    }
    EXPECT_EQ(wrong, 0) << report.str();
}

} // namespace
