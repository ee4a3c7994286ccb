// Reading an MFS volume that may be anything.
//
// The reader checks the volume information's geometry (the block map, the
// directory and the allocation blocks inside the image and apart), every
// map entry, the free count against the map, every directory entry (its
// flags, its length within its sector, its name, its file number), the
// count of files, and every fork's chain: in the map, never looping, never
// through a free block or a block of another fork, as long as its physical
// length, which holds its logical length. Every block in use must belong to
// a fork.
#include "errors.h"
#include "mfs_volume.h"

#include <algorithm>
#include <numeric>

namespace hfs::detail {

using namespace format;
using check = volume_check;
using part = structure;

namespace {

error check_geometry(mfs_volume& v) {
    if (v.size % sector_bytes != 0 || v.size < 4 * sector_bytes)
        return volume_fault(fault::not_a_volume, part::image, check::image_size).found(v.size);
    const unsigned char* m = v.volume_information();
    const std::size_t label_length = m[mfs::info::label];
    if (label_length == 0 || label_length > mfs::info::max_label_bytes)
        return damaged(part::mfs_volume, check::mfs_label_length).found(label_length);
    v.block_size = get32(m + mfs::info::block_size);
    v.blocks = get16(m + mfs::info::blocks);
    v.first_block = get16(m + mfs::info::first_block);
    v.directory_start = get16(m + mfs::info::directory_start);
    v.directory_sectors = get16(m + mfs::info::directory_sectors);
    if (v.block_size == 0 || v.block_size % sector_bytes != 0)
        return damaged(part::mfs_volume, check::mfs_block_size).found(v.block_size);
    if (v.blocks == 0)
        return damaged(part::mfs_volume, check::mfs_no_blocks);
    const std::uint64_t sectors = v.size / sector_bytes;
    const std::uint64_t after_map =
        (mfs::map_offset + mfs::map_bytes(v.blocks) + sector_bytes - 1) / sector_bytes;
    for (const std::uint32_t start : {v.directory_start, v.first_block})
        if (start < after_map)
            return damaged(part::mfs_volume, check::mfs_over_map).found(start).wanted(after_map);
    const std::uint64_t directory_end = std::uint64_t{v.directory_start} + v.directory_sectors;
    if (directory_end > sectors)
        return damaged(part::mfs_volume, check::mfs_directory_past_end)
            .found(directory_end)
            .wanted(sectors);
    const std::uint64_t blocks_end =
        v.first_block + std::uint64_t{v.blocks} * (v.block_size / sector_bytes);
    if (blocks_end > sectors)
        return damaged(part::mfs_volume, check::mfs_blocks_past_end)
            .found(blocks_end)
            .wanted(sectors);
    if (v.directory_sectors > 0 && v.directory_start < blocks_end && v.first_block < directory_end)
        return damaged(part::mfs_volume, check::mfs_directory_overlap);
    return {};
}

error check_map(mfs_volume& v) {
    const unsigned char* map = v.image + mfs::map_offset;
    std::uint32_t free_entries = 0;
    v.map.resize(v.blocks);
    for (std::uint32_t i = 0; i < v.blocks; ++i) {
        const std::uint16_t e = mfs::map_entry(map, i);
        if (e > mfs::last_entry && (e < mfs::first_block_number || e >= v.blocks + 2u))
            return damaged(part::mfs_block_map, check::mfs_map_entry).block(i + 2).found(e);
        free_entries += e == mfs::free_entry ? 1 : 0;
        v.map[i] = e;
    }
    const std::uint16_t counted = get16(v.volume_information() + mfs::info::free_blocks);
    if (counted != free_entries)
        return damaged(part::mfs_block_map, check::mfs_free_count)
            .found(counted)
            .wanted(free_entries);
    return {};
}

// The entries of one directory sector, from its first byte up to a zero
// flags byte or its end.
error read_sector(mfs_volume& v, std::uint32_t sector) {
    const std::size_t base = std::size_t{sector} * sector_bytes;
    std::size_t at = 0;
    while (at < sector_bytes && v.image[base + at] != 0) {
        const unsigned char* p = v.image + base + at;
        const std::uint32_t record = static_cast<std::uint32_t>(v.entries.size() + 1);
        if ((p[mfs::entry::flags] & mfs::entry::in_use) == 0)
            return damaged(part::mfs_directory, check::mfs_entry_flags)
                .record(record)
                .found(p[mfs::entry::flags]);
        if (at + mfs::entry::name + 1 > sector_bytes ||
            at + mfs::entry::name + 1 + p[mfs::entry::name] > sector_bytes)
            return damaged(part::mfs_directory, check::mfs_entry_crosses)
                .record(record)
                .found(sector);
        if (p[mfs::entry::name] == 0)
            return damaged(part::mfs_directory, check::mfs_name_length).record(record);
        mfs_entry e;
        e.offset = base + at;
        e.sector = sector;
        e.number = get32(p + mfs::entry::number);
        e.name.assign(reinterpret_cast<const char*>(p + mfs::entry::name + 1), p[mfs::entry::name]);
        v.entries.push_back(std::move(e));
        at += mfs::entry::bytes(p[mfs::entry::name]);
    }
    v.used.push_back(std::min(at, sector_bytes));
    return {};
}

// The entries' numbers, each above 0 and used once and below the next
// file number, and their names, no two alike.
error check_numbers_and_names(const mfs_volume& v) {
    const unsigned char* m = v.volume_information();
    std::vector<std::size_t> order(v.entries.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return v.entries[a].number != v.entries[b].number
                   ? v.entries[a].number < v.entries[b].number
                   : a < b;
    });
    for (std::size_t k = 0; k < order.size(); ++k) {
        const mfs_entry& e = v.entries[order[k]];
        if (e.number == 0 || (k > 0 && v.entries[order[k - 1]].number == e.number))
            return damaged(part::mfs_directory, check::mfs_file_number)
                .record(order[k] + 1)
                .item(e.number);
    }
    const std::uint32_t next = get32(m + mfs::info::next_file);
    const std::uint32_t highest = order.empty() ? 0 : v.entries[order.back()].number;
    if (next <= highest || next == 0)
        return damaged(part::mfs_volume, check::mfs_next_number).found(next).wanted(highest);
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const int c = compare_names(v.entries[a].name, v.entries[b].name);
        return c != 0 ? c < 0 : a < b;
    });
    for (std::size_t k = 1; k < order.size(); ++k)
        if (compare_names(v.entries[order[k - 1]].name, v.entries[order[k]].name) == 0)
            return damaged(part::mfs_directory, check::mfs_duplicate_name)
                .record(order[k] + 1)
                .found(order[k - 1] + 1);
    return {};
}

error read_directory(mfs_volume& v) {
    for (std::uint32_t s = 0; s < v.directory_sectors; ++s)
        if (error e = read_sector(v, v.directory_start + s))
            return e;
    const std::uint16_t counted = get16(v.volume_information() + mfs::info::files);
    if (counted != v.entries.size())
        return damaged(part::mfs_volume, check::mfs_file_count)
            .found(counted)
            .wanted(v.entries.size());
    return check_numbers_and_names(v);
}

// Which fork holds each block (numbered from 1 in the order read), and
// the file it is of.
struct owners {
    std::vector<std::uint32_t> fork, file;
};

// A fork's chain from its first block, start, as runs of consecutive
// blocks, each block taken for fork: never one reached twice, one of
// another fork, or a free one.
error follow_chain(const mfs_volume& v, part what, std::uint32_t number, std::uint32_t fork,
                   std::uint32_t start, owners& taken, std::vector<block_run>& runs) {
    if (start < mfs::first_block_number || start >= v.blocks + 2u)
        return damaged(what, check::mfs_fork_start).item(number).block(start);
    for (std::uint32_t b = start;;) {
        const std::uint32_t i = b - mfs::first_block_number;
        if (taken.fork[i] == fork)
            return damaged(what, check::mfs_chain_loops).item(number).block(b);
        if (taken.fork[i] != 0)
            return damaged(part::allocation_block, check::mfs_block_shared)
                .block(b)
                .item(number)
                .found(taken.file[i]);
        if (v.map[i] == mfs::free_entry)
            return damaged(what, check::mfs_chain_free).item(number).block(b);
        taken.fork[i] = fork;
        taken.file[i] = number;
        if (!runs.empty() && runs.back().start + runs.back().count == b)
            ++runs.back().count;
        else
            runs.push_back({b, 1});
        if (v.map[i] == mfs::last_entry)
            return {};
        b = v.map[i];
    }
}

// A fork of the entry at p: its chain, and its lengths against it.
error read_fork(const mfs_volume& v, std::uint32_t number, bool resource, std::uint32_t fork,
                const unsigned char* p, owners& taken, file_info& f) {
    namespace en = mfs::entry;
    const part what = resource ? part::resource_fork : part::data_fork;
    const std::uint16_t start = get16(p + (resource ? en::resource_start : en::data_start));
    const std::uint32_t logical = get32(p + (resource ? en::resource_logical : en::data_logical));
    const std::uint32_t physical =
        get32(p + (resource ? en::resource_physical : en::data_physical));
    std::vector<block_run>& runs = resource ? f.resource_extents : f.data_extents;
    if (start != 0 || physical != 0)
        if (error e = follow_chain(v, what, number, fork, start, taken, runs))
            return e;
    std::uint64_t chain_bytes = 0;
    for (const block_run& r : runs)
        chain_bytes += std::uint64_t{r.count} * v.block_size;
    if (physical != chain_bytes)
        return damaged(what, check::mfs_physical_length)
            .item(number)
            .found(physical)
            .wanted(chain_bytes);
    if (logical > physical)
        return damaged(what, check::mfs_logical_length)
            .item(number)
            .found(logical)
            .wanted(physical);
    (resource ? f.resource_bytes : f.data_bytes) = logical;
    (resource ? f.resource_physical : f.data_physical) = physical;
    return {};
}

error read_files(mfs_volume& v) {
    owners taken{std::vector<std::uint32_t>(v.blocks, 0), std::vector<std::uint32_t>(v.blocks, 0)};
    std::uint32_t fork = 0;
    for (const mfs_entry& e : v.entries) {
        const unsigned char* p = v.image + e.offset;
        file_info f;
        f.name = e.name;
        f.parent = root_folder_id;
        f.type.assign(reinterpret_cast<const char*>(p + mfs::entry::type), 4);
        f.creator.assign(reinterpret_cast<const char*>(p + mfs::entry::creator), 4);
        f.id = e.number;
        f.created = get32(p + mfs::entry::created);
        f.modified = get32(p + mfs::entry::modified);
        f.finder_flags = get16(p + mfs::entry::finder_flags);
        f.flags = p[mfs::entry::flags] & mfs::entry::locked;
        for (const bool resource : {false, true})
            if (error err = read_fork(v, e.number, resource, ++fork, p, taken, f))
                return err;
        v.info.all_files.push_back(std::move(f));
    }
    for (std::uint32_t i = 0; i < v.blocks; ++i)
        if (v.map[i] != mfs::free_entry && taken.fork[i] == 0)
            return damaged(part::allocation_block, check::mfs_block_unowned).block(i + 2);
    return {};
}

void fill_info(mfs_volume& v) {
    const unsigned char* m = v.volume_information();
    volume_info& info = v.info;
    info.format = volume_format::mfs;
    info.label.assign(reinterpret_cast<const char*>(m + mfs::info::label + 1), m[mfs::info::label]);
    info.created = get32(m + mfs::info::created);
    info.modified = get32(m + mfs::info::backup);
    info.block_bytes = v.block_size;
    info.total_blocks = v.blocks;
    info.free_bytes = std::uint64_t{get16(m + mfs::info::free_blocks)} * v.block_size;
    info.next_id = get32(m + mfs::info::next_file);
    info.file_count = static_cast<std::uint32_t>(info.all_files.size());
    info.first_block_offset = std::uint64_t{v.first_block} * sector_bytes;
    info.first_block_number = mfs::first_block_number;
}

} // namespace

bool is_mfs(const unsigned char* image, std::size_t size) {
    return size >= mdb_offset + 2 && get16(image + mdb_offset) == mfs::info::signature_word;
}

std::string read_mfs_chain(const mfs_volume& v, const std::vector<block_run>& runs,
                           std::uint32_t length) {
    std::string out;
    for (const block_run& r : runs) {
        const std::size_t bytes = std::size_t{r.count} * v.block_size;
        const std::size_t take = std::min<std::size_t>(bytes, length - out.size());
        out.append(reinterpret_cast<const char*>(v.image + v.block_offset(r.start)), take);
    }
    return out;
}

error read_mfs(const unsigned char* image, std::size_t size, mfs_volume& v) {
    v.image = image;
    v.size = size;
    if (error e = check_geometry(v))
        return e;
    if (error e = check_map(v))
        return e;
    if (error e = read_directory(v))
        return e;
    if (error e = read_files(v))
        return e;
    fill_info(v);
    read_mfs_folders(v, v.info);
    return {};
}

} // namespace hfs::detail
