// HFS and MFS volumes: new 800 KiB and 1440 KiB HFS disks and 400 KiB MFS
// disks that hold documents in one root folder (the disk window on MFS), a
// reader that checks and lists any HFS or MFS volume, and adding documents
// to one.
//
// Names and labels are Mac Roman bytes; utf8_to_mac_roman converts. Dates are
// Mac dates, seconds since 1904-01-01 00:00 local time: the library reads no
// clock. Nothing here throws, prints or exits; every operation that can fail
// returns an error, whose code is fault::none on success.
#ifndef HFS_HFS_H
#define HFS_HFS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hfs {

enum class fault {
    none,
    bad_name,       // a name or label the catalog cannot hold, or text not in Mac Roman
    duplicate_name, // two names that the catalog takes as the same
    no_room,        // the documents do not fit
    not_a_volume,   // not an HFS or MFS volume at all
    damaged,        // a structure that contradicts the format or itself
    unsupported,    // a valid volume that uses what this library does not handle
};

// The index of a document in the caller's list where an error is about none.
constexpr std::size_t no_document = static_cast<std::size_t>(-1);
// A node, record or block number where an error names none.
constexpr std::uint32_t no_number = 0xFFFFFFFFu;

// What is wrong with a name, a label or a document's Finder words.
enum class name_fault {
    none,
    empty,
    too_long,          // length bytes in Mac Roman
    colon,             // the catalog's separator of names
    control_character, // below 0x20, or 0x7F
    dots,              // "." or "..", which Apple's checker calls an illegal name
    not_utf8,
    not_in_mac_roman, // character is the first that Mac Roman lacks
    type_creator,     // a type or creator that is not four bytes
};

// What runs out where documents do not fit, with what the error's found
// and wanted fields hold.
enum class room_fault {
    none,
    blocks,    // found: the bytes the documents take, wanted: the bytes the volume
               // holds of documents; missing, their difference
    catalog,   // found: the catalog nodes they need, wanted: the nodes it has room for;
               // catalog_limit says why it cannot grow
    ids,       // catalog IDs, 32 bits and never reused; found: the documents,
               // wanted: the volume's next ID
    run,       // free runs of blocks for one fork of a document, on a disk with them
               // scattered: found, the blocks it needs; wanted, what the three largest runs hold,
               // since a file's record holds three extents
    macbinary, // a fork longer than MacBinary's 31-bit length holds
    directory, // an MFS directory's sectors: found, the sectors that the documents'
               // entries and the Finder's desktop file's take; wanted, the sectors
               // that the directory has
};

// Why a catalog that is too small for the documents' names cannot grow.
enum class catalog_limit {
    none,
    map,     // its header node's map covers no more nodes
    extents, // its three extents are in use and no free block follows the last
    run,     // no free run of blocks holds the nodes it needs
};

// The volume that documents do not fit on.
enum class volume_kind { none, new_800k, new_1440k, disk, new_400k };

// The structure of a volume that an error is about.
enum class structure {
    none,
    image,            // the image as a whole: its size
    mdb,              // the master directory block
    volume_bitmap,    // the bitmap of allocation blocks against the MDB's free count
    extents_file,     // the extents overflow file's length and extents
    extents_tree,     // its B-tree: header, nodes (node, record) and records
    catalog_file,     // the catalog file's length and extents
    catalog_tree,     // the catalog B-tree's header and its levels
    catalog_node,     // one node of the catalog (node, and record within it)
    catalog_record,   // one leaf record, record counting in catalog order
    thread,           // a thread record against its folder or file
    folder,           // a folder's count of items
    data_fork,        // a file's data fork (item is the file's ID), with its overflow extents
    resource_fork,    // a file's resource fork
    allocation_block, // an allocation block against the extents and the bitmap (block)
    disk_copy,        // a Disk Copy 4.2 image's header around the volume
    macbinary,        // a MacBinary header around the image
    partition_map,    // an Apple partition map (record: the entry, from 1)
    mfs_volume,       // an MFS volume's information: its geometry and counts
    mfs_block_map,    // an MFS volume's block map (block: the allocation block)
    mfs_directory,    // an MFS volume's directory (record: the entry, from 1)
};

// Which of the reader's checks an error of a volume failed; with the
// structure and numbers, it is what the message is made from.
enum class volume_check {
    none,
    image_size,         // found: the image's bytes
    no_signature,       // no HFS or MFS signature
    hfs_plus,           // HFS Plus in a wrapper
    block_size,         // found: the allocation block size
    no_blocks,          // no allocation blocks
    bitmap_overlap,     // found: the bitmap's sector, wanted: the blocks' first sector
    blocks_past_end,    // the allocation blocks run past the image
    label_length,       // found: the label's length byte
    free_count,         // found: the MDB's free blocks, wanted: the bitmap's
    extent_past_end,    // block: the extent's start, found: its count, wanted: the blocks
    in_overflow,        // node: the extents file's own overflow records out of its reach
    file_length,        // found: the file's length, wanted: its extents' bytes
    file_empty,         // a B-tree file shorter than a node
    not_header,         // a header node that is not one
    header_offsets,     // its records at the wrong offsets
    node_size,          // found: the node size
    max_key,            // found: the maximum key length, wanted: the right one
    node_count,         // found: the header's count of nodes, wanted: the file's
    not_map_node,       // node, found: its kind; a node of the map's chain that is not a map node
    map_loops,          // node: reached twice along the map's chain
    map_short,          // found: the nodes the map covers, wanted: the file's
    header_free_in_map, // the header node free in its own map
    free_nodes,         // found: the header's free nodes, wanted: the map's
    no_records,         // node: a node with no records
    too_many_records,   // node, found: its count of records
    first_record,       // node: its first record not at byte 14
    record_offset,      // node, found: a record offset out of range or order
    key_length,         // node, record, found: the key length
    name_length,        // node, record, found: the name length
    link_outside,       // node: the link, wanted: the file's nodes
    tree_loops,         // node: reached twice
    node_free_in_map,   // node: in use and free in the map
    node_kind,          // node, found: its kind, height: its height, wanted: the height it needs
    keys_order,         // node, record: leaf keys out of order
    no_data,            // node, record: no data after the key
    index_order,        // node, record: index keys out of order
    index_record,       // node, record, found: its bytes
    index_above_child,  // node, record: an index key above its child's first key
    empty_catalog,      // a catalog of depth 0
    depth,              // found: the depth, wanted: the deepest accepted
    sibling_link,       // node, height: a wrong forward or backward link
    root_not_alone,     // more than one node at the top level
    leaf_ends,          // the header's first or last leaf
    leaf_records,       // found: the header's count of records, wanted: the leaves'
    record_type,        // record, parent, found: an unknown type
    record_size,        // record, parent, found: its bytes, wanted: its type's
    thread_key_name,    // record, parent: a thread with a name in its key
    thread_name_length, // record, parent, found: a thread's name length
    empty_name,         // record, parent: a file or folder with an empty name
    id_reused,          // record, parent, item: an ID reserved or used twice
    root_key,           // the root folder's key against the volume's name
    fork_too_long,      // item: a fork longer than its extents
    fork_lengths,       // item: lengths that do not match its extents
    overflow_gap,       // item, found: an overflow record's first fork block, wanted: the
                        // fork's blocks before it
    overflow_unclaimed, // item, node, record: an overflow record of no fork
    no_root,            // no root folder
    folder_thread,      // item: a folder thread that matches no folder
    file_thread,        // item: a file thread that matches no file
    no_folder_thread,   // item: a folder with no thread
    no_file_thread,     // item: a file whose flag says it has a thread, with none
    valence,            // item, found: the folder's count, wanted: the items in it
    orphans,            // parent, found: records in a folder that does not exist
    root_counts,        // the MDB's counts of the root's items
    volume_counts,      // the MDB's counts of files and folders
    next_id,            // found: the next ID, already in use
    claimed_twice,      // block: in two extents
    used_but_free,      // block: in an extent and free in the bitmap
    marked_unowned,     // block: marked in the bitmap and in no extent
    locked,             // a locked volume
    block_bytes,        // allocation blocks other than 512 bytes
    // The forms a volume comes in (find_volume).
    disk_copy_size,  // found: the file's bytes, wanted: what its Disk Copy header gives
    disk_copy_data,  // found: a data size that is not whole sectors
    data_checksum,   // found: the stored data checksum, wanted: the data's
    tag_checksum,    // found: the stored tag checksum, wanted: the tags'
    macbinary_short, // found: the bytes after the header, wanted: the data fork's length
    map_entry,       // record: an entry that is not one
    map_count, // found: the map's count of entries, wanted: the image's blocks after the first
    partition_past_end, // record: the entry, found: its end block, wanted: the image's blocks
    partitions_overlap, // record: the entry, found: the earlier entry it overlaps
    no_hfs_partition,   // a map with no Apple_HFS or Apple_MFS partition
    no_partition_map,   // a partition asked for in an image without a map
    no_such_partition,  // found: the partition asked for, wanted: the map's volumes
    // MFS volumes (structure mfs_volume, mfs_block_map, mfs_directory, a
    // fork by its file number in item, or allocation_block).
    mfs_block_size,         // found: the allocation block size, not a multiple of 512
    mfs_no_blocks,          // no allocation blocks
    mfs_over_map,           // found: the first sector of the directory or the blocks, wanted:
                            // the first sector after the block map
    mfs_directory_past_end, // found: the sector after the directory, wanted: the image's
    mfs_blocks_past_end,    // found: the sector after the blocks, wanted: the image's
    mfs_directory_overlap,  // the directory's sectors among the allocation blocks'
    mfs_label_length,       // found: the label's length byte
    mfs_map_entry,          // block, found: a map entry that is no block
    mfs_free_count,         // found: the free count, wanted: the map's free entries
    mfs_entry_flags,        // record, found: an entry's flags without its in-use bit
    mfs_entry_crosses,      // record, found: the sector that an entry runs past
    mfs_name_length,        // record: an entry with an empty name
    mfs_file_count,         // found: the count of files, wanted: the directory's entries
    mfs_file_number,        // record, item: a file number 0 or used twice
    mfs_next_number,        // found: the next file number, wanted: the highest in use
    mfs_duplicate_name,     // record: an entry, found: the earlier entry of the same name
    mfs_fork_start,         // item, block: a fork's first block outside the map, or none
                            // for a fork with a length
    mfs_chain_loops,        // item, block: a fork's chain that reaches a block twice
    mfs_chain_free,         // item, block: a fork's chain that runs into a free block
    mfs_block_shared,       // block, item: a block in two forks; found: the other file
    mfs_physical_length,    // item, found: a fork's physical length, wanted: its chain's bytes
    mfs_logical_length,     // item, found: a fork's logical length, wanted: its physical
    mfs_block_unowned,      // block: in use in the map and in no fork
};

// An operation's result. code says what kind of fault; the other fields say
// what it is about, for a caller to act on or show in its own words; message
// is made from them by describe, in the library's words.
struct error {
    fault code = fault::none;
    // The caller's document that the fault is about: a bad or duplicate name
    // (the later of two), the first that does not fit after those before
    // it, a type or creator that is not four bytes.
    std::size_t document = no_document;
    std::size_t other = no_document; // duplicate_name: the earlier document of the two
    bool label = false;              // bad_name: about the volume's label
    hfs::name_fault name_fault = hfs::name_fault::none;
    std::size_t length = 0; // too_long: the name's bytes in Mac Roman
    std::string character;  // not_in_mac_roman: the character, as UTF-8
    room_fault room = room_fault::none;
    volume_kind volume = volume_kind::none; // no_room: where the documents do not fit
    std::uint64_t missing = 0;              // no_room of blocks: bytes more than there is room for
    std::uint64_t kept = 0; // no_room of blocks: free bytes kept for the Finder's desktop file
    std::uint64_t last_block = 0; // no_room of blocks on a disk: the free bytes of its last
                                  // allocation block, where no file goes
    hfs::catalog_limit catalog_limit = hfs::catalog_limit::none; // no_room of the catalog
    hfs::structure structure = hfs::structure::none;
    volume_check check = volume_check::none;
    std::uint32_t node = no_number;   // the catalog node
    std::uint32_t record = no_number; // the record, within the node or in catalog order
    std::uint32_t block = no_number;  // the allocation block
    std::uint32_t item = 0;           // a file's or folder's catalog ID
    std::uint32_t parent = 0;         // the parent ID in a record's key
    std::uint32_t height = 0;         // a node's height
    std::uint64_t found = 0;  // the number found, where it is one (see volume_check and room)
    std::uint64_t wanted = 0; // what it should be, or the bound it breaks
    std::string message;      // describe(*this), filled by every operation that fails
    explicit operator bool() const { return code != fault::none; }
};

// The message of an error, made from its fields.
std::string describe(const error& e);

// The sizes of new disks: 800 KiB and 1440 KiB are HFS, 400 KiB is MFS, as
// the Macintosh 128K and 512K read it.
enum class disk_size { k800, k1440, k400 };

// The image's size in bytes: 819200, 1474560 or 409600.
std::size_t image_bytes(disk_size size);

// A document, or any file: its name in Mac Roman, its data fork, its Finder
// type and creator (four bytes each), and what a MacBinary file brings
// beside them: a resource fork, the Finder flags and the dates. A date of 0
// takes the operation's date.
struct document {
    std::string name;
    std::string data;
    std::string type = "PNTG";
    std::string creator = "MPNT";
    std::string resource{};
    std::uint16_t finder_flags = 0;
    std::uint32_t created = 0;
    std::uint32_t modified = 0;
};

// What the room calculation needs of a document: its name and the bytes
// of its data fork and of its resource fork, each of which takes blocks
// of its own.
struct document_size {
    std::string name;
    std::uint64_t bytes = 0;
    std::uint64_t resource_bytes = 0;
};

// Whether documents fit on a new disk of the size and label, with the room
// that the Finder needs for its desktop file left over (on a 400 KiB disk,
// its blocks and its directory entry): make_volume accepts
// exactly what this accepts. fault::no_room says what runs out for them
// all (room, with missing for blocks) and, in document, the first that does
// not fit after those before it; the label and names are checked as
// make_volume checks them.
error check_room(disk_size size, std::string_view label,
                 const std::vector<document_size>& documents);

// Makes a new volume labelled label holding the documents in the root
// folder, in the given order: each one's forks, type, creator and Finder
// flags, and its dates, where a date of 0 and the volume's dates take
// date. The same inputs give the same bytes. On failure image is left
// empty.
//
// A 400 KiB disk is MFS, laid out as Apple's own 400 KiB disks are: the
// directory in sectors 4 to 15, 391 allocation blocks of 1024 bytes from
// sector 16, the copy of the volume information as at initialisation in
// sector 798. Each document's entry is in use, in the disk window, with its
// type, creator, Finder flags, both forks and its dates (0 takes date); file
// numbers count from 1 in the documents' order, and the entries follow
// each other in that order, a sector at a time.
error make_volume(disk_size size, std::string_view label, const std::vector<document>& documents,
                  std::uint32_t date, std::vector<unsigned char>& image);

// A run of allocation blocks: the first, and how many.
struct block_run {
    std::uint32_t start = 0;
    std::uint32_t count = 0;
};

struct file_info {
    std::string name;
    std::uint32_t parent = 0; // the ID of the folder that holds it
    std::string type;         // four bytes
    std::string creator;      // four bytes
    std::uint32_t id = 0;
    std::uint32_t data_bytes = 0; // logical lengths
    std::uint32_t resource_bytes = 0;
    std::uint32_t created = 0;
    std::uint32_t modified = 0;
    std::uint16_t finder_flags =
        0;                   // 0x4000 invisible, 0x8000 alias, 0x0100 placed by the Finder...
    unsigned char flags = 0; // the record's: 0x01 locked, 0x02 a file thread exists
    std::uint32_t data_physical = 0;     // physical lengths: at least the logical, at most the
    std::uint32_t resource_physical = 0; // extents' bytes
    // Every extent of each fork, in the fork's order, those that the
    // extents overflow file holds included; they may hold more blocks than
    // the physical length.
    std::vector<block_run> data_extents{};
    std::vector<block_run> resource_extents{};
};

struct folder_info {
    std::string name;
    std::uint32_t id = 0;
    std::uint16_t valence = 0;      // files and folders directly inside
    std::uint32_t parent = 0;       // the ID of the folder that holds it
    std::uint16_t finder_flags = 0; // 0x4000 invisible...
};

// The root folder's ID, the parent of the files and folders in it.
constexpr std::uint32_t root_folder_id = 2;

// The two file systems of Mac disks: HFS, and MFS, the flat one of the
// first Macs.
enum class volume_format { hfs, mfs };

// A volume as the reader found it: the root folder's contents in catalog
// order, the whole volume's files and folders, and its counts.
struct volume_info {
    volume_format format = volume_format::hfs;
    std::string label;
    std::uint32_t created = 0;
    std::uint32_t modified = 0;
    std::uint32_t block_bytes = 0;
    std::uint32_t total_blocks = 0;
    std::uint64_t free_bytes = 0;
    std::uint32_t next_id = 0;
    std::uint32_t catalog_nodes = 0;      // nodes of the catalog file
    std::uint32_t free_catalog_nodes = 0; // of them unused
    std::uint32_t catalog_depth = 0;      // levels of its B-tree
    std::uint32_t file_count = 0;         // files on the whole volume
    std::uint32_t folder_count = 0;       // folders, the root not counted
    std::vector<file_info> files;         // in the root folder
    std::vector<folder_info> folders;     // in the root folder
    std::vector<file_info> all_files;     // on the whole volume, in catalog order
    std::vector<folder_info> all_folders; // the same, the root not counted
    // Every extent of the two B-tree files, those in the overflow file
    // included, and of the bad-block file, in order.
    std::vector<block_run> extents_file;
    std::vector<block_run> catalog_file;
    std::vector<block_run> bad_blocks;
    std::uint32_t extents_nodes = 0;      // nodes of the extents overflow file
    std::uint32_t free_extents_nodes = 0; // of them unused
    // Where allocation blocks lie in the image: block first_block_number
    // (0 on HFS, 2 on MFS) starts at byte first_block_offset, and each
    // block after it block_bytes further on.
    std::uint64_t first_block_offset = 0;
    std::uint32_t first_block_number = 0;
};

// Reads and checks a volume image, which may be anything: every offset,
// count and link is checked, and the first fault found is returned with a
// message that names it. Any volume the format allows is read: of any size
// and allocation block size, with B-trees of any depth, map nodes, and forks
// continued in the extents overflow file. It touches only the MDB, the
// bitmap and the B-trees' nodes. A volume with a record this library does
// not know and HFS Plus are refused as unsupported.
//
// An MFS volume (signature 0xD2D7) is read the same way: its volume
// information, its block map, every directory entry and every fork's chain
// are checked. all_files holds its files in directory order, files those
// in the disk window; all_folders the Finder's folders, which only the
// Finder's desktop file records, as FOBJ resources: a folder's id is
// 0x10000 + the resource's ID (unsigned), and a file's or folder's parent is
// its folder's id or root_folder_id for the disk window (or for a folder
// that the desktop file does not hold). A damaged or missing desktop file
// means no folders, never a refusal. Each fork's extents are its chain as
// runs of consecutive block numbers, first_block_number is 2, next_id the
// next file number, and the catalog's counts are 0.
error read_volume(const unsigned char* image, std::size_t size, volume_info& info);

// A fork of a file that read_volume listed in info, from the same image:
// its logical length of bytes, read along its runs of blocks (block
// info.first_block_number at byte info.first_block_offset, the next
// info.block_bytes further), for HFS and MFS alike. Runs that hold fewer
// bytes than the length, or lie outside the image, are refused as damaged
// (structure data_fork or resource_fork, item the file's ID), and nothing
// is read out of the image's bounds. On failure out is left empty.
error read_fork(const unsigned char* image, std::size_t size, const volume_info& info,
                const file_info& file, bool resource, std::string& out);

// Whether the bytes begin as an HFS volume, by the first of read_volume's
// checks and nothing more: a whole number of sectors holding at least the
// MDB, with the HFS or MFS signature in it. fault::not_a_volume where they
// do not (structure image or mdb), fault::unsupported for HFS Plus in an HFS
// wrapper.
error check_signature(const unsigned char* image, std::size_t size);

// Adds documents to the root folder of a volume that read_volume accepts
// (on MFS, the disk window; see below), with their forks, type, creator,
// Finder flags and dates as make_volume writes them, each fork in at most
// three runs of free blocks. Every existing catalog record stays byte for
// byte as it was, except the root folder's valence and modification date;
// the catalog's
// nodes are laid out anew, and each document goes to the first free run of
// blocks that holds it. The alternate MDB is left as it was, as the
// system does. On failure image is unchanged; fault::no_room names the
// first document that does not fit after those before it, as check_room
// does.
//
// The volume's size bytes are changed in place: on failure not one byte
// changes, and on success only the MDB, the bitmap, the catalog's nodes and
// the new documents' blocks are written, so a mapped file costs only those
// pages.
error add_documents(unsigned char* volume, std::size_t size, const std::vector<document>& documents,
                    std::uint32_t date);
// On an MFS volume every other directory entry and every other file's
// blocks stay byte for byte: each new entry goes to the first directory
// sector with room, each fork to the lowest free blocks, and the volume
// information's counts, next file number, free count and date of the last
// change are brought up to date; the copy of the volume information near
// its end is left as it is. Names are compared with every file's, as the
// directory is flat.
//
// The same on a volume held in a vector.
error add_documents(std::vector<unsigned char>& image, const std::vector<document>& documents,
                    std::uint32_t date);

// Forms. A volume comes in a file as it is (raw), in a Disk Copy 4.2
// image, as a partition of a device with an Apple partition map, and any
// of these may be wrapped in MacBinary (II or III). find_volume finds the
// volume's bytes in a file's and says how they lie; after the volume's
// bytes change in place, finish_form puts the container right again.

// What lies around the volume, under a MacBinary header or not.
enum class container { raw, disk_copy, partition };

// An entry of an Apple partition map, in blocks of 512 bytes.
struct partition_entry {
    std::uint32_t start = 0;
    std::uint32_t blocks = 0;
    std::string name; // Mac Roman, as the map holds it
    std::string type; // Apple_HFS, Apple_partition_map, Apple_Free...
};

struct volume_form {
    bool macbinary = false; // in a MacBinary file's data fork
    hfs::container container = container::raw;
    std::size_t offset = 0;                  // the volume's first byte in the file
    std::size_t size = 0;                    // the volume's bytes
    std::size_t inner = 0;                   // where the Disk Copy image or the map starts
    std::vector<partition_entry> partitions; // the map's entries, in its order
    std::size_t entry = 0;                   // the volume's entry, from 1 among them all
    std::size_t hfs_partition = 0;           // its number from 1 as --partition counts
    std::size_t hfs_partitions = 0;          // the map's volumes: Apple_HFS and Apple_MFS
};

// Finds the volume in a file of size bytes, which may be anything: every
// header, length, checksum and map entry is checked, and a container that
// contradicts itself is refused as damaged, naming it. partition chooses
// the Nth volume of a map: its Apple_HFS partitions are counted from 1 in
// the map's order, as hfsutils counts them, and its Apple_MFS partitions
// after them, so that a map of HFS partitions alone numbers them as
// hfsutils does and an MFS partition never moves an HFS one's number; 0
// takes the first, and in an image without a map, the volume. A
// Disk Copy image's checksums are both verified, so that reads its data
// and tags whole; the rest touches only headers and the map.
error find_volume(const unsigned char* file, std::size_t size, std::size_t partition,
                  volume_form& form);

// Puts the container right after the volume's bytes changed: a Disk Copy
// image's data checksum (its tags are kept). A MacBinary header and a
// partition map say nothing that a change of the volume alters, since its
// size stays; they stay byte for byte.
void finish_form(unsigned char* file, std::size_t size, const volume_form& form);

// Wraps a new volume of the size in a Disk Copy 4.2 image named name (Mac
// Roman, at most 63 bytes), with its encoding and format byte as Disk Copy
// writes them; an 800 KiB or 400 KiB disk has a sector's 12 bytes of tags,
// zero.
void wrap_disk_copy(disk_size size, std::string_view name, std::vector<unsigned char>& image);

// The Disk Copy 4.2 checksum of count bytes (even).
std::uint32_t disk_copy_checksum(const unsigned char* bytes, std::size_t count);

// Names. The catalog compares names by weight: ASCII letters and the Mac
// Roman letter pairs regardless of case, space equal to no-break space,
// accented letters after their base letter. Returns <0, 0 or >0.
int compare_names(std::string_view a, std::string_view b);

// A file or folder name: 1 to 31 bytes, no colon, no control character.
error check_name(std::string_view mac_roman);
// A volume label: 1 to 27 bytes, no colon, no control character.
error check_label(std::string_view mac_roman);

// Converts UTF-8 to Mac Roman, composing first: a letter followed by a
// combining accent becomes the accented letter where Mac Roman has it.
// Refuses malformed UTF-8 and characters that Mac Roman lacks.
error utf8_to_mac_roman(std::string_view utf8, std::string& mac_roman);
// Converts Mac Roman to UTF-8 (precomposed).
std::string mac_roman_to_utf8(std::string_view mac_roman);

// MacBinary. write_macbinary wraps a file in MacBinary II: a 128-byte
// header with the name (Mac Roman, 1 to 63 bytes, no colon: any name a
// volume's file has, control characters included), the type and
// creator, the Finder flags (high byte at 73, low byte at 101), the forks'
// lengths, the file's dates (a date of 0 takes date), versions 129 and 129
// and the CRC of the header, then the data fork and the resource fork, each
// padded with zeros to a multiple of 128 bytes. On failure out is left
// empty.
error write_macbinary(const document& file, std::uint32_t date, std::string& out);
// Whether bytes are a MacBinary I, II or III file whose forks are there
// whole; if so, fills file with its name, type, creator, both forks, Finder
// flags (the low byte from MacBinary II on) and dates.
bool read_macbinary(std::string_view bytes, document& file);
// CRC-16/XMODEM (polynomial 0x1021, starting at 0), as MacBinary II uses it.
std::uint16_t crc16_xmodem(const unsigned char* bytes, std::size_t count);

} // namespace hfs

#endif
