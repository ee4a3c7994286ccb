// What the programs need of the operating system, for POSIX, Windows and the
// browser page's WebAssembly build alike: the words of the command line,
// binary streams, the terminal check, files named in UTF-8, a file written
// beside another and renamed into its place, a lock beside a file, the
// clean-up after a signal, and the clock. File names are UTF-8 everywhere.
//
// This layer knows nothing of images or disks: the converter's library and
// mac-disk call it, and it includes neither.
#ifndef PBM2PNTG_SYSTEM_H
#define PBM2PNTG_SYSTEM_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace sys {

// Whether file names take a backslash and the ':' after a drive letter as
// folder separators too, as on Windows.
#ifdef _WIN32
constexpr bool windows_paths = true;
#else
constexpr bool windows_paths = false;
#endif

// The command line's words in UTF-8. On Windows the C runtime gives argv in
// the ANSI code page, which cannot hold every name, so the words come from
// the wide command line instead; where its parsing does not agree with
// argv's count, and on every other system, they are argv's.
std::vector<std::string> command_line_words(int argc, char* argv[]);

// Makes standard input, output and error binary, so that Windows neither
// turns line ends into CR LF nor ends a read at Ctrl-Z; elsewhere streams
// are binary already.
void binary_standard_streams();
// Makes binary the mode of every stream opened from now on, even where the
// mode asks for text (Windows; nothing elsewhere).
void binary_by_default();

// Whether standard output is a terminal, where binary output is no use. On
// Windows only a console has a console mode: the NUL device, a file and a
// pipe have none, where the C runtime's _isatty says yes for NUL as for any
// character device. The browser page's build has no terminal.
bool output_is_terminal();

// Opens a file named in UTF-8 with fopen's mode; on Windows through the
// name's UTF-16 form, or as the bytes are where they are not UTF-8.
std::FILE* open_file(const char* path, const char* mode);

// The descriptor of a stream, and a read of what it has at once, at most
// size bytes: the count, 0 at its end, or -1 with errno set.
int descriptor_of(std::FILE* file);
long read_some(int descriptor, void* data, std::size_t size);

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
// bytes, appended to bytes once it is cleared (so that reserved room is
// kept). On failure why says what went wrong.
bool read_all(const std::string& path, std::size_t limit, std::string& bytes, std::string& why);

// Creates path, which must not exist yet, with the bytes and the permission
// bits mode (where keep_mode, else the defaults for a new file), and makes
// it reach the disk (unless sync is false, for a file that replaces
// nothing). While it is being written, and until forget_temporary, a
// signal that ends the program removes it first. On failure nothing is
// left at path.
bool write_temporary(const std::string& path, const std::string& bytes, bool keep_mode,
                     unsigned int mode, std::string& why, bool sync = true);
// Creates path, which must not exist yet, as a copy of the file from with
// the permission bits mode, by the fastest means that gives a file of its
// own: a clone that shares from's blocks until either changes, where the
// file system has them (Linux's FICLONE), else a copy of its data that
// keeps its holes of a MiB or more (copy_file_range), else a plain copy. It is the temporary
// file from then on, as write_temporary's; flush it through a file_map. On
// failure nothing is left at path.
bool copy_temporary(const std::string& from, const std::string& path, unsigned int mode,
                    std::string& why);

// A file's bytes in memory: mapped where the system maps files (POSIX and
// Windows), so that only the pages touched are read, and else read whole
// (the browser page's build), where flush writes them back.
class file_map {
  public:
    file_map() = default;
    ~file_map();
    file_map(const file_map&) = delete;
    file_map& operator=(const file_map&) = delete;
    // Maps path, to read only or to change in place.
    bool open(const std::string& path, bool writable, std::string& why);
    unsigned char* data() { return data_; }
    const unsigned char* data() const { return data_; }
    std::size_t size() const { return size_; }
    // Puts the changed bytes on the storage (msync and fsync, or their
    // Windows forms), before the file is renamed anywhere.
    bool flush(std::string& why);
    // Unmaps and closes the file: on Windows, a file that is mapped or
    // open cannot be renamed.
    void close();

  private:
    unsigned char* data_ = nullptr;
    std::size_t size_ = 0;
    bool writable_ = false;
    std::string path_;
    std::vector<unsigned char> whole_; // where nothing is mapped
#if defined(_WIN32)
    void* file_ = nullptr;
    void* mapping_ = nullptr;
#elif !defined(__EMSCRIPTEN__)
    int descriptor_ = -1;
#endif
};

// Renames the temporary file onto target, replacing it.
bool move_into_place(const std::string& temporary, const std::string& target, std::string& why);
// Renames the temporary file to target, which must not exist: an existing
// target is never replaced, even by a file that another program makes
// meanwhile, and sets existed (renameat2's RENAME_NOREPLACE on Linux, else
// a hard link and the temporary's removal, or a move that does not replace
// on Windows). On failure the temporary file stays, for remove_temporary.
bool move_to_new_name(const std::string& temporary, const std::string& target, bool& existed,
                      std::string& why);
// Removes the temporary file, if one is written and not yet moved.
void remove_temporary();
// Lets the temporary file be: a signal no longer removes it.
void forget_temporary();

// The lock that makes runs on one file take turns: a file at path, held
// from lock until unlock (or the end of the program), and then removed. In
// the browser page's build, where each run has a file system of its own in
// memory, there is nothing to take turns with and lock always succeeds.
bool lock(const std::string& path, std::string& why);
void unlock();

// The names of the entries of a folder (the current one for an empty path),
// without . and ..; none where it cannot be read.
std::vector<std::string> names_in_folder(const std::string& folder);
// Removes a file; false where it could not.
bool remove_file(const std::string& path);

// Writes bytes to standard output and flushes it; false where it could not.
bool write_output(const std::string& bytes);
unsigned long process_id();

// Now, in local time; false where the clock gives no date.
bool local_time(std::tm& now);
// Waits for the seconds to pass.
void sleep_seconds(unsigned int seconds);

} // namespace sys

#endif
