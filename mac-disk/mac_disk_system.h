// What mac-disk needs of the system, for POSIX and Windows: the words of
// the command line, files, a lock beside the disk, the clean-up after a
// signal, and the clock. File names are UTF-8 on both.
#ifndef MAC_DISK_MAC_DISK_SYSTEM_H
#define MAC_DISK_MAC_DISK_SYSTEM_H

#include <cstdint>
#include <string>
#include <vector>

namespace mac_disk {

// The command line's words in UTF-8, and the standard streams made binary.
std::vector<std::string> start(int argc, char* argv[]);

struct file_status {
    bool exists = false;
    bool regular = false;
    bool folder = false;
    bool symbolic_link = false;
    bool writable = false;  // by its permission bits, whoever runs
    unsigned int mode = 0;  // the permission bits, to give a copy
    std::uint64_t size = 0; // of a regular file
};
// Looks at path without following a final symbolic link.
file_status status_of(const std::string& path);
// Whether a and b are one file (the same device and inode, or the same
// volume and file index on Windows); false where either does not exist.
bool same_file(const std::string& a, const std::string& b);

// Reads a whole file, or standard input for an empty path, of at most limit
// bytes. On failure why says what went wrong.
bool read_all(const std::string& path, std::size_t limit, std::string& bytes, std::string& why);

// Creates path, which must not exist yet, with the bytes and the permission
// bits mode (where keep_mode, else the defaults for a new file), and makes
// it reach the disk. While it is being written, and until forget_temporary,
// a signal that ends the program removes it first. On failure nothing is
// left at path.
bool write_temporary(const std::string& path, const std::string& bytes, bool keep_mode,
                     unsigned int mode, std::string& why);
// Renames the temporary file onto target, replacing it.
bool move_into_place(const std::string& temporary, const std::string& target, std::string& why);
void remove_temporary();
void forget_temporary();

// The lock that makes runs on one disk take turns: a file beside it, held
// from lock until unlock (or the end of the program), and then removed.
bool lock(const std::string& path, std::string& why);
void unlock();

// Writes bytes to standard output; false where it could not.
bool write_output(const std::string& bytes);
bool output_is_terminal();
unsigned long process_id();

// Now, as a Mac date: seconds since 1904-01-01 00:00 in local time, held
// within the 32 bits that a Mac date has.
std::uint32_t mac_now();

// The tests' own hook: with MAC_DISK_TEST_WAIT set to a number of seconds,
// the program waits that long once the temporary disk is written, so that
// a test can send it a signal or start a second run meanwhile.
void wait_for_tests();

} // namespace mac_disk

#endif
