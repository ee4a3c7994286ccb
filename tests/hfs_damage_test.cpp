// Random damage to a good volume, judged twice: by the library's reader and
// by the tests' own checker, which must agree on every disk about whether
// the format allows it to be read. The checker's habits, where a disk is
// readable but not as the writer lays one out, are counted apart and not
// required.
#include "hfs.h"
#include "hfs_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <sstream>

namespace {

using bytes = std::vector<unsigned char>;

// A Mac date: 2024-05-17 12:00:00.
constexpr std::uint32_t date = 3798820800u;

bytes good_volume() {
    std::vector<hfs::document> docs;
    for (int i = 0; i < 20; ++i) {
        std::string page(512, '\0');
        for (int row = 0; row < 720; ++row)
            page += std::string("\xB9\x00", 2);
        docs.push_back({(i % 2 == 0 ? "Page " : "\x80t\x8E ") + std::to_string(i), page});
    }
    bytes image;
    const hfs::error e = hfs::make_volume(hfs::disk_size::k800, "Noise", docs, date, image);
    EXPECT_FALSE(e) << e.message;
    return image;
}

// One kind of disagreement: how many disks showed it and the first one.
struct tally {
    int count = 0;
    std::string example;
};

TEST(HfsDamage, ReaderAndCheckerAgreeOnEveryDamagedDisk) {
    const bytes good = good_volume();
    ASSERT_EQ(test::check_volume(good).problem, "");
    test::expect_apple_checker_passes(good);
    // Where the damage goes: the MDB's fields, the bitmap's bytes of the
    // volume's blocks, and the catalog's nodes (allocation blocks 12 to 23).
    constexpr std::size_t mdb = 1024, bitmap = 1536, catalog = 2048 + 12 * 512;
    std::mt19937 random(42);
    int refused = 0, accepted = 0;
    std::map<std::string, tally> disagreements, habits;
    for (int round = 0; round < 20000; ++round) {
        bytes image = good;
        std::ostringstream changes;
        const int count = 1 + static_cast<int>(random() % 4);
        for (int k = 0; k < count; ++k) {
            const unsigned where = random() % 5;
            const std::size_t at = where < 2   ? mdb + random() % 162
                                   : where < 3 ? bitmap + random() % 200
                                               : catalog + random() % (12 * 512);
            image[at] = static_cast<unsigned char>(random());
            changes << " byte " << at << " = " << int{image[at]};
        }
        hfs::volume_info info;
        const hfs::error e = hfs::read_volume(image.data(), image.size(), info);
        const test::volume_check check = test::check_volume(image, false);
        const std::string example = "round " + std::to_string(round) + ":" + changes.str();
        auto note = [&](std::map<std::string, tally>& to, const std::string& kind) {
            tally& t = to[kind];
            if (t.count++ == 0)
                t.example = example + (e ? " (the reader: " + e.message + ")" : "");
        };
        if (e) {
            ++refused;
            if (check.fault.empty() && check.unsupported.empty())
                note(disagreements, "the reader refuses a disk the checker reads");
        } else {
            ++accepted;
            if (!check.fault.empty())
                note(disagreements, "the reader accepts a disk with a fault: " + check.fault);
            else if (!check.unsupported.empty())
                note(disagreements,
                     "the reader accepts what the checker cannot follow: " + check.unsupported);
            else if (!check.habit.empty())
                note(habits, check.habit);
        }
    }
    // The damage reaches the reader's checks: most such disks are refused.
    EXPECT_GT(refused, 10000);
    std::ostringstream report;
    for (const auto& [kind, t] : disagreements)
        report << "\n  " << t.count << " x " << kind << "\n      e.g. " << t.example;
    EXPECT_TRUE(disagreements.empty())
        << "of " << accepted << " disks accepted and " << refused << " refused:" << report.str();
    // Habits are no fault; they are shown for whoever reads the log.
    std::ostringstream shown;
    for (const auto& [kind, t] : habits)
        shown << "\n  " << t.count << " x " << kind;
    std::cout << "Accepted disks not laid out as the writer does:" << shown.str() << "\n";
}

// Faults that random damage seldom makes alone, each a small change to a
// good volume that the checker finds and the reader must refuse.
TEST(HfsDamage, ReaderRefusesWhatTheFormatForbids) {
    const bytes good = good_volume();
    const test::volume_check check = test::check_volume(good);
    ASSERT_EQ(check.problem, "");
    constexpr std::size_t mdb = 1024, bitmap = 1536;
    // The first file's record, found by its bytes.
    std::size_t file_data = 0;
    for (const test::catalog_entry& r : check.records) {
        const std::size_t data = (1 + static_cast<unsigned char>(r.bytes[0]) + 1) & ~std::size_t{1};
        if (r.bytes[data] == 2) {
            const bytes record(r.bytes.begin(), r.bytes.end());
            const auto at = std::search(good.begin(), good.end(), record.begin(), record.end());
            ASSERT_NE(at, good.end());
            file_data = static_cast<std::size_t>(at - good.begin()) + data;
            break;
        }
    }
    ASSERT_NE(file_data, 0u);
    struct damage {
        const char* what;
        std::function<void(bytes&)> change;
        const char* fault; // the checker's
    };
    const damage cases[] = {
        {"a free block marked in use, the free count lowered to match",
         [](bytes& d) {
             d[bitmap + 1000 / 8] |= 0x80 >> (1000 % 8);
             d[mdb + 35] = static_cast<unsigned char>(d[mdb + 35] - 1);
         },
         "block in use outside every extent"},
        {"a file's thread flag set, with no file thread",
         [&](bytes& d) { d[file_data + 2] |= 0x02; }, "file thread flag without a thread"},
    };
    for (const damage& c : cases) {
        bytes image = good;
        c.change(image);
        EXPECT_EQ(test::check_volume(image).fault, c.fault) << c.what;
        hfs::volume_info info;
        const hfs::error e = hfs::read_volume(image.data(), image.size(), info);
        EXPECT_EQ(e.code, hfs::fault::damaged) << c.what << ": " << e.message;
    }
}

} // namespace
