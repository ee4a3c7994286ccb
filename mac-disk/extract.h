// mac-disk --extract: files copied out of a volume into a folder, as
// MacBinary II or as their data forks alone, under file names that every
// system takes.
#ifndef MAC_DISK_EXTRACT_H
#define MAC_DISK_EXTRACT_H

#include "hfs.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mac_disk {

// A file written: its path on the volume (folders joined by ':', UTF-8, as
// --list --json gives it), the name it has in the folder (UTF-8), and what
// it held.
struct extracted {
    std::string path;
    std::string file;
    std::string type;    // UTF-8
    std::string creator; // UTF-8
    std::uint32_t data_bytes = 0;
    std::uint32_t resource_bytes = 0;
};

// Why an extraction stops, with what it is about.
enum class extract_fault {
    none,
    not_found, // name: a NAME that no file of the volume has
    exists,    // path: a file that would be written exists already
    file,      // path: a file that cannot be written
    library,   // the volume's fork could not be read: library says why
};

struct extract_error {
    extract_fault fault = extract_fault::none;
    std::string message;
    std::string name;
    std::string path;
    hfs::error library;
};

// The file name of a Mac name (Mac Roman) with ending (".bin", ".mac" or
// ""), by the rule that the manual gives, before any collision: in UTF-8;
// '/', '\', ':', '*', '?', '"', '<', '>', '|' and control characters each
// become '_'; a name longer than 200 bytes is cut there, at a character's
// start; a leading '.' becomes '_', and so does a space or '.' at the end;
// a name that Windows reserves for a device (CON, PRN, AUX, NUL, COM1 to
// COM9, LPT1 to LPT9, in any case, alone or before a '.') gets '_' after
// that word. An empty name becomes "_".
std::string file_name_for(const std::string& mac_roman, const std::string& ending);

// A file's path on the volume: the names (Mac Roman) of its folders from
// the root down, then its own. A folder's chain is followed at most 100
// deep, so a loop in a volume's folders ends.
std::vector<std::string> path_of(const hfs::volume_info& info, const hfs::file_info& file);

// Two file names folded for comparison as the systems that take no heed of
// letter case compare them (Windows, and macOS by default): the letters of
// Mac Roman's repertoire in small letters.
std::string folded(const std::string& utf8);

// Copies files of the volume (size bytes, that read_volume read into info)
// into folder ("" for the current one): those named by names (UTF-8, their
// folders joined by ':'), or every file where names is empty. Each is
// MacBinary II NAME.bin, or with data_only its data fork, NAME.mac for a
// MacPaint document and NAME otherwise. Every name and every file to be
// written is checked before anything is written; no existing file is ever
// replaced. Each file is written beside its place and renamed into it.
// Fills out in the order written; false with error on a refusal.
bool extract_files(const unsigned char* volume, std::size_t size, const hfs::volume_info& info,
                   const std::string& folder, bool data_only, const std::vector<std::string>& names,
                   std::vector<extracted>& out, extract_error& error);

} // namespace mac_disk

#endif
