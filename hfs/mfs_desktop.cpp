// The Finder's folders on an MFS volume. The directory is flat: the folders
// exist only in the Finder's desktop file, as FOBJ resources named after
// them, and each entry's folder word is the ID of one. The desktop file is
// read as untrusted bytes: anything in it that does not add up is left out,
// so that a damaged or missing one means fewer folders, never a refusal.
#include "mfs_volume.h"

#include <algorithm>
#include <map>

namespace hfs::detail {

using format::get16;
using format::get32;

namespace {

// A resource fork's bytes, every read checked against their end.
struct resource_bytes {
    const std::string& bytes;
    bool has(std::uint64_t at, std::uint64_t count) const {
        return at <= bytes.size() && count <= bytes.size() - at;
    }
    const unsigned char* at(std::uint64_t offset) const {
        return reinterpret_cast<const unsigned char*>(bytes.data()) + offset;
    }
};

// An FOBJ resource of a folder: its ID, name and enclosing folder's ID.
struct fobj {
    std::uint16_t id = 0;
    std::string name;
    std::uint16_t enclosing = 0;
};

// FOBJ data: word 0 is 8 for a folder, the word at 12 the enclosing one.
constexpr std::uint16_t fobj_folder = 8;
constexpr std::size_t fobj_kind = 0, fobj_enclosing = 12, fobj_least = 14;
// More folders than any Finder window shows are left out, which bounds the
// walk up each folder's chain.
constexpr std::size_t max_folders = 4096;

// One reference of the FOBJ type's list: the folder it holds, if any.
bool read_reference(const resource_bytes& r, std::uint64_t ref, std::uint64_t data,
                    std::uint64_t names, fobj& out) {
    if (!r.has(ref, 12))
        return false;
    const unsigned char* p = r.at(ref);
    const std::uint64_t item = data + (std::uint64_t{p[5]} << 16 | std::uint64_t{p[6]} << 8 | p[7]);
    if (!r.has(item, 4) || !r.has(item + 4, get32(r.at(item))) || get32(r.at(item)) < fobj_least ||
        get16(r.at(item + 4 + fobj_kind)) != fobj_folder)
        return false;
    out.id = get16(p);
    out.enclosing = get16(r.at(item + 4 + fobj_enclosing));
    out.name.clear();
    const std::uint16_t name = get16(p + 2);
    if (name != 0xFFFF && r.has(names + name, 1) && r.has(names + name + 1, *r.at(names + name)))
        out.name.assign(reinterpret_cast<const char*>(r.at(names + name + 1)), *r.at(names + name));
    return true;
}

// Every folder's FOBJ in a resource fork, in the map's order.
std::vector<fobj> read_fobjs(const std::string& fork) {
    const resource_bytes r{fork};
    std::vector<fobj> out;
    if (!r.has(0, 16))
        return out;
    const std::uint64_t data = get32(r.at(0)), map = get32(r.at(4));
    if (!r.has(map, 28 + 4))
        return out;
    const std::uint64_t types = map + get16(r.at(map + 24)), names = map + get16(r.at(map + 26));
    if (!r.has(types, 2))
        return out;
    const std::uint32_t type_count = (get16(r.at(types)) + 1u) & 0xFFFFu;
    std::vector<bool> seen(0x10000, false);
    // However the type list repeats itself, no more references are looked
    // at than a fork can hold.
    std::size_t budget = fork.size() / 12 + 1;
    for (std::uint32_t t = 0; t < type_count; ++t) {
        const std::uint64_t entry = types + 2 + 8 * std::uint64_t{t};
        if (!r.has(entry, 8))
            return out;
        if (std::string(reinterpret_cast<const char*>(r.at(entry)), 4) != "FOBJ")
            continue;
        const std::uint32_t count = (get16(r.at(entry + 4)) + 1u) & 0xFFFFu;
        const std::uint64_t refs = types + get16(r.at(entry + 6));
        for (std::uint32_t k = 0; k < count && out.size() < max_folders && budget > 0; ++k) {
            --budget;
            fobj f;
            if (read_reference(r, refs + 12 * std::uint64_t{k}, data, names, f) && !seen[f.id]) {
                seen[f.id] = true;
                out.push_back(std::move(f));
            }
        }
    }
    return out;
}

// The folder's id for an FOBJ ID.
std::uint32_t folder_id(std::uint16_t fobj_id) {
    return 0x10000u + fobj_id;
}

// The desktop file's resource fork, or nothing where the volume has none.
std::string desktop_fork(const mfs_volume& v, const volume_info& info) {
    for (const file_info& f : info.all_files)
        if (compare_names(f.name, mfs::desktop_name) == 0 && f.type == mfs::desktop_type)
            return read_mfs_chain(v, f.resource_extents, f.resource_bytes);
    return {};
}

} // namespace

void read_mfs_folders(const mfs_volume& v, volume_info& info) {
    const std::vector<fobj> fobjs = read_fobjs(desktop_fork(v, info));
    std::map<std::uint32_t, std::size_t> index; // each folder's place in folders by its id
    for (std::size_t i = 0; i < fobjs.size(); ++i)
        index.emplace(folder_id(fobjs[i].id), i);
    auto parent_of = [&](std::uint16_t word) {
        return word != 0 && index.count(folder_id(word)) != 0 ? folder_id(word) : root_folder_id;
    };
    std::vector<folder_info> folders;
    for (const fobj& f : fobjs)
        folders.push_back({f.name, folder_id(f.id), 0, parent_of(f.enclosing), 0});
    // A chain of enclosing folders that loops is cut where it is found: that
    // folder goes to the disk window.
    for (folder_info& f : folders) {
        std::uint32_t up = f.parent;
        for (std::size_t steps = 0; up != root_folder_id; ++steps) {
            if (steps > folders.size() || up == f.id) {
                f.parent = root_folder_id;
                break;
            }
            up = folders[index[up]].parent;
        }
    }
    // The directory's entries are the files, in the same order.
    for (std::size_t i = 0; i < info.all_files.size() && i < v.entries.size(); ++i)
        info.all_files[i].parent =
            parent_of(get16(v.image + v.entries[i].offset + mfs::entry::folder));
    std::map<std::uint32_t, std::size_t> items;
    for (const file_info& f : info.all_files)
        ++items[f.parent];
    for (const folder_info& g : folders)
        ++items[g.parent];
    for (folder_info& f : folders)
        f.valence = static_cast<std::uint16_t>(std::min<std::size_t>(items[f.id], 0xFFFF));
    info.files.clear();
    info.folders.clear();
    for (const file_info& f : info.all_files)
        if (f.parent == root_folder_id)
            info.files.push_back(f);
    for (const folder_info& f : folders)
        if (f.parent == root_folder_id)
            info.folders.push_back(f);
    info.folder_count = static_cast<std::uint32_t>(folders.size());
    info.all_folders = std::move(folders);
}

} // namespace hfs::detail
