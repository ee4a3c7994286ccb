// New 400 KiB MFS volumes, laid out as Apple's own 400 KiB disks are: the
// volume information and block map in sectors 2 and 3, the directory in
// sectors 4 to 15, 391 allocation blocks of 1024 bytes from sector 16, and
// the copy of the volume information as at initialisation in sector 798.
// The documents' forks follow each other from block 2, each a chain of
// consecutive blocks, and their entries each other in the documents'
// order; the Finder adds its desktop file when it first mounts the disk,
// so its blocks and its entry are kept free.
#include "errors.h"
#include "mfs_volume.h"
#include "room.h"

#include <cstring>

namespace hfs::detail {

using namespace format;
namespace geo = mfs::k400;

namespace {

// The room of a new disk, and where each document's entry goes.
error plan_new(std::string_view label, const std::vector<std::string_view>& names,
               const std::vector<mfs_need>& needs, std::vector<std::uint32_t>& sectors) {
    if (error e = check_label(label))
        return e;
    std::vector<std::size_t> order;
    if (error e = check_documents(names, order))
        return e;
    mfs_room room;
    room.free_blocks = geo::blocks;
    room.reserve_blocks = blocks_for(mfs_desktop_reserve_bytes, geo::block_bytes);
    room.desktop_entry = true;
    room.block_size = geo::block_bytes;
    room.used.assign(geo::directory_sectors, 0);
    room.sequential = true;
    room.where = volume_kind::new_400k;
    return check_mfs_fit(room, needs, sectors);
}

// The volume information of a disk with files files and free free blocks.
void write_information(std::string_view label, std::uint32_t files, std::uint32_t free,
                       std::uint32_t created, std::uint32_t changed, unsigned char* m) {
    namespace in = mfs::info;
    put16(m + in::signature, in::signature_word);
    put32(m + in::created, created);
    put32(m + in::backup, changed);
    put16(m + in::attributes, 0);
    put16(m + in::files, files);
    put16(m + in::directory_start, geo::directory_start);
    put16(m + in::directory_sectors, geo::directory_sectors);
    put16(m + in::blocks, geo::blocks);
    put32(m + in::block_size, geo::block_bytes);
    put32(m + in::clump_size, geo::clump_bytes);
    put16(m + in::first_block, geo::first_block);
    put32(m + in::next_file, files + 1);
    put16(m + in::free_blocks, free);
    m[in::label] = static_cast<unsigned char>(label.size());
    std::memcpy(m + in::label + 1, label.data(), label.size());
}

// A fork of bytes as a chain of consecutive blocks from next: its first
// block (0 where empty), next moved past it.
std::uint16_t write_fork(const std::string& bytes, std::uint32_t& next, unsigned char* image) {
    const std::uint32_t count = blocks_for(bytes.size(), geo::block_bytes);
    if (count == 0)
        return 0;
    const std::uint32_t first = next;
    unsigned char* map = image + mfs::map_offset;
    for (std::uint32_t k = 0; k < count; ++k)
        mfs::set_map_entry(map, first + k - mfs::first_block_number,
                           static_cast<std::uint16_t>(k + 1 < count ? first + k + 1 : 1));
    std::memcpy(image + std::size_t{geo::first_block} * sector_bytes +
                    std::size_t{first - mfs::first_block_number} * geo::block_bytes,
                bytes.data(), bytes.size());
    next += count;
    return static_cast<std::uint16_t>(first);
}

} // namespace

error check_mfs_room(std::string_view label, const std::vector<document_size>& documents) {
    std::vector<std::string_view> names;
    std::vector<mfs_need> needs;
    for (const document_size& d : documents) {
        names.push_back(d.name);
        needs.push_back(
            {blocks_for(d.bytes, geo::block_bytes) + blocks_for(d.resource_bytes, geo::block_bytes),
             mfs::entry::bytes(d.name.size())});
    }
    std::vector<std::uint32_t> sectors;
    return plan_new(label, names, needs, sectors);
}

error make_mfs_volume(std::string_view label, const std::vector<document>& documents,
                      std::uint32_t date, std::vector<unsigned char>& image) {
    std::vector<std::string_view> names;
    std::vector<mfs_need> needs;
    for (const document& d : documents) {
        if (d.type.size() != 4 || d.creator.size() != 4)
            return type_creator_error(names.size());
        names.push_back(d.name);
        needs.push_back({blocks_for(d.data.size(), geo::block_bytes) +
                             blocks_for(d.resource.size(), geo::block_bytes),
                         mfs::entry::bytes(d.name.size())});
    }
    std::vector<std::uint32_t> sectors;
    if (error e = plan_new(label, names, needs, sectors))
        return e;

    std::vector<unsigned char> out(std::size_t{geo::sectors} * sector_bytes, 0);
    std::vector<std::size_t> used(geo::directory_sectors, 0);
    std::uint32_t next = mfs::first_block_number;
    for (std::size_t i = 0; i < documents.size(); ++i) {
        const document& d = documents[i];
        const std::uint16_t data = write_fork(d.data, next, out.data());
        const std::uint16_t resource = write_fork(d.resource, next, out.data());
        unsigned char* p = out.data() +
                           (geo::directory_start + std::size_t{sectors[i]}) * sector_bytes +
                           used[sectors[i]];
        write_mfs_entry(d, static_cast<std::uint32_t>(i + 1), data, resource, geo::block_bytes,
                        date, p);
        used[sectors[i]] += mfs::entry::bytes(d.name.size());
    }
    const std::uint32_t count = static_cast<std::uint32_t>(documents.size());
    write_information(label, count, geo::blocks - (next - mfs::first_block_number), date, date,
                      out.data() + mdb_offset);
    // The copy as at initialisation: no files, every block free.
    write_information(label, 0, geo::blocks, date, date,
                      out.data() + std::size_t{geo::alternate_sector} * sector_bytes);
    image.swap(out);
    return {};
}

} // namespace hfs::detail
