// The room rules of MFS volumes, shared by the writer and add_documents:
// the documents' blocks, with those kept for the Finder's desktop file, and
// their directory entries, which never cross into the next sector, with the
// desktop file's entry.
#include "errors.h"
#include "mfs_volume.h"
#include "room.h"

#include <algorithm>
#include <cstring>

namespace hfs::detail {

using namespace format;

namespace {

// The sector where an entry of bytes goes, from sector from on, or the
// count of sectors where none has room.
std::size_t sector_with_room(const std::vector<std::size_t>& used, std::size_t from,
                             std::size_t bytes) {
    for (std::size_t s = from; s < used.size(); ++s)
        if (used[s] + bytes <= sector_bytes)
            return s;
    return used.size();
}

// Places an entry of bytes, the next after cursor where sequential, else
// in the first sector with room; false where no sector has room.
bool place_entry(std::vector<std::size_t>& used, bool sequential, std::size_t& cursor,
                 std::size_t bytes) {
    const std::size_t s = sector_with_room(used, sequential ? cursor : 0, bytes);
    if (s == used.size())
        return false;
    used[s] += bytes;
    cursor = s;
    return true;
}

// The sectors that every document's entry and the desktop file's take in a
// directory without an end.
std::size_t sectors_needed(const mfs_room& room, const std::vector<mfs_need>& needs) {
    std::vector<std::size_t> used = room.used;
    used.resize(used.size() + needs.size() + 1, 0);
    std::size_t cursor = 0;
    for (const mfs_need& n : needs)
        place_entry(used, room.sequential, cursor, n.entry);
    if (room.desktop_entry)
        place_entry(used, false, cursor, mfs_desktop_entry_bytes);
    std::size_t count = 0;
    for (std::size_t s = 0; s < used.size(); ++s)
        if (used[s] > 0)
            count = s + 1;
    return count;
}

} // namespace

error check_mfs_fit(const mfs_room& room, const std::vector<mfs_need>& needs,
                    std::vector<std::uint32_t>& sectors) {
    const std::uint64_t avail =
        room.free_blocks > room.reserve_blocks ? room.free_blocks - room.reserve_blocks : 0;
    std::uint64_t total = 0;
    for (const mfs_need& n : needs)
        total += n.blocks;
    std::vector<std::size_t> used = room.used;
    sectors.assign(needs.size(), 0);
    std::size_t cursor = 0, first_blocks = no_document, first_entry = no_document;
    std::uint64_t so_far = 0;
    for (std::size_t i = 0;
         i < needs.size() && first_blocks == no_document && first_entry == no_document; ++i) {
        so_far += needs[i].blocks;
        if (so_far > avail)
            first_blocks = i;
        if (!place_entry(used, room.sequential, cursor, needs[i].entry) ||
            (room.desktop_entry &&
             sector_with_room(used, 0, mfs_desktop_entry_bytes) == used.size()))
            first_entry = i;
        sectors[i] = static_cast<std::uint32_t>(cursor);
    }
    if (first_blocks == no_document && first_entry == no_document)
        return {};
    if (first_blocks != no_document) {
        error e = room_error(room_fault::blocks, room.where, first_blocks);
        e.found = total * room.block_size;
        e.wanted = avail * room.block_size;
        e.missing = e.found - e.wanted;
        e.kept = std::uint64_t{std::min(room.free_blocks, room.reserve_blocks)} * room.block_size;
        return e;
    }
    error e = room_error(room_fault::directory, room.where, first_entry);
    e.found = sectors_needed(room, needs);
    e.wanted = room.used.size();
    return e;
}

void write_mfs_entry(const document& d, std::uint32_t number, std::uint16_t data_start,
                     std::uint16_t resource_start, std::uint32_t block_size, std::uint32_t date,
                     unsigned char* p) {
    namespace en = mfs::entry;
    std::memset(p, 0, en::bytes(d.name.size()));
    p[en::flags] = en::in_use;
    std::memcpy(p + en::type, d.type.data(), 4);
    std::memcpy(p + en::creator, d.creator.data(), 4);
    put16(p + en::finder_flags, d.finder_flags);
    put32(p + en::number, number);
    put16(p + en::data_start, data_start);
    put32(p + en::data_logical, static_cast<std::uint32_t>(d.data.size()));
    put32(p + en::data_physical, blocks_for(d.data.size(), block_size) * block_size);
    put16(p + en::resource_start, resource_start);
    put32(p + en::resource_logical, static_cast<std::uint32_t>(d.resource.size()));
    put32(p + en::resource_physical, blocks_for(d.resource.size(), block_size) * block_size);
    put32(p + en::created, d.created != 0 ? d.created : date);
    put32(p + en::modified, d.modified != 0 ? d.modified : date);
    p[en::name] = static_cast<unsigned char>(d.name.size());
    std::memcpy(p + en::name + 1, d.name.data(), d.name.size());
}

} // namespace hfs::detail
