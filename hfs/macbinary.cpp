// MacBinary: one Mac file, its Finder type and creator, its dates and its
// forks, in one stream of bytes for systems that keep no such things.
#include "errors.h"
#include "format.h"
#include "hfs.h"

namespace hfs {

namespace mb = format::macbinary;
using format::get16;
using format::get32;
using format::put16;
using format::put32;

namespace {

std::size_t padded(std::size_t bytes) {
    return (bytes + mb::header_bytes - 1) / mb::header_bytes * mb::header_bytes;
}

} // namespace

std::uint16_t crc16_xmodem(const unsigned char* bytes, std::size_t count) {
    std::uint16_t crc = 0;
    for (std::size_t i = 0; i < count; ++i) {
        crc = static_cast<std::uint16_t>(crc ^ bytes[i] << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint16_t>(crc & 0x8000 ? crc << 1 ^ 0x1021 : crc << 1);
    }
    return crc;
}

error write_macbinary(const document& file, std::uint32_t date, std::string& out) {
    out.clear();
    // Any name that a file on a volume has and the header holds: control
    // characters and names longer than an HFS catalog takes are on real
    // disks, and are written as they are.
    if (file.name.empty())
        return detail::finish(detail::name_error(name_fault::empty, false));
    if (file.name.size() > mb::max_name_bytes) {
        error e = detail::name_error(name_fault::too_long, false);
        e.length = file.name.size();
        e.wanted = mb::max_name_bytes;
        return detail::finish(e);
    }
    if (file.name.find(':') != std::string::npos)
        return detail::finish(detail::name_error(name_fault::colon, false));
    if (file.type.size() != 4 || file.creator.size() != 4)
        return detail::finish(detail::name_error(name_fault::type_creator, false));
    if (file.data.size() > mb::max_fork_bytes || file.resource.size() > mb::max_fork_bytes)
        return detail::finish(
            detail::room_error(room_fault::macbinary, volume_kind::none, no_document));
    const std::size_t resource_at = mb::header_bytes + padded(file.data.size());
    std::string bytes(resource_at + padded(file.resource.size()), '\0');
    auto* h = reinterpret_cast<unsigned char*>(bytes.data());
    h[mb::name_length] = static_cast<unsigned char>(file.name.size());
    bytes.replace(mb::name, file.name.size(), file.name);
    bytes.replace(mb::type, 4, file.type);
    bytes.replace(mb::creator, 4, file.creator);
    h[mb::finder_flags_high] = static_cast<unsigned char>(file.finder_flags >> 8);
    h[mb::finder_flags_low] = static_cast<unsigned char>(file.finder_flags);
    put32(h + mb::data_length, static_cast<std::uint32_t>(file.data.size()));
    put32(h + mb::resource_length, static_cast<std::uint32_t>(file.resource.size()));
    put32(h + mb::created, file.created != 0 ? file.created : date);
    put32(h + mb::modified, file.modified != 0 ? file.modified : date);
    h[mb::version] = mb::version_2;     // written by MacBinary II
    h[mb::min_version] = mb::version_2; // and readable by it
    put16(h + mb::crc, crc16_xmodem(h, mb::crc));
    bytes.replace(mb::header_bytes, file.data.size(), file.data);
    bytes.replace(resource_at, file.resource.size(), file.resource);
    out = std::move(bytes);
    return {};
}

bool read_macbinary(std::string_view bytes, document& file) {
    if (bytes.size() < mb::header_bytes)
        return false;
    const auto* h = reinterpret_cast<const unsigned char*>(bytes.data());
    // Zero where every version keeps zero, and a name that a Mac can hold.
    if (h[mb::old_version] != 0 || h[mb::zero_74] != 0 || h[mb::zero_82] != 0 ||
        h[mb::name_length] < 1 || h[mb::name_length] > mb::max_name_bytes)
        return false;
    const std::uint32_t data = get32(h + mb::data_length);
    const std::uint32_t resource = get32(h + mb::resource_length);
    if (data > mb::max_fork_bytes || resource > mb::max_fork_bytes)
        return false;
    // MacBinary II and III carry a CRC of the header; the first version has
    // none, and zeros from byte 99 to the end of the header instead.
    const bool crc_matches = get16(h + mb::crc) == crc16_xmodem(h, mb::crc);
    bool zeros = true;
    for (std::size_t i = mb::first_v1_zero; i < mb::header_bytes; ++i)
        zeros = zeros && h[i] == 0;
    if (!crc_matches && !zeros)
        return false;
    const std::size_t secondary = get16(h + mb::secondary_header);
    const std::size_t start = mb::header_bytes + (crc_matches ? padded(secondary) : 0);
    // Both forks must be there whole: the data fork from start, and the
    // resource fork after the data fork's padding (which a file of no
    // resource fork may leave out at its end).
    if (bytes.size() < start || bytes.size() - start < data)
        return false;
    const std::size_t resource_at = start + padded(data);
    if (resource > 0 && (bytes.size() < resource_at || bytes.size() - resource_at < resource))
        return false;
    file.name.assign(bytes.substr(mb::name, h[mb::name_length]));
    file.type.assign(bytes.substr(mb::type, 4));
    file.creator.assign(bytes.substr(mb::creator, 4));
    file.data.assign(bytes.substr(start, data));
    file.resource.assign(resource > 0 ? bytes.substr(resource_at, resource) : std::string_view{});
    // MacBinary I keeps only the flags' high byte; II added the low one.
    file.finder_flags = static_cast<std::uint16_t>(h[mb::finder_flags_high] << 8 |
                                                   (crc_matches ? h[mb::finder_flags_low] : 0));
    file.created = get32(h + mb::created);
    file.modified = get32(h + mb::modified);
    return true;
}

} // namespace hfs
