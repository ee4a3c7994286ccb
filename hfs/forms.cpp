// The forms a volume comes in: where its bytes lie in a file, and the
// container put right after they change.
//
// Each layer is recognised by its own header, never by a file's name: a
// MacBinary header by its zeros, its name and its CRC; a Disk Copy 4.2
// image by its name length, its magic word and its sizes, which must add
// up to the file's; an Apple partition map by its two signatures. Inside
// MacBinary's data fork lies a Disk Copy image, a map or the volume itself.
#include "errors.h"
#include "format.h"
#include "hfs.h"

#include <algorithm>

namespace hfs {

namespace dc = format::disk_copy;
namespace mb = format::macbinary;
namespace pm = format::partition_map;
using format::get16;
using format::get32;
using format::put32;

namespace {

// Whether the bytes start with a MacBinary II or III header: the zeros that
// every version keeps, a name a Mac can hold, fork lengths within 31 bits
// and a CRC that matches. MacBinary I has no CRC, and a disk image is not
// taken on its zeros alone.
bool macbinary_header(const unsigned char* h, std::size_t size) {
    return size >= mb::header_bytes && h[mb::old_version] == 0 && h[mb::zero_74] == 0 &&
           h[mb::zero_82] == 0 && h[mb::name_length] >= 1 &&
           h[mb::name_length] <= mb::max_name_bytes &&
           get32(h + mb::data_length) <= mb::max_fork_bytes &&
           get32(h + mb::resource_length) <= mb::max_fork_bytes &&
           get16(h + mb::crc) == crc16_xmodem(h, mb::crc);
}

// A Disk Copy 4.2 header's own marks: a name length it can hold and the
// magic word.
bool disk_copy_marks(const unsigned char* h, std::size_t size) {
    return size >= dc::header_bytes && h[dc::name_length] <= dc::max_name_bytes &&
           get16(h + dc::magic) == dc::magic_word;
}

bool hfs_signature_at_mdb(const unsigned char* p, std::size_t size) {
    return size >= format::mdb_offset + 2 &&
           (get16(p + format::mdb_offset) == format::mdb::hfs_signature ||
            get16(p + format::mdb_offset) == format::mdb::mfs_signature);
}

// Text of a fixed field of the map, up to its first zero byte.
std::string field_text(const unsigned char* p, std::size_t bytes) {
    std::size_t n = 0;
    while (n < bytes && p[n] != 0)
        ++n;
    return std::string(reinterpret_cast<const char*>(p), n);
}

error read_disk_copy(const unsigned char* h, std::size_t size, std::size_t base,
                     volume_form& form) {
    const std::uint64_t data = get32(h + dc::data_bytes);
    const std::uint64_t tags = get32(h + dc::tag_bytes);
    if (dc::header_bytes + data + tags != size)
        return detail::damaged(structure::disk_copy, volume_check::disk_copy_size)
            .found(size)
            .wanted(dc::header_bytes + data + tags);
    if (data % format::sector_bytes != 0)
        return detail::damaged(structure::disk_copy, volume_check::disk_copy_data).found(data);
    const unsigned char* sectors = h + dc::header_bytes;
    const std::uint32_t data_sum = disk_copy_checksum(sectors, data);
    if (data_sum != get32(h + dc::data_checksum))
        return detail::damaged(structure::disk_copy, volume_check::data_checksum)
            .found(get32(h + dc::data_checksum))
            .wanted(data_sum);
    const std::uint32_t tag_sum =
        tags > dc::tags_skipped
            ? disk_copy_checksum(sectors + data + dc::tags_skipped, tags - dc::tags_skipped)
            : 0;
    if (tag_sum != get32(h + dc::tag_checksum))
        return detail::damaged(structure::disk_copy, volume_check::tag_checksum)
            .found(get32(h + dc::tag_checksum))
            .wanted(tag_sum);
    form.container = container::disk_copy;
    form.inner = base;
    form.offset = base + dc::header_bytes;
    form.size = data;
    return {};
}

error read_map(const unsigned char* p, std::size_t size, std::size_t base, std::size_t partition,
               volume_form& form) {
    const std::uint64_t blocks = size / pm::block_bytes;
    const std::uint64_t count = get32(p + pm::block_bytes + pm::map_entries);
    if (count == 0 || count > blocks - 1)
        return detail::damaged(structure::partition_map, volume_check::map_count)
            .found(count)
            .wanted(blocks - 1);
    std::vector<partition_entry> entries;
    entries.reserve(count);
    for (std::uint64_t i = 1; i <= count; ++i) {
        const unsigned char* e = p + i * pm::block_bytes;
        if (get16(e + pm::signature) != pm::entry_signature)
            return detail::damaged(structure::partition_map, volume_check::map_entry).record(i);
        partition_entry entry;
        entry.start = get32(e + pm::start);
        entry.blocks = get32(e + pm::blocks);
        if (std::uint64_t{entry.start} + entry.blocks > blocks)
            return detail::damaged(structure::partition_map, volume_check::partition_past_end)
                .record(i)
                .found(std::uint64_t{entry.start} + entry.blocks)
                .wanted(blocks);
        entry.name = field_text(e + pm::name, pm::name_bytes);
        entry.type = field_text(e + pm::type, pm::type_bytes);
        entries.push_back(std::move(entry));
    }
    // No two partitions share a block: by their starts, each must begin
    // where those before it have ended.
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].blocks != 0)
            order.push_back(i);
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return entries[a].start != entries[b].start ? entries[a].start < entries[b].start : a < b;
    });
    std::uint64_t end = 0;
    std::size_t last = 0;
    for (std::size_t k = 0; k < order.size(); ++k) {
        const partition_entry& e = entries[order[k]];
        if (k > 0 && e.start < end)
            return detail::damaged(structure::partition_map, volume_check::partitions_overlap)
                .record(std::max(order[k], last) + 1)
                .found(std::min(order[k], last) + 1);
        if (std::uint64_t{e.start} + e.blocks > end) {
            end = std::uint64_t{e.start} + e.blocks;
            last = order[k];
        }
    }
    form.container = container::partition;
    form.inner = base;
    // The volumes as they are numbered: the Apple_HFS partitions in the
    // map's order, then the Apple_MFS ones.
    for (const char* type : {pm::hfs_type, pm::mfs_type}) {
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].type != type)
                continue;
            ++form.hfs_partitions;
            if (form.entry == 0 && (partition == 0 || partition == form.hfs_partitions)) {
                form.entry = i + 1;
                form.hfs_partition = form.hfs_partitions;
                form.offset = base + std::size_t{entries[i].start} * pm::block_bytes;
                form.size = std::size_t{entries[i].blocks} * pm::block_bytes;
            }
        }
    }
    form.partitions = std::move(entries);
    if (form.hfs_partitions == 0)
        return detail::volume_fault(fault::not_a_volume, structure::partition_map,
                                    volume_check::no_hfs_partition);
    if (form.entry == 0)
        return detail::volume_fault(fault::not_a_volume, structure::partition_map,
                                    volume_check::no_such_partition)
            .found(partition)
            .wanted(form.hfs_partitions);
    return {};
}

error find(const unsigned char* file, std::size_t size, std::size_t partition, volume_form& form) {
    std::size_t base = 0, inner_size = size;
    if (macbinary_header(file, size)) {
        const std::size_t data = get32(file + mb::data_length);
        const std::size_t secondary = get16(file + mb::secondary_header);
        const std::size_t start = mb::header_bytes + (secondary + mb::header_bytes - 1) /
                                                         mb::header_bytes * mb::header_bytes;
        if (size < start || size - start < data)
            return detail::damaged(structure::macbinary, volume_check::macbinary_short)
                .found(size < start ? 0 : size - start)
                .wanted(data);
        form.macbinary = true;
        base = start;
        inner_size = data;
    }
    const unsigned char* p = file + base;
    if (disk_copy_marks(p, inner_size)) {
        const std::uint64_t data = get32(p + dc::data_bytes), tags = get32(p + dc::tag_bytes);
        // A raw volume whose boot blocks happen to hold the marks is taken
        // as raw where its sizes do not add up as a Disk Copy image's.
        if (dc::header_bytes + data + tags == inner_size || !hfs_signature_at_mdb(p, inner_size)) {
            if (error e = read_disk_copy(p, inner_size, base, form))
                return e;
            if (partition != 0)
                return detail::volume_fault(fault::not_a_volume, structure::partition_map,
                                            volume_check::no_partition_map);
            return {};
        }
    }
    if (inner_size >= 2 * pm::block_bytes && get16(p) == pm::descriptor_signature &&
        get16(p + pm::block_bytes) == pm::entry_signature)
        return read_map(p, inner_size, base, partition, form);
    if (partition != 0)
        return detail::volume_fault(fault::not_a_volume, structure::partition_map,
                                    volume_check::no_partition_map);
    form.container = container::raw;
    form.inner = base;
    form.offset = base;
    form.size = inner_size;
    return {};
}

} // namespace

std::uint32_t disk_copy_checksum(const unsigned char* bytes, std::size_t count) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < count; i += 2) {
        sum += static_cast<std::uint32_t>(bytes[i] << 8 | bytes[i + 1]);
        sum = sum >> 1 | sum << 31;
    }
    return sum;
}

error find_volume(const unsigned char* file, std::size_t size, std::size_t partition,
                  volume_form& form) {
    form = volume_form{};
    error e = find(file, size, partition, form);
    if (e)
        form = volume_form{};
    return detail::finish(e);
}

void finish_form(unsigned char* file, std::size_t size, const volume_form& form) {
    if (form.container != container::disk_copy || form.offset + form.size > size)
        return;
    put32(file + form.inner + dc::data_checksum, disk_copy_checksum(file + form.offset, form.size));
}

void wrap_disk_copy(disk_size size, std::string_view name, std::vector<unsigned char>& image) {
    const std::size_t data = image.size();
    const bool floppy_800k = size == disk_size::k800, floppy_400k = size == disk_size::k400;
    const std::size_t tags =
        floppy_800k || floppy_400k ? data / format::sector_bytes * dc::tag_bytes_per_sector : 0;
    image.insert(image.begin(), dc::header_bytes, 0);
    image.resize(dc::header_bytes + data + tags, 0);
    unsigned char* h = image.data();
    const std::size_t n = std::min(name.size(), dc::max_name_bytes);
    h[dc::name_length] = static_cast<unsigned char>(n);
    std::copy(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(n), h + dc::name);
    put32(h + dc::data_bytes, static_cast<std::uint32_t>(data));
    put32(h + dc::tag_bytes, static_cast<std::uint32_t>(tags));
    put32(h + dc::data_checksum, disk_copy_checksum(h + dc::header_bytes, data));
    put32(h + dc::tag_checksum, 0); // the tags are zero
    h[dc::encoding] = floppy_800k ? dc::gcr_800k : floppy_400k ? dc::gcr_400k : dc::mfm_1440k;
    h[dc::format_byte] = floppy_400k ? dc::single_sided : dc::double_sided;
    format::put16(h + dc::magic, dc::magic_word);
}

} // namespace hfs
