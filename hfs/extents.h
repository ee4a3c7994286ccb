// The extents overflow file: where each fork continues past the three
// extents of its catalog record (or, for the B-tree files, of the MDB).
//
// Its B-tree is walked and checked as the catalog's is (every node reached
// once, each level linked, the header's counts, the map) and its records
// kept in key order in volume::overflow. A fork's extents are then the
// first three, followed by its overflow records, each of which must start
// at the fork's block where those before it end; every record must belong
// to a fork that claims it.
#ifndef HFS_EXTENTS_H
#define HFS_EXTENTS_H

#include "volume.h"

#include <cstdint>
#include <vector>

namespace hfs::detail {

// Orders two overflow keys as the format does: file ID, then fork type,
// then the fork's first block. Returns <0, 0 or >0.
int compare_overflow_keys(std::uint32_t file_a, unsigned char fork_a, std::uint32_t block_a,
                          std::uint32_t file_b, unsigned char fork_b, std::uint32_t block_b);

// Lays out tree's nodes from its extents, up to bytes of the file.
void lay_out_nodes(const volume& v, tree_file& tree, std::uint64_t bytes);

// A fork's extents: those of first that are not empty, then those of its
// overflow records, which this marks claimed. A fault names what (a fork,
// or a B-tree file) and item (the file's ID).
error fork_extents(volume& v, std::uint32_t file, unsigned char fork, const extent_record& first,
                   structure what, std::vector<extent>& out);

// After the catalog's records: the bad-block file's extents, which the
// overflow file alone holds, among the blocks in use, and every overflow
// record claimed by a fork.
error check_overflow_claims(volume& v);

} // namespace hfs::detail

#endif
