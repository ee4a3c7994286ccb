// Reading a volume that may be anything.
//
// The reader checks the MDB's geometry, the bitmap against the free count,
// both B-tree files node by node (every link, count and offset, each node
// reached once, the levels' sibling chains, the map), every catalog record
// and each thread against its folder or file, the catalog's counts against
// the MDB, every record of the extents overflow file against the fork it
// continues, and that every block in use belongs to exactly one extent that
// the bitmap marks, and every block that the bitmap marks to an extent.
// An MFS volume goes to its own reader (mfs_reader.cpp).
#include "errors.h"
#include "extents.h"
#include "mfs_volume.h"
#include "volume.h"

namespace hfs {

namespace detail {

error read_whole(const unsigned char* image, std::size_t size, volume& v) {
    v.image = image;
    v.size = size;
    if (error e = check_mdb(v))
        return e;
    if (error e = check_bitmap(v))
        return e;
    if (error e = check_extents_tree(v))
        return e;
    if (error e = check_catalog_tree(v))
        return e;
    if (error e = check_records(v))
        return e;
    if (error e = check_overflow_claims(v))
        return e;
    if (error e = check_blocks(v))
        return e;
    // The B-tree files' and the bad-block file's extents, for callers that
    // place new blocks or grow a tree.
    auto runs = [](const std::vector<extent>& extents) {
        std::vector<block_run> out;
        for (const extent& e : extents)
            out.push_back({e.start, e.count});
        return out;
    };
    v.info.extents_file = runs(v.extents.extents);
    v.info.catalog_file = runs(v.catalog.extents);
    v.info.extents_nodes = v.extents.nodes;
    v.info.free_extents_nodes =
        format::get32(v.image + v.extents.node_offset[0] + format::header::free_nodes);
    return {};
}

} // namespace detail

error read_volume(const unsigned char* image, std::size_t size, volume_info& info) {
    if (detail::is_mfs(image, size)) {
        detail::mfs_volume v;
        if (error e = detail::read_mfs(image, size, v))
            return detail::finish(e);
        info = std::move(v.info);
        return {};
    }
    detail::volume v;
    if (error e = detail::read_whole(image, size, v))
        return detail::finish(e);
    info = std::move(v.info);
    return {};
}

error check_signature(const unsigned char* image, std::size_t size) {
    detail::volume v;
    v.image = image;
    v.size = size;
    return detail::finish(detail::check_signature(v));
}

} // namespace hfs
