// The HFS tests' own view of a volume: a checker of the format's invariants
// written apart from the library's reader, and hfsutils in a child process.
#ifndef PBM2PNTG_TESTS_HFS_CHECK_H
#define PBM2PNTG_TESTS_HFS_CHECK_H

#include <cstdint>
#include <string>
#include <vector>

namespace test {

// Big-endian fields of a volume's structures.
inline std::uint32_t be16(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0] << 8 | p[1]);
}
inline std::uint32_t be32(const unsigned char* p) {
    return be16(p) << 16 | be16(p + 2);
}

// A leaf record of the catalog as the checker found it.
struct catalog_entry {
    std::uint32_t parent = 0;
    std::string name;
    std::string bytes; // the whole record, key and data
};

// What the checker found, in three kinds:
//   fault        the volume contradicts the format or itself, so that no
//                reader can trust it: a reader must refuse it. The first one
//                found ends the check.
//   unsupported  the volume uses what the checker does not follow (the
//                extents overflow file, map nodes, nodes other than 512
//                bytes, records of unknown types, MFS, an HFS Plus wrapper),
//                so it cannot say; the check ends there too.
//   habit        the volume is readable, but not laid out as this project's
//                writer lays out a floppy: its geometry and sizes, zeros
//                where nothing is kept, index keys equal to their child's
//                first key, an alternate MDB equal to the MDB... Foreign
//                disks need not keep these. The first one is kept and the
//                check goes on.
// problem is the first of fault, unsupported and habit that is set: empty
// where the volume is exactly what the writer makes.
struct volume_check {
    std::string fault;
    std::string unsupported;
    std::string habit;
    std::string problem;
    std::vector<catalog_entry> records; // the leaf records in chain order
    int depth = 0;                      // of the catalog
};

// Checks a volume of any size: geometry, the MDB against the bitmap and the
// catalog, both B-trees node by node, the catalog's order (by
// mac_roman_weights, not the library's comparison), records, counts and
// IDs, and the blocks of every extent. With ours the volume must be as
// this project's one-pass writer leaves it (else a habit): the alternate MDB
// equal to the MDB, and the reserved start-block fields of file records
// zero. hfsutils leaves the alternate stale on purpose, and writes each
// fork's first block in those fields.
volume_check check_volume(const std::vector<unsigned char>& image, bool ours = true);

// The catalog's sort weight of each Mac Roman byte, as the classic Mac OS
// compares names in an HFS catalog: case pairs and a few look-alikes weigh
// the same, accented letters follow their base letter.
extern const unsigned char mac_roman_weights[256];
// Names compared by those weights, byte by byte, a name that is a prefix of
// the other first. Returns <0, 0 or >0.
int compare_by_weights(const std::string& a, const std::string& b);

// hfsutils, run through the shell with a private HOME so that no one's
// mounted volume changes.
class hfsutils {
  public:
    hfsutils();
    ~hfsutils();
    hfsutils(const hfsutils&) = delete;
    hfsutils& operator=(const hfsutils&) = delete;

    // Whether hfsutils' commands are all on the PATH.
    static bool installed();
    // What a test that needs them says where they are missing.
    static const char* const missing;
    const std::string& directory() const { return directory_; }
    std::string path(const std::string& file) const { return directory_ + "/" + file; }
    // Runs a command line with standard error joined to standard output;
    // returns the exit status.
    int run(const std::string& command, std::string* output = nullptr) const;

  private:
    std::string directory_;
};

// Apple's own volume checker, fsck.hfs of Debian's hfsprogs, judges the
// disks too: FSCK_HFS names it (ctest sets it, after tests/apple_checker.sh
// has taken it into the build's folder), else the build's folder is looked
// in. Where it cannot be run the check fails, saying what to do; it is never
// skipped.
//   apple_checker_passes         fsck.hfs -n -f on the file: status 0,
//                                "appears to be OK" and no other message;
//                                output gets what it said.
//   expect_apple_checker_passes  the same as a test's expectation: a
//                                failure shows the checker's whole output.
//   apple_checker_repair         fsck.hfs -y on the file, as a Mac's Disk
//                                First Aid leaves a disk: hfsutils' disks
//                                come out with the reserved fields zero, as
//                                real Macs write them. Returns its output.
bool apple_checker_passes(const std::string& path, std::string& output);
void expect_apple_checker_passes(const std::string& path);
void expect_apple_checker_passes(const std::vector<unsigned char>& image);
std::string apple_checker_repair(const std::string& path);

// A word quoted for the shell.
std::string quoted(const std::string& word);

std::vector<unsigned char> read_bytes(const std::string& path);
void write_bytes(const std::string& path, const std::vector<unsigned char>& data);

} // namespace test

#endif
