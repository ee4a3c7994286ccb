// HFS floppy volumes: new 800 KiB and 1440 KiB disks that hold documents in
// one root folder, and a reader that checks and lists a volume and adds
// documents to it.
//
// Names and labels are Mac Roman bytes; utf8_to_mac_roman converts. Dates are
// Mac dates, seconds since 1904-01-01 00:00 local time: the library reads no
// clock. Nothing here throws, prints or exits; every operation that can fail
// returns an error, whose code is fault::none on success.
#ifndef HFS_HFS_H
#define HFS_HFS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hfs {

enum class fault {
    none,
    bad_name,       // a name or label the catalog cannot hold, or text not in Mac Roman
    duplicate_name, // two names that the catalog takes as the same
    no_room,        // the documents do not fit
    not_a_volume,   // not an HFS volume at all
    damaged,        // a structure that contradicts the format or itself
    unsupported,    // a valid volume that uses what this library does not handle
};

struct error {
    fault code = fault::none;
    std::string message;
    explicit operator bool() const { return code != fault::none; }
};

enum class disk_size { k800, k1440 };

// The image's size in bytes: 819200 or 1474560.
std::size_t image_bytes(disk_size size);

// A document: its name in Mac Roman, its data fork, and its Finder type and
// creator (four bytes each).
struct document {
    std::string name;
    std::string data;
    std::string type = "PNTG";
    std::string creator = "MPNT";
};

// What the room calculation needs of a document.
struct document_size {
    std::string name;
    std::uint64_t bytes = 0;
};

// Whether documents fit on a new disk of the size and label, with the room
// that the Finder needs for its desktop file left over: make_volume accepts
// exactly what this accepts. fault::no_room says what runs out; the label
// and names are checked as make_volume checks them.
error check_room(disk_size size, std::string_view label,
                 const std::vector<document_size>& documents);

// Makes a new volume labelled label holding the documents in the root
// folder, in the given order, every date set to date. The same inputs give
// the same bytes. On failure image is left empty.
error make_volume(disk_size size, std::string_view label, const std::vector<document>& documents,
                  std::uint32_t date, std::vector<unsigned char>& image);

struct file_info {
    std::string name;
    std::uint32_t parent = 0; // the ID of the folder that holds it
    std::string type;         // four bytes
    std::string creator;      // four bytes
    std::uint32_t id = 0;
    std::uint32_t data_bytes = 0;
    std::uint32_t resource_bytes = 0;
    std::uint32_t created = 0;
    std::uint32_t modified = 0;
};

struct folder_info {
    std::string name;
    std::uint32_t id = 0;
    std::uint16_t valence = 0; // files and folders directly inside
    std::uint32_t parent = 0;  // the ID of the folder that holds it
};

// The root folder's ID, the parent of the files and folders in it.
constexpr std::uint32_t root_folder_id = 2;

// A volume as the reader found it: the root folder's contents in catalog
// order, and the whole volume's counts.
struct volume_info {
    std::string label;
    std::uint32_t created = 0;
    std::uint32_t modified = 0;
    std::uint32_t block_bytes = 0;
    std::uint32_t total_blocks = 0;
    std::uint64_t free_bytes = 0;
    std::uint32_t next_id = 0;
    std::uint32_t catalog_nodes = 0;      // nodes of the catalog file
    std::uint32_t free_catalog_nodes = 0; // of them unused
    std::uint32_t file_count = 0;         // files on the whole volume
    std::uint32_t folder_count = 0;       // folders, the root not counted
    std::vector<file_info> files;         // in the root folder
    std::vector<folder_info> folders;     // in the root folder
    std::vector<file_info> all_files;     // on the whole volume, in catalog order
    std::vector<folder_info> all_folders; // the same, the root not counted
};

// Reads and checks a volume image, which may be anything: every offset,
// count and link is checked, and the first fault found is returned with a
// message that names it. A volume that uses the extents overflow file, a map
// node or a record this library does not know is refused as unsupported,
// since it cannot be checked completely.
error read_volume(const unsigned char* image, std::size_t size, volume_info& info);

// Adds documents to the root folder of a volume that read_volume accepts,
// dated date. Every existing catalog record stays byte for byte as it was,
// except the root folder's valence and modification date; the catalog's
// nodes are laid out anew, and each document goes to the first free run of
// blocks that holds it. The alternate MDB is left as it was, as the
// system does. On failure image is unchanged.
error add_documents(std::vector<unsigned char>& image, const std::vector<document>& documents,
                    std::uint32_t date);

// Names. The catalog compares names by weight: ASCII letters and the Mac
// Roman letter pairs regardless of case, space equal to no-break space,
// accented letters after their base letter. Returns <0, 0 or >0.
int compare_names(std::string_view a, std::string_view b);

// A file or folder name: 1 to 31 bytes, no colon, no control character.
error check_name(std::string_view mac_roman);
// A volume label: 1 to 27 bytes, no colon, no control character.
error check_label(std::string_view mac_roman);

// Converts UTF-8 to Mac Roman, composing first: a letter followed by a
// combining accent becomes the accented letter where Mac Roman has it.
// Refuses malformed UTF-8 and characters that Mac Roman lacks.
error utf8_to_mac_roman(std::string_view utf8, std::string& mac_roman);
// Converts Mac Roman to UTF-8 (precomposed).
std::string mac_roman_to_utf8(std::string_view mac_roman);

// MacBinary. write_macbinary wraps a file in MacBinary II: a 128-byte
// header with the name (Mac Roman, as check_name accepts), the type and
// creator, the data fork's length, both dates set to date, versions 129 and
// 129 and the CRC of the header, then the data fork padded with zeros to a
// multiple of 128 bytes. On failure out is left empty.
error write_macbinary(const document& file, std::uint32_t date, std::string& out);
// Whether bytes are a MacBinary I, II or III file; if so, fills file with
// its name, type, creator and data fork.
bool read_macbinary(std::string_view bytes, document& file);
// CRC-16/XMODEM (polynomial 0x1021, starting at 0), as MacBinary II uses it.
std::uint16_t crc16_xmodem(const unsigned char* bytes, std::size_t count);

} // namespace hfs

#endif
