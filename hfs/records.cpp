/*
 * Converts catalog leaf records between their stored bytes and field structs. Packing fills a
 * zeroed data part and appends it to the packed key. Reading goes the other way: unpack_key checks
 * the key and yields the offset of the data part, and the caller then picks the unpack function
 * that fits the record's type. The builders for folders, files and documents only fill the structs
 * and hand them to the same pack functions. The size functions repeat the packers' arithmetic
 * without building anything, so the two must change together.
 */
#include "records.h"

#include "errors.h"
#include "format.h"

#include <cstring>

namespace hfs::detail {

using namespace format;

namespace {

// Rounds the key up to an even size, so that data appended after it starts at an even offset. If
// the fixed part and the name take 11 bytes, the result is 12; if they take 12, it stays 12 and
// there is no pad.
std::size_t key_size(std::size_t name_bytes) {
    return (key::name + name_bytes + 1) & ~std::size_t{1};
}

record_bytes pack_key(const catalog_key& k) {
    const std::size_t padded = key_size(k.name.size());
    record_bytes out(padded, '\0');
    auto* p = reinterpret_cast<unsigned char*>(out.data());
    // The length byte does not count itself: a padded key of 12 bytes stores 11, from which
    // unpack_key gets back to offset 12.
    p[key::length] = static_cast<unsigned char>(padded - 1);
    put32(p + key::parent, k.parent);
    // The name's own length leaves the pad out, so a reader never takes the pad byte for part of
    // the name.
    p[key::name_length] = static_cast<unsigned char>(k.name.size());
    std::memcpy(p + key::name, k.name.data(), k.name.size());
    return out;
}

// A name as a length byte and the name, zero-filled to 31 bytes by the
// caller.
void put_name31(unsigned char* p, std::string_view name) {
    // Nothing here limits the length, so the caller must pass a name that fits the field.
    p[0] = static_cast<unsigned char>(name.size());
    std::memcpy(p + 1, name.data(), name.size());
}

// The explicit count keeps zero bytes, at which a plain C string conversion would stop.
std::string four(const unsigned char* p) {
    return std::string(reinterpret_cast<const char*>(p), 4);
}

// The offsets are parameters because the file record holds the same four fields once for each
// fork, at different places.
void pack_fork(unsigned char* d, std::size_t start, std::size_t logical, std::size_t physical,
               std::size_t extents, const fork_fields& f) {
    put16(d + start, f.start);
    put32(d + logical, f.logical);
    put32(d + physical, f.physical);
    pack_extents(d + extents, f.extents);
}

fork_fields unpack_fork(const unsigned char* d, std::size_t start, std::size_t logical,
                        std::size_t physical, std::size_t extents) {
    return {get16(d + start), get32(d + logical), get32(d + physical), unpack_extents(d + extents)};
}

} // namespace

// Each extent takes four bytes, start then count, so the third one fills bytes 8 to 11. Both
// values must fit in 16 bits, although the struct holds them in 32.
void pack_extents(unsigned char* p, const extent_record& extents) {
    for (std::size_t i = 0; i < extents.size(); ++i) {
        put16(p + 4 * i, extents[i].start);
        put16(p + 4 * i + 2, extents[i].count);
    }
}

extent_record unpack_extents(const unsigned char* p) {
    extent_record out;
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = {get16(p + 4 * i), get16(p + 4 * i + 2)};
    return out;
}

// Both checks come before the first assignment, so on an error k and data keep what they held. The
// length byte is read before any check, so the record must have at least one byte.
error unpack_key(const unsigned char* p, std::size_t len, catalog_key& k, std::size_t& data) {
    const std::size_t key_length = p[key::length];
    if (key_length < key::min_length || key_length > header::catalog_max_key ||
        1 + key_length > len)
        return damaged(structure::catalog_node, volume_check::key_length).found(key_length);
    // The name must end inside the key as well as keep to the maximum: a length that is legal by
    // itself is still damage if it runs past the key's end.
    const std::size_t name_length = p[key::name_length];
    if (name_length > max_name_bytes || key::name + name_length > 1 + key_length)
        return damaged(structure::catalog_node, volume_check::name_length).found(name_length);
    k.parent = get32(p + key::parent);
    k.name.assign(reinterpret_cast<const char*>(p + key::name), name_length);
    // Accepts keys whose length leaves out the pad as well as those that count it: lengths 10 and
    // 11 both give offset 12. The rounding comes after the check against len, so this offset
    // itself has not been compared with len.
    data = (1 + key_length + 1) & ~std::size_t{1};
    return {};
}

record_bytes pack_folder(const catalog_key& k, const folder_fields& f) {
    std::string data(record::folder_bytes, '\0');
    auto* p = reinterpret_cast<unsigned char*>(data.data());
    p[0] = record::folder;
    put16(p + folder::valence, f.valence);
    put32(p + folder::id, f.id);
    put32(p + folder::created, f.created);
    put32(p + folder::modified, f.modified);
    return pack_key(k) + data;
}

folder_fields unpack_folder(const unsigned char* d) {
    return {get16(d + folder::valence), get32(d + folder::id), get32(d + folder::created),
            get32(d + folder::modified)};
}

void update_folder(unsigned char* d, std::uint16_t valence, std::uint32_t modified) {
    put16(d + folder::valence, valence);
    put32(d + folder::modified, modified);
}

record_bytes pack_file(const catalog_key& k, const file_fields& f) {
    std::string data(record::file_bytes, '\0');
    auto* p = reinterpret_cast<unsigned char*>(data.data());
    p[0] = record::file;
    p[file::flags] = f.flags;
    // Exactly four bytes are copied whatever the string's size, so type and creator must each hold
    // four.
    std::memcpy(p + file::type, f.type.data(), 4);
    std::memcpy(p + file::creator, f.creator.data(), 4);
    put16(p + file::finder_flags, f.finder_flags);
    put32(p + file::id, f.id);
    pack_fork(p, file::data_start, file::data_logical, file::data_physical, file::data_extents,
              f.data);
    pack_fork(p, file::resource_start, file::resource_logical, file::resource_physical,
              file::resource_extents, f.resource);
    put32(p + file::created, f.created);
    put32(p + file::modified, f.modified);
    return pack_key(k) + data;
}

// Expects d at the data record, past the key, and does not look at the type byte.
file_fields unpack_file(const unsigned char* d) {
    file_fields f;
    f.flags = d[file::flags];
    f.type = four(d + file::type);
    f.creator = four(d + file::creator);
    f.finder_flags = get16(d + file::finder_flags);
    f.id = get32(d + file::id);
    f.data = unpack_fork(d, file::data_start, file::data_logical, file::data_physical,
                         file::data_extents);
    f.resource = unpack_fork(d, file::resource_start, file::resource_logical,
                             file::resource_physical, file::resource_extents);
    f.created = get32(d + file::created);
    f.modified = get32(d + file::modified);
    return f;
}

record_bytes pack_thread(std::uint32_t id, const thread_fields& t) {
    std::string data(record::thread_bytes, '\0');
    auto* p = reinterpret_cast<unsigned char*>(data.data());
    p[0] = t.type;
    put32(p + thread::parent, t.parent);
    put_name31(p + thread::name, t.name);
    // The thread's key has an empty name; the item's name goes in the data part.
    return pack_key({id, ""}) + data;
}

thread_fields unpack_thread(const unsigned char* d) {
    return {d[0], get32(d + thread::parent),
            std::string(reinterpret_cast<const char*>(d + thread::name + 1), d[thread::name])};
}

record_bytes folder_record(std::uint32_t parent, std::string_view name, std::uint32_t id,
                           std::uint16_t valence, std::uint32_t date) {
    return pack_folder({parent, std::string(name)}, {valence, id, date, date});
}

record_bytes folder_thread_record(std::uint32_t id, std::uint32_t parent, std::string_view name) {
    return pack_thread(id, {record::folder_thread, parent, std::string(name)});
}

record_bytes file_record(std::string_view name, std::uint32_t id, std::string_view type,
                         std::string_view creator, std::uint16_t first_block, std::uint32_t bytes,
                         std::uint32_t date) {
    file_fields f;
    f.type = std::string(type);
    f.creator = std::string(creator);
    f.id = id;
    // The fork's first block is in its first extent only: the record's
    // start-block fields (and the reserved word at its end) are reserved
    // and left zero, as Apple's checker demands.
    const std::uint32_t blocks = (bytes + block_bytes - 1) / block_bytes;
    // An empty file keeps an all-zero extent, and first_block is ignored. The count is rounded up,
    // so one byte more than a full block takes two blocks.
    if (blocks > 0)
        f.data.extents[0] = {first_block, blocks};
    f.data.logical = bytes;
    f.data.physical = blocks * block_bytes;
    f.created = date;
    f.modified = date;
    return pack_file({id::root, std::string(name)}, f);
}

record_bytes document_record(const document& d, std::uint32_t id, const extent_record& data,
                             const extent_record& resource, std::uint32_t block_size,
                             std::uint32_t date) {
    file_fields f;
    f.type = d.type;
    f.creator = d.creator;
    f.finder_flags = d.finder_flags;
    f.id = id;
    // As in file_record, each fork's first block is in its extents only.
    auto fork = [block_size](const extent_record& extents, std::size_t bytes) {
        fork_fields out;
        out.logical = static_cast<std::uint32_t>(bytes);
        // The physical size comes from the blocks given, not from the byte count: extents of 3, 2
        // and 0 blocks of 512 bytes make 2560. Whether they cover the fork is for the caller to
        // ensure.
        for (const extent& e : extents)
            out.physical += e.count * block_size;
        out.extents = extents;
        return out;
    };
    f.data = fork(data, d.data.size());
    f.resource = fork(resource, d.resource.size());
    f.created = d.created != 0 ? d.created : date;
    f.modified = d.modified != 0 ? d.modified : date;
    // The flags stay zero, so the record does not announce a file thread.
    return pack_file({id::root, d.name}, f);
}

void set_data_extents(record_bytes& record, const extent_record& extents, std::uint32_t physical) {
    auto* p = reinterpret_cast<unsigned char*>(record.data());
    // Finds the data part from the key length with the same rounding as unpack_key. The logical
    // size and the resource fork are left as they are.
    unsigned char* d = p + ((1 + p[key::length] + 1) & ~std::size_t{1});
    put32(d + file::data_physical, physical);
    pack_extents(d + file::data_extents, extents);
}

std::size_t file_record_size(std::size_t name_bytes) {
    return key_size(name_bytes) + record::file_bytes;
}
std::size_t folder_record_size(std::size_t name_bytes) {
    return key_size(name_bytes) + record::folder_bytes;
}
// The same for every item, since the key's name is empty and the item's name sits in a fixed-size
// data part.
std::size_t thread_record_size() {
    return key_size(0) + record::thread_bytes;
}

int compare_keys(std::uint32_t parent_a, std::string_view name_a, std::uint32_t parent_b,
                 std::string_view name_b) {
    // Compared rather than subtracted, because the difference of unsigned IDs would wrap. Names
    // count only within one parent.
    if (parent_a != parent_b)
        return parent_a < parent_b ? -1 : 1;
    return compare_names(name_a, name_b);
}

std::uint32_t record_parent(const record_bytes& record) {
    return get32(reinterpret_cast<const unsigned char*>(record.data()) + key::parent);
}

// The view points into record, so it must not outlive or be used after a change to that string.
// The cast keeps a length byte from turning negative where char is signed.
std::string_view record_name(const record_bytes& record) {
    return std::string_view(record).substr(key::name,
                                           static_cast<unsigned char>(record[key::name_length]));
}

} // namespace hfs::detail
