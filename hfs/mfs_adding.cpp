// Adding documents to an MFS volume that the reader accepts, of any block
// size: their names against each other and every file's (the directory is
// flat), the room for their blocks and entries, with the Finder's desktop
// file's where the volume has none yet, then each fork in the lowest free
// blocks and each entry in the first directory sector with room. Nothing
// else is written: every other entry and block stays as it was, and so
// does the copy of the volume information near the end.
#include "errors.h"
#include "mfs_volume.h"
#include "room.h"

#include <cstring>

namespace hfs::detail {

using namespace format;
using check = volume_check;
using part = structure;

namespace {

error check_names(const mfs_volume& v, const std::vector<document>& documents) {
    std::vector<std::string_view> names;
    for (const document& d : documents) {
        if (d.type.size() != 4 || d.creator.size() != 4)
            return type_creator_error(names.size());
        names.push_back(d.name);
    }
    std::vector<std::size_t> order;
    if (error e = check_documents(names, order))
        return e;
    for (std::size_t i = 0; i < names.size(); ++i) {
        for (const mfs_entry& e : v.entries) {
            if (compare_names(names[i], e.name) == 0) {
                error taken;
                taken.code = fault::duplicate_name;
                taken.document = i;
                taken.volume = volume_kind::disk;
                return taken;
            }
        }
    }
    return {};
}

bool has_desktop(const mfs_volume& v) {
    for (const file_info& f : v.info.all_files)
        if (compare_names(f.name, mfs::desktop_name) == 0 && f.type == mfs::desktop_type)
            return true;
    return false;
}

// File numbers are 32 bits and the count of files 16: a volume near either
// top has no number for a new file.
error check_numbers(const mfs_volume& v, const std::vector<document>& documents) {
    const std::uint64_t left = std::min<std::uint64_t>(0xFFFFFFFFu - v.info.next_id,
                                                       0xFFFFu - std::uint64_t{v.entries.size()});
    if (documents.size() <= left)
        return {};
    error e = room_error(room_fault::ids, volume_kind::disk, static_cast<std::size_t>(left));
    e.found = documents.size();
    e.wanted = v.info.next_id;
    return e;
}

// Writes a fork into the blocks from free[at] on, chained in that order;
// returns its first block (0 where empty) and moves at past them.
std::uint16_t write_fork(const mfs_volume& v, const std::string& bytes,
                         const std::vector<std::uint32_t>& free, std::size_t& at,
                         unsigned char* image) {
    const std::uint32_t count = blocks_for(bytes.size(), v.block_size);
    if (count == 0)
        return 0;
    unsigned char* map = image + mfs::map_offset;
    for (std::uint32_t k = 0; k < count; ++k) {
        const std::uint32_t b = free[at + k];
        mfs::set_map_entry(map, b - mfs::first_block_number,
                           static_cast<std::uint16_t>(k + 1 < count ? free[at + k + 1] : 1));
        const std::size_t done = std::size_t{k} * v.block_size;
        const std::size_t take = std::min<std::size_t>(v.block_size, bytes.size() - done);
        unsigned char* block = image + v.block_offset(b);
        std::memcpy(block, bytes.data() + done, take);
        std::memset(block + take, 0, v.block_size - take);
    }
    const std::uint16_t first = static_cast<std::uint16_t>(free[at]);
    at += count;
    return first;
}

} // namespace

error add_mfs(unsigned char* image, std::size_t size, const std::vector<document>& documents,
              std::uint32_t date) {
    mfs_volume v;
    if (error e = read_mfs(image, size, v))
        return e;
    unsigned char* m = image + mdb_offset;
    if ((get16(m + mfs::info::attributes) & mfs::info::locked) != 0)
        return unsupported(part::mfs_volume, check::locked);
    if (error e = check_names(v, documents))
        return e;
    if (error e = check_numbers(v, documents))
        return e;
    const bool desktop = has_desktop(v);
    mfs_room room;
    room.free_blocks = get16(m + mfs::info::free_blocks);
    room.reserve_blocks = desktop ? 0 : blocks_for(mfs_desktop_reserve_bytes, v.block_size);
    room.desktop_entry = !desktop;
    room.block_size = v.block_size;
    room.used = v.used;
    room.where = volume_kind::disk;
    std::vector<mfs_need> needs;
    for (const document& d : documents)
        needs.push_back(
            {blocks_for(d.data.size(), v.block_size) + blocks_for(d.resource.size(), v.block_size),
             mfs::entry::bytes(d.name.size())});
    std::vector<std::uint32_t> sectors;
    if (error e = check_mfs_fit(room, needs, sectors))
        return e;

    // Everything that can refuse has run: from here on the volume is changed
    // in place.
    std::vector<std::uint32_t> free;
    for (std::uint32_t i = 0; i < v.blocks; ++i)
        if (v.map[i] == mfs::free_entry)
            free.push_back(i + mfs::first_block_number);
    std::vector<std::size_t> used = v.used;
    std::size_t at = 0;
    for (std::size_t i = 0; i < documents.size(); ++i) {
        const document& d = documents[i];
        const std::uint16_t data = write_fork(v, d.data, free, at, image);
        const std::uint16_t resource = write_fork(v, d.resource, free, at, image);
        const std::size_t sector = std::size_t{v.directory_start} + sectors[i];
        const std::size_t entry = mfs::entry::bytes(d.name.size());
        unsigned char* p = image + sector * sector_bytes + used[sectors[i]];
        write_mfs_entry(d, v.info.next_id + static_cast<std::uint32_t>(i), data, resource,
                        v.block_size, date, p);
        used[sectors[i]] += entry;
        // The sector's entries end at a zero flags byte.
        if (used[sectors[i]] < sector_bytes)
            image[sector * sector_bytes + used[sectors[i]]] = 0;
    }
    const std::uint32_t count = static_cast<std::uint32_t>(documents.size());
    put16(m + mfs::info::files, get16(m + mfs::info::files) + count);
    put32(m + mfs::info::next_file, v.info.next_id + count);
    put16(m + mfs::info::free_blocks,
          get16(m + mfs::info::free_blocks) - static_cast<std::uint32_t>(at));
    put32(m + mfs::info::backup, date);
    return {};
}

} // namespace hfs::detail
