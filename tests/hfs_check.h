// The HFS tests' own view of a volume: a checker of the format's invariants
// written apart from the library's reader, and hfsutils in a child process.
#ifndef PBM2PNTG_TESTS_HFS_CHECK_H
#define PBM2PNTG_TESTS_HFS_CHECK_H

#include <cstdint>
#include <string>
#include <vector>

namespace test {

// A leaf record of the catalog as the checker found it.
struct catalog_entry {
    std::uint32_t parent = 0;
    std::string name;
    std::string bytes; // the whole record, key and data
};

struct volume_check {
    std::string problem;                // empty where every invariant holds
    std::vector<catalog_entry> records; // the leaf records in chain order
    int depth = 0;                      // of the catalog
};

// Checks every invariant of a floppy volume: geometry, the MDB against the
// bitmap and the catalog, both B-trees node by node, the catalog's order,
// records, counts and IDs, and the blocks of every extent. With
// alternate_equal the alternate MDB must equal the MDB, as a one-pass
// writer leaves it; hfsutils leaves it stale on purpose.
volume_check check_volume(const std::vector<unsigned char>& image, bool alternate_equal = true);

// hfsutils, run through the shell with a private HOME so that no one's
// mounted volume changes.
class hfsutils {
  public:
    hfsutils();
    ~hfsutils();
    hfsutils(const hfsutils&) = delete;
    hfsutils& operator=(const hfsutils&) = delete;

    static bool installed();
    const std::string& directory() const { return directory_; }
    std::string path(const std::string& file) const { return directory_ + "/" + file; }
    // Runs a command line with standard error joined to standard output;
    // returns the exit status.
    int run(const std::string& command, std::string* output = nullptr) const;

  private:
    std::string directory_;
};

// A word quoted for the shell.
std::string quoted(const std::string& word);

std::vector<unsigned char> read_bytes(const std::string& path);
void write_bytes(const std::string& path, const std::vector<unsigned char>& data);

} // namespace test

#endif
