// The library's messages, every one made here from an error's fields.
#include "format.h"
#include "hfs.h"

#include <cstdio>

namespace hfs {
namespace {

// Turns an error value into one English sentence. describe picks the path by the fault code: a bad
// name, a duplicate name and a lack of room have a function of their own, while the codes about a
// volume run through five functions in turn until one returns text. An empty string is the signal
// "not mine" between them, so a case that has something to say must not return one. Small helpers
// word the numbers, names and structures. Fields such as found, wanted, item and record change
// their meaning with the fault or the check, so a case must agree with the code that fills the
// error.
std::string num(std::uint64_t n) {
    return std::to_string(n);
}

// Rounds up, so a part of a KiB counts as a whole one: 1 byte gives 1 KiB, 1024 give 1, and 1025
// give 2. Where a disk holds a whole number of KiB, documents one byte too large therefore still
// show a larger figure than the disk's.
std::string kib(std::uint64_t bytes) {
    return num((bytes + 1023) / 1024) + " KiB";
}

// The first character of UTF-8 text as U+XXXX.
std::string code_point(const std::string& utf8) {
    // The bytes are read as unsigned, since a plain char may be signed and a lead byte such as
    // 0xE2 would then compare as less than 0x80.
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    // Stays 0, and prints as U+0000, when a lead byte asks for three or four bytes and the text
    // has at least two but fewer than it asks for.
    std::uint32_t c = 0;
    if (utf8.empty())
        return "U+0000";
    // The lead byte tells the length of the character, and each branch checks the size before it
    // reads that far. A lone byte is shown as its own value. Two bytes C3 A9 give 3 << 6 | 0x29,
    // which is U+00E9; three bytes E2 82 AC give 2 << 12 | 2 << 6 | 0x2C, which is U+20AC.
    if (p[0] < 0x80 || utf8.size() < 2)
        c = p[0];
    else if (p[0] < 0xE0)
        c = (p[0] & 0x1Fu) << 6 | (p[1] & 0x3Fu);
    else if (p[0] < 0xF0 && utf8.size() >= 3)
        c = (p[0] & 0x0Fu) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);
    else if (utf8.size() >= 4)
        c = (p[0] & 0x07u) << 18 | (p[1] & 0x3Fu) << 12 | (p[2] & 0x3Fu) << 6 | (p[3] & 0x3Fu);
    // Four bytes of UTF-8 carry at most 21 bits here, so the text is at most "U+", six digits and
    // the closing zero, well within 16. %04X pads short values to the usual four digits.
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
    return text;
}

// Words a name fault without saying which document it is in; bad_name puts that in front. The same
// sentences serve a volume's label and a file's name, chosen by e.label.
std::string name_message(const error& e) {
    const std::string what = e.label ? "the label" : "the name";
    // A limit given in the error wins over the defaults: write_macbinary sets wanted to the
    // header's own limit, which is not the catalog's. With wanted at 0 the limit is the one for
    // labels or for names, by e.label.
    const std::size_t most = e.wanted != 0 ? static_cast<std::size_t>(e.wanted)
                             : e.label     ? format::mdb::max_label_bytes
                                           : format::max_name_bytes;
    switch (e.name_fault) {
    case name_fault::empty:
        return what + " is empty";
    case name_fault::too_long:
        return what + " is " + num(e.length) + " bytes in Mac Roman, and at most " + num(most) +
               " fit";
    case name_fault::colon:
        return what + " holds a colon, which separates names";
    case name_fault::control_character:
        return what + " holds a control character";
    case name_fault::dots:
        return what + " is \".\" or \"..\", which a Mac's disk checker refuses";
    // This sentence and the next leave out what: they are about the text as a whole or one
    // character of it, whether it was meant as a label or a name.
    case name_fault::not_utf8:
        return "the text is not valid UTF-8";
    case name_fault::not_in_mac_roman:
        return "Mac Roman has no character " + code_point(e.character);
    // bad_name answers type_creator before it calls this function, so that case yields no text
    // here. With no default in this switch, a compiler can warn when name_fault gains a value that
    // has no case.
    case name_fault::type_creator:
    case name_fault::none:
        break;
    }
    return "";
}

std::string bad_name(const error& e) {
    // Tested first because this fault is not about a name: its sentence takes no "document N: " in
    // front, and only changes its wording when a document is known.
    if (e.name_fault == name_fault::type_creator)
        return e.document != no_document ? "a document's type and creator must be four bytes each"
                                         : "the type and the creator are four bytes each";
    // e.document counts from 0 and people count from 1, so index 0 reads "document 1: ".
    // no_document must be tested before the addition, as it marks that there is no index at all.
    const std::string lead =
        e.document != no_document ? "document " + num(e.document + 1) + ": " : "";
    return lead + name_message(e);
}

// Two kinds of clash, told apart by e.other: another document of the same set, or an item already
// on the disk. With other 0 and document 2 the text starts "documents 1 and 3". The names need not
// be equal byte for byte, only equal to the catalog.
std::string duplicate(const error& e) {
    if (e.other != no_document)
        return "documents " + num(e.other + 1) + " and " + num(e.document + 1) +
               " have names that the catalog takes as one";
    return "document " + num(e.document + 1) +
           ": the disk already holds an item whose name the catalog takes as the same";
}

// Gives a phrase with its article, made to stand in the middle of a sentence; no_room also adds
// "'s directory" to it. A kind without a size of its own reads "the disk".
std::string volume_name(volume_kind v) {
    switch (v) {
    case volume_kind::new_800k:
        return "an 800 KiB disk";
    case volume_kind::new_1440k:
        return "a 1440 KiB disk";
    case volume_kind::new_400k:
        return "a 400 KiB disk";
    case volume_kind::disk:
    case volume_kind::none:
        break;
    }
    return "the disk";
}

// Why a catalog cannot grow, after the count of its nodes.
std::string catalog_limit(hfs::catalog_limit limit) {
    // The enum is written as hfs::catalog_limit because this function has the same name and hides
    // it inside the unnamed namespace.
    switch (limit) {
    case hfs::catalog_limit::map:
        // The map has one bit for each node, so its bytes times 8 are the nodes it covers: 256
        // bytes would cover 2048.
        return ", which cannot grow past the " + num(std::uint64_t{format::header::map_bytes} * 8) +
               " nodes its header's map covers";
    case hfs::catalog_limit::extents:
        return ", which cannot grow: its three extents are in use and no free block follows the "
               "last";
    case hfs::catalog_limit::run:
        return ", which cannot grow: no free run of blocks holds the nodes it needs";
    // No limit was recorded, so the sentence in no_room ends after the node counts.
    case hfs::catalog_limit::none:
        break;
    }
    return "";
}

// In these messages found is what the documents need and wanted is what there is, the reverse of
// what the names suggest. The ids case differs: there wanted is the next ID.
std::string no_room(const error& e) {
    const std::string where = volume_name(e.volume);
    switch (e.room) {
    case room_fault::blocks:
        return "the documents take " + kib(e.found) + " and " + where + " holds " + kib(e.wanted) +
               " of documents";
    case room_fault::catalog:
        return "the names of the documents need " + num(e.found) + " catalog nodes, and " + where +
               " has room for " + num(e.wanted) + " in its catalog" +
               catalog_limit(e.catalog_limit);
    case room_fault::ids:
        return "the disk's catalog IDs run out: its next ID is " + num(e.wanted) +
               ", and the documents need " + num(e.found);
    case room_fault::run:
        // Free space in total can be enough and this still applies. With free runs of 4, 3, 2 and
        // 2 blocks, 11 are free but the three largest hold 9, so a need of 10 is refused.
        return "document " + num(e.document + 1) + " needs " + num(e.found) +
               " free blocks, and the disk's three largest free runs hold " + num(e.wanted) +
               " (each fork of a document takes at most three runs)";
    // write_macbinary reports this with no document and no volume, so the sentence uses no numbers
    // and neither e.document nor where.
    case room_fault::macbinary:
        return "a fork is longer than MacBinary holds";
    case room_fault::directory:
        return "the directory entries of the documents and of the Finder's desktop file take " +
               num(e.found) + " sectors, and " + where + "'s directory has " + num(e.wanted);
    case room_fault::none:
        break;
    }
    return "";
}

// The structure that a message starts with.
std::string subject(const error& e) {
    // Callers put "'s length" or " is empty" straight after this text, so a check worded through
    // subject needs its structure set; with another structure the sentence would start in the
    // middle. For forks, item must hold the file's number.
    switch (e.structure) {
    case structure::extents_file:
        return "the extents file";
    case structure::catalog_file:
        return "the catalog file";
    case structure::extents_tree:
        return "the extents B-tree";
    case structure::catalog_tree:
        return "the catalog B-tree";
    case structure::data_fork:
        return "the data fork of file " + num(e.item);
    case structure::resource_fork:
        return "the resource fork of file " + num(e.item);
    default:
        return "";
    }
}

// The tree an error of a B-tree is about, by its structure.
std::string tree_word(const error& e) {
    // The tree and the file that holds it share a word. Anything that is not one of the two
    // extents structures reads as "catalog", also when no structure is set.
    return e.structure == structure::extents_tree || e.structure == structure::extents_file
               ? "extents"
               : "catalog";
}
std::string the_node(const error& e) {
    return tree_word(e) + " node " + num(e.node);
}
// Node and record numbers are printed as stored, without the 1 that is added to document indexes.
std::string node_record(const error& e) {
    return the_node(e) + " record " + num(e.record);
}
// Always speaks of the catalog, whatever e.structure says, and names the parent folder's ID
// because a catalog key begins with it. Use node_record for records that may be in the extents
// tree.
std::string catalog_record(const error& e) {
    return "catalog record " + num(e.record) + " (parent " + num(e.parent) + ")";
}

// The volume's messages: its image, the MDB and bitmap, the B-tree files.
std::string volume_message(const error& e) {
    // Built before the switch for every check, even those that do not use it. With no structure
    // set it is only a fragment, which does no harm as long as the chosen case leaves it out.
    const std::string header = subject(e) + "'s header node";
    switch (e.check) {
    case volume_check::image_size:
        return "an image of " + num(e.found) + " bytes is not a volume of 512-byte sectors";
    case volume_check::no_signature:
        return "no HFS or MFS signature at byte 1024";
    case volume_check::hfs_plus:
        return "the volume is HFS Plus inside an HFS wrapper";
    case volume_check::block_size:
        return "the allocation block size " + num(e.found) + " is not a multiple of 512";
    case volume_check::no_blocks:
        return "the volume has no allocation blocks";
    case volume_check::bitmap_overlap:
        return "the bitmap (sector " + num(e.found) + ") and the allocation blocks (sector " +
               num(e.wanted) + ") overlap";
    case volume_check::blocks_past_end:
        return "the allocation blocks run past the end of the image";
    case volume_check::label_length:
        return "the volume name is " + num(e.found) + " bytes long";
    // In the checks that compare two counts, found is the number the volume or header records and
    // wanted the number counted from the data itself.
    case volume_check::free_count:
        return "the volume counts " + num(e.found) + " free blocks, and its bitmap " +
               num(e.wanted);
    // Shown as start+length of total: block 90, found 20 and wanted 100 read "90+20 of 100", an
    // extent that would end at 110.
    case volume_check::extent_past_end:
        return subject(e) + " has an extent past the last allocation block (" + num(e.block) + "+" +
               num(e.found) + " of " + num(e.wanted) + ")";
    // The overflow file is the extents file itself, so a record there about its own extents could
    // be needed to reach the very node that holds it.
    case volume_check::in_overflow:
        return "the extents file's own extents in the overflow file are out of its reach (node " +
               num(e.node) + ")";
    case volume_check::file_length:
        return subject(e) + "'s length " + num(e.found) + " differs from its extents' " +
               num(e.wanted) + " bytes";
    case volume_check::file_empty:
        return subject(e) + " is empty";
    case volume_check::not_header:
        return header + " is not a header node";
    case volume_check::header_offsets:
        return header + " has its records at the wrong offsets";
    case volume_check::node_size:
        return header + " gives a node size of " + num(e.found);
    case volume_check::max_key:
        return header + " gives a maximum key length of " + num(e.found) + ", not " + num(e.wanted);
    case volume_check::node_count:
        return header + " counts " + num(e.found) + " nodes in a file of " + num(e.wanted);
    // found is the node's kind here, not a count, and node is where the map's chain led.
    case volume_check::not_map_node:
        return subject(e) + "'s map continues in node " + num(e.node) + ", of kind " +
               num(e.found) + ", not a map node";
    case volume_check::map_loops:
        return subject(e) + "'s map reaches node " + num(e.node) + " twice: its chain loops";
    case volume_check::map_short:
        return subject(e) + "'s map covers " + num(e.found) + " nodes of " + num(e.wanted);
    case volume_check::header_free_in_map:
        return header + " is free in its own map";
    case volume_check::free_nodes:
        return header + " counts " + num(e.found) + " free nodes, and the map " + num(e.wanted);
    case volume_check::locked:
        return "the volume is locked";
    case volume_check::block_bytes:
        return "the volume's allocation blocks are not 512 bytes";
    // Not a check of this group. The empty string sends describe on to the next function.
    default:
        return "";
    }
}

// The catalog's messages: its nodes and its tree.
std::string catalog_message(const error& e) {
    switch (e.check) {
    case volume_check::no_records:
        return the_node(e) + " holds no records";
    case volume_check::too_many_records:
        return the_node(e) + " counts " + num(e.found) + " records, more than fit in a node";
    // 14 bytes is the size of the descriptor that starts an HFS B-tree node, so the first record
    // begins right after it.
    case volume_check::first_record:
        return the_node(e) + ": its first record is not at byte 14";
    case volume_check::record_offset:
        return the_node(e) + ": record offset " + num(e.found) + " is out of range or order";
    case volume_check::key_length:
        return node_record(e) + " has a key length of " + num(e.found);
    case volume_check::name_length:
        return node_record(e) + " has a name length of " + num(e.found);
    // The article depends on the tree: "a" takes "n " before "extents" and a plain space before
    // "catalog", giving "an extents link" or "a catalog link".
    case volume_check::link_outside:
        return "a" + std::string(tree_word(e) == "extents" ? "n " : " ") + tree_word(e) +
               " link points to node " + num(e.node) + ", outside the file's " + num(e.wanted) +
               " nodes";
    case volume_check::tree_loops:
        return the_node(e) + " is reached twice: the tree loops";
    case volume_check::node_free_in_map:
        return the_node(e) + " is in use but free in the map";
    // wanted is the height that belongs at this place in the tree, and the kind follows from it:
    // height 1 is a leaf, anything else an index node. found is the kind that the node itself
    // gives.
    case volume_check::node_kind:
        return the_node(e) + " is of kind " + num(e.found) + " and height " + num(e.height) +
               " where " + (e.wanted == 1 ? "a leaf" : "an index node") + " of height " +
               num(e.wanted) + " belongs";
    case volume_check::keys_order:
        return node_record(e) + ": keys out of order";
    case volume_check::no_data:
        return node_record(e) + " has no data after its key";
    case volume_check::index_order:
        return node_record(e) + ": index key out of order";
    case volume_check::index_record:
        return node_record(e) + " is " + num(e.found) + " bytes, not an index record";
    // Differs from index_order, which is about the index keys' order: this one compares an index
    // key with the first key of the node it points to.
    case volume_check::index_above_child:
        return node_record(e) + ": index key above its child's first key";
    case volume_check::empty_catalog:
        return "the catalog is empty";
    case volume_check::depth:
        return "the " + tree_word(e) + " B-tree's depth " + num(e.found) + " is more than " +
               num(e.wanted);
    case volume_check::sibling_link:
        return the_node(e) + " has a wrong sibling link at height " + num(e.height);
    case volume_check::root_not_alone:
        return "the " + tree_word(e) + " B-tree's root is not alone at the top";
    case volume_check::leaf_ends:
        return "the " + tree_word(e) +
               " B-tree's header gives a first or last leaf that is not an end of the leaf chain";
    case volume_check::leaf_records:
        return "the " + tree_word(e) + " B-tree's header counts " + num(e.found) +
               " records, and the leaves hold " + num(e.wanted);
    default:
        return "";
    }
}

// The messages of the catalog's records, threads, folders and forks, and
// the allocation blocks.
std::string record_message(const error& e) {
    switch (e.check) {
    case volume_check::record_type:
        return catalog_record(e) + " is of an unknown type " + num(e.found);
    // The one size check that serves both trees: a record of the extents tree is named by its
    // node, a catalog record by its parent.
    case volume_check::record_size:
        return (e.structure == structure::extents_tree ? node_record(e) : catalog_record(e)) +
               " is " + num(e.found) + " bytes, not " + num(e.wanted);
    case volume_check::thread_key_name:
        return catalog_record(e) + " is a thread with a name in its key";
    case volume_check::thread_name_length:
        return catalog_record(e) + " is a thread with a name of " + num(e.found) + " bytes";
    case volume_check::empty_name:
        return catalog_record(e) + " has an empty name";
    // One sentence covers both causes, a reserved ID and an ID seen before, as the error does not
    // tell them apart.
    case volume_check::id_reused:
        return catalog_record(e) + " has the ID " + num(e.item) + ", reserved or used twice";
    case volume_check::root_key:
        return "the root folder's key differs from the volume's name";
    case volume_check::fork_too_long:
        return subject(e) + " is longer than its extents";
    case volume_check::fork_lengths:
        return subject(e) + " has lengths that do not match its extents";
    // Both numbers are blocks counted within the fork, not on the volume. If the earlier extents
    // have 3, 4 and 3 blocks they end at block 10, and an overflow record from block 12 leaves
    // blocks 10 and 11 without a place.
    case volume_check::overflow_gap:
        return subject(e) + " continues in an overflow record from its block " + num(e.found) +
               ", where its extents before it end at block " + num(e.wanted);
    case volume_check::overflow_unclaimed:
        return the_node(e) + " record " + num(e.record) + " holds extents of file " + num(e.item) +
               ", which no fork of the volume continues into";
    case volume_check::no_root:
        return "the catalog has no root folder";
    // Threads and records are matched both ways: these two are threads without their record, the
    // next two records without their thread. A folder must have a thread, but a file is only
    // reported when its flags claim one.
    case volume_check::folder_thread:
        return "the folder thread of " + num(e.item) + " matches no folder record";
    case volume_check::file_thread:
        return "the file thread of " + num(e.item) + " matches no file record";
    case volume_check::no_folder_thread:
        return "folder " + num(e.item) + " has no thread record";
    case volume_check::no_file_thread:
        return "file " + num(e.item) + " has no thread record, though its flags say it has one";
    case volume_check::valence:
        return "folder " + num(e.item) + " counts " + num(e.found) + " items and holds " +
               num(e.wanted);
    // One message for all the records under the same missing parent: found is how many there are,
    // and parent the ID they name.
    case volume_check::orphans:
        return num(e.found) + " catalog records lie in folder " + num(e.parent) +
               ", which does not exist";
    case volume_check::root_counts:
        return "the volume's counts of items in the root differ from the catalog's";
    case volume_check::volume_counts:
        return "the volume's counts of files and folders differ from the catalog's";
    case volume_check::next_id:
        return "the next catalog ID " + num(e.found) + " is already in use";
    // This and the next two compare the extents with the bitmap, block by block: owned twice,
    // owned but marked free, and marked in use without an owner.
    case volume_check::claimed_twice:
        return "allocation block " + num(e.block) + " belongs to two extents";
    case volume_check::used_but_free:
        return "allocation block " + num(e.block) + " is in use but free in the bitmap";
    case volume_check::marked_unowned:
        return "allocation block " + num(e.block) +
               " is marked in use in the bitmap and belongs to no extent";
    default:
        return "";
    }
}

// Eight digits with leading zeros, so that two checksums can be compared by eye: 0x1A2B reads
// 0x00001A2B. The cast keeps the low 32 bits, which is the width of a Disk Copy 4.2 checksum.
std::string hex(std::uint64_t n) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(n));
    return text;
}

// The messages of the forms around a volume.
std::string form_message(const error& e) {
    // For the partition checks record is the entry's number in the map. The other cases do not use
    // this text.
    const std::string entry = "partition map entry " + num(e.record);
    switch (e.check) {
    case volume_check::disk_copy_size:
        // Here wanted is the size the header gives and found the file's real size, the other way
        // round from the checksums below, where found comes from the header.
        return "the Disk Copy 4.2 header gives a file of " + num(e.wanted) +
               " bytes, and the file has " + num(e.found);
    case volume_check::disk_copy_data:
        return "the Disk Copy 4.2 header gives " + num(e.found) +
               " bytes of data, not whole 512-byte sectors";
    case volume_check::data_checksum:
        return "the Disk Copy 4.2 data checksum is " + hex(e.found) + ", and the data sum to " +
               hex(e.wanted);
    case volume_check::tag_checksum:
        return "the Disk Copy 4.2 tag checksum is " + hex(e.found) + ", and the tags sum to " +
               hex(e.wanted);
    // wanted is the data fork's length by the header, and found the bytes that are really there
    // after it.
    case volume_check::macbinary_short:
        return "the MacBinary file is cut short: its data fork is " + num(e.wanted) +
               " bytes, and " + num(e.found) + " follow the header";
    case volume_check::map_entry:
        return entry + " has no PM signature";
    case volume_check::map_count:
        return "the partition map counts " + num(e.found) + " entries, and the image has " +
               num(e.wanted) + " blocks after the first";
    case volume_check::partition_past_end:
        return entry + " ends at block " + num(e.found) + ", past the image's " + num(e.wanted) +
               " blocks";
    // found is the number of the other entry, not a size or a position.
    case volume_check::partitions_overlap:
        return entry + " overlaps entry " + num(e.found);
    case volume_check::no_hfs_partition:
        return "the partition map holds no Apple_HFS or Apple_MFS partition";
    case volume_check::no_partition_map:
        return "the image has no partition map";
    // found is the partition asked for and wanted how many there are. The count takes in both
    // types, with those of Apple_HFS numbered before those of Apple_MFS.
    case volume_check::no_such_partition:
        return "there is no volume partition " + num(e.found) + ": the map holds " + num(e.wanted) +
               " (Apple_HFS, then Apple_MFS)";
    default:
        return "";
    }
}

// The messages of MFS volumes.
std::string mfs_message(const error& e) {
    const std::string entry = "directory entry " + num(e.record);
    switch (e.check) {
    case volume_check::mfs_block_size:
        return "the MFS allocation block size " + num(e.found) + " is not a multiple of 512";
    case volume_check::mfs_no_blocks:
        return "the MFS volume has no allocation blocks";
    // wanted is the first sector after the block map, so a start equal to it is in order: with a
    // map that ends before sector 4, a start at 3 is inside it and a start at 4 is not.
    case volume_check::mfs_over_map:
        return "the MFS volume's directory or allocation blocks start at sector " + num(e.found) +
               ", inside its block map, which ends before sector " + num(e.wanted);
    case volume_check::mfs_directory_past_end:
        return "the MFS directory runs to sector " + num(e.found) + ", past the image's " +
               num(e.wanted);
    case volume_check::mfs_blocks_past_end:
        return "the MFS allocation blocks run to sector " + num(e.found) + ", past the image's " +
               num(e.wanted);
    case volume_check::mfs_directory_overlap:
        return "the MFS directory lies among the allocation blocks";
    case volume_check::mfs_label_length:
        return "the MFS volume name is " + num(e.found) + " bytes long";
    // block is the place in the map and found the value stored there, which should lead to another
    // block.
    case volume_check::mfs_map_entry:
        return "the block map's entry for block " + num(e.block) + " is " + num(e.found) +
               ", which is no block";
    case volume_check::mfs_free_count:
        return "the volume counts " + num(e.found) + " free blocks, and its block map " +
               num(e.wanted);
    case volume_check::mfs_entry_flags:
        return entry + " has the flags " + num(e.found) + ", without the bit of an entry in use";
    case volume_check::mfs_entry_crosses:
        return entry + " runs past the end of directory sector " + num(e.found);
    case volume_check::mfs_name_length:
        return entry + " has an empty name";
    case volume_check::mfs_file_count:
        return "the volume counts " + num(e.found) + " files, and its directory holds " +
               num(e.wanted);
    case volume_check::mfs_file_number:
        return entry + " has the file number " + num(e.item) + ", 0 or used twice";
    case volume_check::mfs_next_number:
        return "the next file number " + num(e.found) + " is not above the highest in use, " +
               num(e.wanted);
    // record and found are both entry numbers, the later one and the one whose name it repeats.
    case volume_check::mfs_duplicate_name:
        return entry + " has the name of entry " + num(e.found);
    case volume_check::mfs_fork_start:
        return subject(e) + " starts at block " + num(e.block) + ", which is no block of its own";
    case volume_check::mfs_chain_loops:
        return subject(e) + " reaches block " + num(e.block) + " twice: its chain loops";
    case volume_check::mfs_chain_free:
        return subject(e) + " runs into block " + num(e.block) + ", which the block map has free";
    // Two file numbers, with found as the first owner and item as the other. The sentence leaves
    // out subject, since the fault belongs to both files.
    case volume_check::mfs_block_shared:
        return "allocation block " + num(e.block) + " belongs to file " + num(e.found) +
               " and to file " + num(e.item);
    // The physical length must equal the bytes of the fork's blocks, while the logical length
    // below may be smaller and is only at fault above them: 1100 bytes in one block of 1024 is too
    // long, 900 is not.
    case volume_check::mfs_physical_length:
        return subject(e) + " has a physical length of " + num(e.found) + " and " + num(e.wanted) +
               " bytes of blocks";
    case volume_check::mfs_logical_length:
        return subject(e) + " is " + num(e.found) + " bytes long, more than its " + num(e.wanted) +
               " bytes of blocks";
    case volume_check::mfs_block_unowned:
        return "allocation block " + num(e.block) +
               " is in use in the block map and belongs to no fork";
    default:
        return "";
    }
}

} // namespace

// Returns an empty string for fault::none, and also for a check that none of the functions knows,
// so an empty result does not prove that there was no error.
std::string describe(const error& e) {
    switch (e.code) {
    case fault::none:
        return "";
    case fault::bad_name:
        return bad_name(e);
    case fault::duplicate_name:
        return duplicate(e);
    case fault::no_room:
        return no_room(e);
    // These three codes share one way of finding the text: e.check alone decides it, and the code
    // itself does not show in the message.
    case fault::not_a_volume:
    case fault::damaged:
    case fault::unsupported:
        break;
    }
    // The functions need one signature, as auto takes a single type from the list. The first text
    // wins: for keys_order, volume_message returns nothing, catalog_message answers, and the rest
    // are not called. Keep each check in one function only. Their switches have a default, so a
    // compiler that warns of missing cases will normally not point out a new check without a
    // message.
    for (auto part : {volume_message, catalog_message, record_message, form_message, mfs_message}) {
        std::string text = part(e);
        if (!text.empty())
            return text;
    }
    return "";
}

} // namespace hfs
