// An MFS volume as the reader finds it, and what the writer and
// add_documents share with it: the directory's entries and the room rules.
#ifndef HFS_MFS_VOLUME_H
#define HFS_MFS_VOLUME_H

#include "hfs.h"
#include "mfs_format.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hfs::detail {

// A directory entry as read: where it lies and its file number.
struct mfs_entry {
    std::size_t offset = 0; // its first byte in the image
    std::uint32_t sector = 0;
    std::uint32_t number = 0;
    std::string name;
};

struct mfs_volume {
    const unsigned char* image = nullptr;
    std::size_t size = 0;
    std::uint32_t block_size = 0;
    std::uint32_t blocks = 0;
    std::uint32_t first_block = 0; // the sector of block 2
    std::uint32_t directory_start = 0;
    std::uint32_t directory_sectors = 0;
    std::vector<std::uint16_t> map; // each block's entry, from block 2
    std::vector<mfs_entry> entries; // in directory order
    std::vector<std::size_t> used;  // each directory sector's bytes of entries
    volume_info info;

    const unsigned char* volume_information() const { return image + format::mdb_offset; }
    std::size_t block_offset(std::uint32_t block) const {
        return std::size_t{first_block} * format::sector_bytes +
               std::size_t{block - mfs::first_block_number} * block_size;
    }
};

// Whether the image holds the MFS signature at byte 1024.
bool is_mfs(const unsigned char* image, std::size_t size);

// Reads and checks the whole MFS volume: its volume information, its block
// map, its directory and every fork's chain; fills v.info with its files
// and the Finder's folders.
error read_mfs(const unsigned char* image, std::size_t size, mfs_volume& v);

// The Finder's folders from the desktop file's FOBJ resources, and each
// file's folder in info; a damaged or missing desktop file gives none.
void read_mfs_folders(const mfs_volume& v, volume_info& info);

// A fork's bytes along its chain: its logical length of them.
std::string read_mfs_chain(const mfs_volume& v, const std::vector<block_run>& runs,
                           std::uint32_t length);

// The bytes kept free for the Finder's desktop file on a volume without
// one: its blocks (8 KiB, the 400 KiB disks' clump) and its entry.
constexpr std::uint32_t mfs_desktop_reserve_bytes = 8192;
constexpr std::size_t mfs_desktop_entry_bytes = mfs::entry::bytes(7);

// What documents need on an MFS volume: each one's blocks (both forks)
// and its directory entry's bytes.
struct mfs_need {
    std::uint32_t blocks = 0;
    std::size_t entry = 0;
};

// Where the documents' entries go: their sector each, the used bytes of
// every sector brought up to date. sequential places each after the one
// before it (a new disk, whose entries follow in the documents' order),
// else in the first sector with room.
struct mfs_room {
    std::uint32_t free_blocks = 0;
    std::uint32_t reserve_blocks = 0; // kept free for the desktop file
    bool desktop_entry = false;       // whether its entry must find room too
    std::uint32_t block_size = 0;
    std::vector<std::size_t> used; // each directory sector's bytes of entries
    bool sequential = false;
    volume_kind where = volume_kind::disk;
};

// Whether the documents fit: the first that does not after those before
// it, and what runs out, as check_room says it; sectors receives each
// document's directory sector.
error check_mfs_fit(const mfs_room& room, const std::vector<mfs_need>& needs,
                    std::vector<std::uint32_t>& sectors);

// Writes a directory entry for a document at p, with its file number, the
// first blocks and physical lengths of its forks and its dates (0: date).
void write_mfs_entry(const document& d, std::uint32_t number, std::uint16_t data_start,
                     std::uint16_t resource_start, std::uint32_t block_size, std::uint32_t date,
                     unsigned char* p);

// A new 400 KiB disk: check_room's and make_volume's work for it.
error check_mfs_room(std::string_view label, const std::vector<document_size>& documents);
error make_mfs_volume(std::string_view label, const std::vector<document>& documents,
                      std::uint32_t date, std::vector<unsigned char>& image);

// add_documents on an MFS volume.
error add_mfs(unsigned char* image, std::size_t size, const std::vector<document>& documents,
              std::uint32_t date);

} // namespace hfs::detail

#endif
