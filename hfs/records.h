// The catalog's leaf records, each written and read in one place: the key,
// the folder record, the file record with its forks' extents, and the thread
// records. The writer builds records from these fields and the reader takes
// its fields from the same definitions.
#ifndef HFS_RECORDS_H
#define HFS_RECORDS_H

#include "hfs.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace hfs::detail {

// A leaf record's bytes: the key, its pad byte, then the data record.
using record_bytes = std::string;

// A run of allocation blocks; an extent record holds three.
struct extent {
    std::uint32_t start = 0;
    std::uint32_t count = 0;
};
using extent_record = std::array<extent, 3>;

void pack_extents(unsigned char* p, const extent_record& extents);
extent_record unpack_extents(const unsigned char* p);

// A leaf key: parent and name. Written with the length counted with the pad
// byte, so always odd, as hfsutils writes it; the data record starts at the
// next even offset.
struct catalog_key {
    std::uint32_t parent = 0;
    std::string name;
};

// Reads the key of a record of len bytes: its parent and name, and where
// its data record starts. A key that does not fit is damaged, with the
// error's check and found saying how; the caller names the node and record.
error unpack_key(const unsigned char* p, std::size_t len, catalog_key& key, std::size_t& data);

struct folder_fields {
    std::uint16_t valence = 0; // files and folders directly inside
    std::uint32_t id = 0;
    std::uint32_t created = 0;
    std::uint32_t modified = 0;
};

struct fork_fields {
    std::uint16_t start = 0; // first block, 0 where empty
    std::uint32_t logical = 0;
    std::uint32_t physical = 0;
    extent_record extents{};
};

struct file_fields {
    unsigned char flags = 0;                 // format::file::thread_flag where a file thread exists
    std::string type = std::string(4, '\0'); // four bytes
    std::string creator = std::string(4, '\0'); // four bytes
    std::uint16_t finder_flags = 0;
    std::uint32_t id = 0;
    fork_fields data;
    fork_fields resource;
    std::uint32_t created = 0;
    std::uint32_t modified = 0;
};

// A folder thread or a file thread: the item's parent and name, keyed by
// the item's own ID.
struct thread_fields {
    unsigned char type = 0; // format::record::folder_thread or file_thread
    std::uint32_t parent = 0;
    std::string name;
};

// Leaf records from their fields; every byte they do not name is zero.
record_bytes pack_folder(const catalog_key& key, const folder_fields& folder);
record_bytes pack_file(const catalog_key& key, const file_fields& file);
record_bytes pack_thread(std::uint32_t id, const thread_fields& thread);

// The fields of data records of the right size (format::record::*_bytes).
folder_fields unpack_folder(const unsigned char* data);
file_fields unpack_file(const unsigned char* data);
thread_fields unpack_thread(const unsigned char* data);

// Brings a folder's data record up to date, leaving every other byte as it
// is.
void update_folder(unsigned char* data, std::uint16_t valence, std::uint32_t modified);

// The records that the writers make.
record_bytes folder_record(std::uint32_t parent, std::string_view name, std::uint32_t id,
                           std::uint16_t valence, std::uint32_t date);
record_bytes folder_thread_record(std::uint32_t id, std::uint32_t parent, std::string_view name);
// A file in the root folder whose data fork is one extent from first_block.
record_bytes file_record(std::string_view name, std::uint32_t id, std::string_view type,
                         std::string_view creator, std::uint16_t first_block, std::uint32_t bytes,
                         std::uint32_t date);

// A file in the root folder for a document: its type, creator, Finder
// flags and dates (a date of 0 takes date), and its two forks in these
// extents of blocks of block_size bytes.
record_bytes document_record(const document& d, std::uint32_t id, const extent_record& data,
                             const extent_record& resource, std::uint32_t block_size,
                             std::uint32_t date);

// Sets a file record's data fork to these extents, physical bytes long.
void set_data_extents(record_bytes& record, const extent_record& extents, std::uint32_t physical);

// The bytes a leaf record takes for a name of this many bytes.
std::size_t file_record_size(std::size_t name_bytes);
std::size_t folder_record_size(std::size_t name_bytes);
std::size_t thread_record_size();

// Orders two keys: parent ID, then name by the catalog's weights.
int compare_keys(std::uint32_t parent_a, std::string_view name_a, std::uint32_t parent_b,
                 std::string_view name_b);
// The parent and the name of a well-formed record's key.
std::uint32_t record_parent(const record_bytes& record);
std::string_view record_name(const record_bytes& record);

} // namespace hfs::detail

#endif
