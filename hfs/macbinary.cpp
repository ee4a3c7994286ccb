// MacBinary: one Mac file, its Finder type and creator, its dates and its
// forks, in one stream of bytes for systems that keep no such things.
#include "errors.h"
#include "hfs.h"

namespace hfs {
namespace {

constexpr std::size_t header_bytes = 128;

std::uint32_t get32(const unsigned char* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 |
           std::uint32_t{p[3]};
}

void put32(std::string& s, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        s[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (24 - 8 * i) & 0xFF);
}

std::size_t padded(std::size_t bytes) {
    return (bytes + header_bytes - 1) / header_bytes * header_bytes;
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
    if (error e = check_name(file.name))
        return e;
    if (file.type.size() != 4 || file.creator.size() != 4)
        return detail::finish(detail::name_error(name_fault::type_creator, false));
    if (file.data.size() > 0x7FFFFFFF)
        return detail::finish(
            detail::room_error(room_fault::macbinary, volume_kind::none, no_document));
    std::string bytes(header_bytes + padded(file.data.size()), '\0');
    bytes[1] = static_cast<char>(file.name.size());
    bytes.replace(2, file.name.size(), file.name);
    bytes.replace(65, 4, file.type);
    bytes.replace(69, 4, file.creator);
    put32(bytes, 83, static_cast<std::uint32_t>(file.data.size()));
    put32(bytes, 91, date);
    put32(bytes, 95, date);
    bytes[122] = static_cast<char>(129); // written by MacBinary II
    bytes[123] = static_cast<char>(129); // and readable by it
    const std::uint16_t crc =
        crc16_xmodem(reinterpret_cast<const unsigned char*>(bytes.data()), 124);
    bytes[124] = static_cast<char>(crc >> 8);
    bytes[125] = static_cast<char>(crc & 0xFF);
    bytes.replace(header_bytes, file.data.size(), file.data);
    out = std::move(bytes);
    return {};
}

bool read_macbinary(std::string_view bytes, document& file) {
    if (bytes.size() < header_bytes)
        return false;
    const auto* h = reinterpret_cast<const unsigned char*>(bytes.data());
    // Zero where every version keeps zero, and a name that a Mac can hold.
    if (h[0] != 0 || h[74] != 0 || h[82] != 0 || h[1] < 1 || h[1] > 63)
        return false;
    const std::uint32_t data = get32(h + 83);
    const std::uint32_t resource = get32(h + 87);
    if (data > 0x7FFFFFFF || resource > 0x7FFFFFFF)
        return false;
    // MacBinary II and III carry a CRC of the header; the first version has
    // none, and zeros from byte 99 to the end of the header instead.
    const bool crc_matches = (h[124] << 8 | h[125]) == crc16_xmodem(h, 124);
    bool zeros = true;
    for (std::size_t i = 99; i < header_bytes; ++i)
        zeros = zeros && h[i] == 0;
    if (!crc_matches && !zeros)
        return false;
    const std::size_t secondary = static_cast<std::size_t>(h[120] << 8 | h[121]);
    const std::size_t start = header_bytes + (crc_matches ? padded(secondary) : 0);
    // The data fork must be there whole; the resource fork is not taken.
    if (bytes.size() < start || bytes.size() - start < data)
        return false;
    file.name.assign(bytes.substr(2, h[1]));
    file.type.assign(bytes.substr(65, 4));
    file.creator.assign(bytes.substr(69, 4));
    file.data.assign(bytes.substr(start, data));
    return true;
}

} // namespace hfs
