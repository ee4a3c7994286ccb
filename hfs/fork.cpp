// A fork's bytes, read along its runs of blocks: the same for HFS and MFS,
// whose blocks differ only in where the first lies and what it is called.
#include "errors.h"
#include "hfs.h"

#include <algorithm>

namespace hfs {

error read_fork(const unsigned char* image, std::size_t size, const volume_info& info,
                const file_info& file, bool resource, std::string& out) {
    out.clear();
    const std::vector<block_run>& runs = resource ? file.resource_extents : file.data_extents;
    const std::uint64_t length = resource ? file.resource_bytes : file.data_bytes;
    const structure fork = resource ? structure::resource_fork : structure::data_fork;
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(length));
    for (const block_run& run : runs) {
        if (bytes.size() == length)
            break;
        // Every sum in 64 bits, so that no count of a damaged volume wraps.
        const std::uint64_t block_bytes = info.block_bytes;
        const auto past_end = [&] {
            return detail::finish(detail::damaged(fork, volume_check::extent_past_end)
                                      .item(file.id)
                                      .block(run.start)
                                      .found(run.count)
                                      .wanted(info.total_blocks));
        };
        if (run.start < info.first_block_number || block_bytes == 0)
            return past_end();
        const std::uint64_t at = info.first_block_offset +
                                 (std::uint64_t{run.start} - info.first_block_number) * block_bytes;
        const std::uint64_t take =
            std::min<std::uint64_t>(std::uint64_t{run.count} * block_bytes, length - bytes.size());
        if (at > size || take > size - at)
            return past_end();
        bytes.append(reinterpret_cast<const char*>(image) + at, static_cast<std::size_t>(take));
    }
    if (bytes.size() != length)
        return detail::finish(
            detail::damaged(fork, volume_check::fork_too_long).item(file.id).found(length));
    out = std::move(bytes);
    return {};
}

} // namespace hfs
