// The reader's checks of the catalog's leaf records: each record's type and
// size, the IDs, each file's forks, the threads against their folders and
// files, the folders' counts, and the MDB's counts against the catalog.
#include "errors.h"
#include "volume.h"

#include <algorithm>
#include <map>

namespace hfs::detail {

using namespace format;
using check = volume_check;
using part = structure;

namespace {

// A folder as its own record gives it. The thread flag starts false and is set by check_threads
// when the matching thread turns up.
struct folder_seen {
    catalog_key key;
    std::uint16_t valence = 0;
    bool thread = false;
};

struct file_seen {
    catalog_key key;
    bool flagged = false; // its flags say it has a thread
    bool thread = false;
};

// What the records hold, for the checks across them.
struct catalog_items {
    std::map<std::uint32_t, folder_seen> folders;
    std::map<std::uint32_t, file_seen> files;
    // Counted from the keys of files and folders, whether or not the parent has been seen yet;
    // check_folders settles that afterwards.
    std::map<std::uint32_t, std::uint32_t> children; // parent ID -> items in it
    std::vector<std::size_t> threads;                // their records
    std::uint32_t highest = 0;                       // the highest ID in use
    bool root_seen = false;
};

volume_fault at_record(fault code, check c, const volume& v, std::size_t i) {
    return volume_fault(code, part::catalog_record, c).record(i).parent(v.records[i].key.parent);
}

// The record's type known and its size the type's.
error check_type(const volume& v, std::size_t i) {
    const leaf_entry& r = v.records[i];
    const unsigned char type = r.data_record()[0];
    // An expected size of 0 stands for a type not known here, which is reported as unsupported
    // rather than damaged. Reading the type byte is possible because the tree walk has already
    // refused records without data.
    const std::size_t expected = type == record::folder ? record::folder_bytes
                                 : type == record::file ? record::file_bytes
                                 : type == record::folder_thread || type == record::file_thread
                                     ? record::thread_bytes
                                     : 0;
    if (expected == 0)
        return at_record(fault::unsupported, check::record_type, v, i).found(type);
    if (r.data_bytes() != expected)
        return at_record(fault::damaged, check::record_size, v, i)
            .found(r.data_bytes())
            .wanted(expected);
    return {};
}

error check_thread_record(const volume& v, std::size_t i, catalog_items& items) {
    const leaf_entry& r = v.records[i];
    if (!r.key.name.empty())
        return at_record(fault::damaged, check::thread_key_name, v, i);
    // The length is bounded here, before check_threads unpacks the name.
    const unsigned char name_length = r.data_record()[thread::name];
    if (name_length > max_name_bytes)
        return at_record(fault::damaged, check::thread_name_length, v, i).found(name_length);
    // Threads are set aside because the item may come later in key order: the thread of folder 16
    // sorts under parent 16, but the folder's own record may sit under parent 30.
    items.threads.push_back(i);
    return {};
}

// A file's or folder's name and ID, which no other item has.
error check_item(const volume& v, std::size_t i, std::uint32_t item, catalog_items& items) {
    if (v.records[i].key.name.empty())
        return at_record(fault::damaged, check::empty_name, v, i);
    // Files and folders share one range of IDs, so both maps are searched. The root is the one ID
    // below first_user that is accepted.
    if ((item < id::first_user && item != id::root) || items.folders.count(item) != 0 ||
        items.files.count(item) != 0)
        return at_record(fault::damaged, check::id_reused, v, i).item(item);
    items.highest = std::max(items.highest, item);
    ++items.children[v.records[i].key.parent];
    return {};
}

error check_folder_record(volume& v, std::size_t i, catalog_items& items) {
    const leaf_entry& r = v.records[i];
    const folder_fields f = unpack_folder(r.data_record());
    if (error e = check_item(v, i, f.id, items))
        return e;
    // Stored only after check_item, which would otherwise find this very ID and report it as
    // reused.
    items.folders[f.id] = {r.key, f.valence};
    // The root returns early, so it appears in neither all_folders nor folders. Its key must hold
    // root_parent and the volume's label.
    if (f.id == id::root) {
        if (r.key.parent != id::root_parent || r.key.name != v.info.label)
            return damaged(part::catalog_record, check::root_key).record(i);
        items.root_seen = true;
        v.root_record = i;
        return {};
    }
    v.info.all_folders.push_back({r.key.name, f.id, f.valence, r.key.parent});
    if (r.key.parent == id::root)
        v.info.folders.push_back(v.info.all_folders.back());
    return {};
}

// A fork's extents inside the volume, its lengths those of its extents, and
// its first block that of its first extent.
error check_fork(volume& v, const fork_fields& fork, part what, std::uint32_t item) {
    std::vector<extent> extents;
    if (error e = read_extent_record(v, fork.extents, what, item, extents))
        return e;
    // Summed in 64 bits, since block counts times the block size can exceed 32 bits. With blocks
    // of 4096 bytes, extents of 2 and 3 blocks give 20480: the physical length must be exactly
    // that, and the logical length may be at most that.
    std::uint64_t bytes = 0;
    for (const extent& e : extents)
        bytes += std::uint64_t{e.count} * v.block_size;
    if (fork.physical > bytes)
        return damaged(what, check::fork_too_long).item(item);
    if (fork.physical != bytes || fork.logical > fork.physical)
        return damaged(what, check::fork_lengths).item(item);
    // A stored start of 0 is accepted as it stands, and a fork without extents has nothing to
    // compare.
    if (!extents.empty() && fork.start != 0 && fork.start != extents.front().start)
        return damaged(what, check::fork_start).item(item);
    // Collects the extents of both forks of every file accepted so far; a fork that fails a check
    // above adds none.
    v.fork_extents.insert(v.fork_extents.end(), extents.begin(), extents.end());
    return {};
}

error check_file_record(volume& v, std::size_t i, catalog_items& items) {
    const leaf_entry& r = v.records[i];
    const file_fields f = unpack_file(r.data_record());
    if (error e = check_item(v, i, f.id, items))
        return e;
    // Keeps the flag for check_threads, which demands a thread from flagged files but also accepts
    // one for a file without the flag.
    items.files[f.id] = {r.key, (f.flags & file::thread_flag) != 0};
    if (error e = check_fork(v, f.data, part::data_fork, f.id))
        return e;
    if (error e = check_fork(v, f.resource, part::resource_fork, f.id))
        return e;
    const file_info info{r.key.name,     r.key.parent,       f.type,    f.creator, f.id,
                         f.data.logical, f.resource.logical, f.created, f.modified};
    v.info.all_files.push_back(info);
    if (r.key.parent == id::root)
        v.info.files.push_back(info);
    return {};
}

// Each thread names its own folder or file by its parent and name, once;
// each folder has its thread, and so has each file whose flags say so.
error check_threads(const volume& v, catalog_items& items) {
    for (std::size_t index : items.threads) {
        const leaf_entry& r = v.records[index];
        const thread_fields t = unpack_thread(r.data_record());
        // In a thread's key, the parent field holds the ID of the item itself. For file 20 named
        // "a" in folder 16, the thread's key has parent 20, and its data must give parent 16 and
        // the name "a".
        const std::uint32_t item = r.key.parent;
        const bool folder = t.type == record::folder_thread;
        const catalog_key* key = nullptr;
        bool* seen = nullptr;
        // Asking count first keeps the [] lookups from adding an empty entry for a missing item.
        // The thread's type has to match the map, so a folder thread that carries a file's ID
        // leaves key null.
        if (folder && items.folders.count(item) != 0) {
            key = &items.folders[item].key;
            seen = &items.folders[item].thread;
        } else if (!folder && items.files.count(item) != 0) {
            key = &items.files[item].key;
            seen = &items.files[item].thread;
        }
        // The null test must stay first, as seen is null whenever key is. A flag already set means
        // a second thread for the same item.
        if (key == nullptr || *seen || key->parent != t.parent || key->name != t.name)
            return damaged(part::thread, folder ? check::folder_thread : check::file_thread)
                .record(index)
                .item(item);
        *seen = true;
    }
    for (const auto& [item, f] : items.folders)
        if (!f.thread)
            return damaged(part::thread, check::no_folder_thread).item(item);
    for (const auto& [item, f] : items.files)
        if (f.flagged && !f.thread)
            return damaged(part::thread, check::no_file_thread).item(item);
    return {};
}

// Each folder's count of items, and every item in a folder that exists.
error check_folders(catalog_items& items) {
    // An empty folder has no entry in children, so [] adds one with count 0, which is why items
    // can't be const here. A folder holding two files and one subfolder needs a valence of 3.
    for (const auto& [item, f] : items.folders)
        if (f.valence != items.children[item])
            return damaged(part::folder, check::valence)
                .item(item)
                .found(f.valence)
                .wanted(items.children[item]);
    // root_parent is exempt because the root folder's key names it although no folder record has
    // that ID.
    for (const auto& [parent, count] : items.children)
        if (parent != id::root_parent && items.folders.count(parent) == 0)
            return damaged(part::folder, check::orphans).parent(parent).found(count);
    return {};
}

// The MDB's counts and next ID against the catalog's.
error check_counts(volume& v, const catalog_items& items) {
    const unsigned char* m = v.mdb();
    volume_info& info = v.info;
    // Can't wrap below zero: check_records has already refused a catalog without a root.
    const std::size_t folders = items.folders.size() - 1; // the root not counted
    if (get16(m + mdb::root_files) != info.files.size() ||
        get16(m + mdb::root_folders) != info.folders.size())
        return damaged(part::mdb, check::root_counts);
    if (get32(m + mdb::file_count) != items.files.size() || get32(m + mdb::folder_count) != folders)
        return damaged(part::mdb, check::volume_counts);
    // The next ID must lie above every ID in use: with 20 as the highest, 21 is the least
    // accepted.
    if (info.next_id <= items.highest)
        return damaged(part::mdb, check::next_id).found(info.next_id).wanted(items.highest);
    info.file_count = static_cast<std::uint32_t>(items.files.size());
    info.folder_count = static_cast<std::uint32_t>(folders);
    return {};
}

} // namespace

// One pass checks each record alone and gathers items; the checks across records follow, since
// they need the complete maps. Needs v.records filled by the tree walk. On a fault, the lists in
// v.info may be left partly filled.
error check_records(volume& v) {
    catalog_items items;
    for (std::size_t i = 0; i < v.records.size(); ++i) {
        if (error e = check_type(v, i))
            return e;
        const unsigned char type = v.records[i].data_record()[0];
        // The last branch takes both kinds of thread, as check_type has let no other type through.
        error e = type == record::folder ? check_folder_record(v, i, items)
                  : type == record::file ? check_file_record(v, i, items)
                                         : check_thread_record(v, i, items);
        if (e)
            return e;
    }
    if (!items.root_seen)
        return damaged(part::catalog_record, check::no_root);
    if (error e = check_threads(v, items))
        return e;
    if (error e = check_folders(items))
        return e;
    return check_counts(v, items);
}

} // namespace hfs::detail
