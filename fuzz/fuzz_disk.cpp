// Fuzzes the disk reader with arbitrary files, through the forms a volume
// comes in first (raw, Disk Copy 4.2, MacBinary, a partition map), HFS and
// MFS volumes alike (the Finder's folders of an MFS volume from its desktop
// file's resources among what is read). Every input must either be refused
// with a fault and a message, or read, with every fork of every file there
// whole along its runs; a volume that reads must then either refuse one
// small file of both forks and stay byte for byte as it was, or take it, in
// place in the file, and give a file whose container is put right, that
// reads again with one file more, whose new file's forks read back, and
// whose bytes outside the volume are as they were (but a Disk Copy image's
// data checksum).
//
//   cmake --workflow --preset fuzz
//   build/fuzz/fuzz/fuzz_disk -timeout=5 CORPUS tests/data/disks tests/data/bad-disks
//
// The seeds are small volumes that tests/make_disks.cpp makes, a good one
// in each form and damaged ones, HFS and MFS (small-mfs.dsk, with folders,
// and small-mfs-map.dsk, a map of both); the reader takes a volume of any
// size.
#include "hfs.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Every fork of the volume's files, read along its runs: the reader has
// checked them, so each is there whole. Returns the file named name's
// forks, where it has one.
void read_forks(const unsigned char* volume, std::size_t size, const hfs::volume_info& info,
                const char* name, std::string& data, std::string& resource) {
    for (const hfs::file_info& f : info.all_files) {
        std::string forks[2];
        for (int r = 0; r < 2; ++r)
            if (hfs::read_fork(volume, size, info, f, r == 1, forks[r]) ||
                forks[r].size() != (r == 1 ? f.resource_bytes : f.data_bytes))
                std::abort();
        if (f.name == name && f.parent == hfs::root_folder_id) {
            data = forks[0];
            resource = forks[1];
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    hfs::volume_form form;
    hfs::volume_info info;
    hfs::error read = hfs::find_volume(data, size, 0, form);
    if (!read && (form.offset > size || form.size > size - form.offset))
        std::abort();
    if (!read)
        read = hfs::read_volume(data + form.offset, form.size, info);
    if (read) {
        if (read.message.empty())
            std::abort();
        return 0;
    }
    std::string ignored_data, ignored_resource;
    read_forks(data + form.offset, form.size, info, "", ignored_data, ignored_resource);
    const std::vector<unsigned char> original(data, data + size);
    std::vector<unsigned char> file = original;
    // A name that no disk can hold twice: the reader accepts the volume, so
    // the name may already be there, and a refusal is then right.
    hfs::document page{"Fuzzed page", std::string(600, 'x'), "TEXT", "ttxt"};
    page.resource = std::string(300, 'r');
    page.finder_flags = 0x0100;
    const hfs::error added = hfs::add_documents(file.data() + form.offset, form.size, {page}, 1);
    if (added) {
        if (added.message.empty() || file != original)
            std::abort();
        return 0;
    }
    hfs::finish_form(file.data(), file.size(), form);
    // Outside the volume, only a Disk Copy image's data checksum changes.
    std::vector<unsigned char> outside = file, before = original;
    std::memset(outside.data() + form.offset, 0, form.size);
    std::memset(before.data() + form.offset, 0, form.size);
    if (form.container == hfs::container::disk_copy) {
        std::memset(outside.data() + form.inner + 72, 0, 4);
        std::memset(before.data() + form.inner + 72, 0, 4);
    }
    if (outside != before)
        std::abort();
    hfs::volume_form again;
    hfs::volume_info after;
    if (hfs::find_volume(file.data(), file.size(), 0, again) || again.offset != form.offset ||
        hfs::read_volume(file.data() + again.offset, again.size, after) ||
        after.file_count != info.file_count + 1 || after.files.size() != info.files.size() + 1 ||
        after.format != info.format || after.all_folders.size() != info.all_folders.size())
        std::abort();
    std::string fork_data, fork_resource;
    read_forks(file.data() + again.offset, again.size, after, "Fuzzed page", fork_data,
               fork_resource);
    if (fork_data != std::string(600, 'x') || fork_resource != std::string(300, 'r'))
        std::abort();
    return 0;
}
