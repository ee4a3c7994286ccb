// mac-disk --extract: the files named, or all, found on the volume, given
// file names by one visible rule and ` (2)`, ` (3)`... where two come out
// alike, checked against the folder, and then written one at a time, each
// beside its place and renamed into it without replacing anything.
#include "extract.h"

#include "mac_disk_system.h"

#include <cstring>
#include <set>

namespace mac_disk {

namespace {

// Whether a file name that Windows forbids holds c, a Mac Roman byte: the
// characters it forbids are all in ASCII, and so are the control characters
// of Mac Roman.
bool forbidden(unsigned char c) {
    return c < 0x20 || c == 0x7F || (c < 0x80 && std::strchr("/\\:*?\"<>|", c) != nullptr);
}

// Whether the word before a name's first '.' (or the whole name) is one
// that Windows keeps for a device, whatever the case: CON, PRN, AUX, NUL,
// COM1 to COM9 and LPT1 to LPT9.
bool reserved(const std::string& name) {
    std::string word = name.substr(0, name.find('.'));
    // Windows takes "CON .txt" as CON too.
    while (!word.empty() && word.back() == ' ')
        word.pop_back();
    std::string upper;
    for (char c : word)
        upper += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    for (const char* device : {"CON", "PRN", "AUX", "NUL"})
        if (upper == device)
            return true;
    for (const char* device : {"COM", "LPT"}) {
        if (upper.compare(0, 3, device) != 0)
            continue;
        const std::string digit = upper.substr(3);
        if (digit.size() == 1 && digit[0] >= '1' && digit[0] <= '9')
            return true;
    }
    return false;
}

// The longest file name kept, in UTF-8 bytes, before a ` (N)` and the
// ending: within every system's 255.
constexpr std::size_t longest_name = 200;

// A path as --list --json gives it: UTF-8, joined by ':'.
std::string path_text(const std::vector<std::string>& path) {
    std::string text;
    for (const std::string& name : path)
        text += (text.empty() ? "" : ":") + hfs::mac_roman_to_utf8(name);
    return text;
}

// The names of a path given as UTF-8 text joined by ':', in Mac Roman;
// false where one is not Mac Roman, so that no file has it.
bool mac_path(const std::string& utf8, std::vector<std::string>& out) {
    out.clear();
    std::size_t from = 0;
    for (;;) {
        const std::size_t colon = utf8.find(':', from);
        std::string mac;
        if (hfs::utf8_to_mac_roman(utf8.substr(from, colon - from), mac))
            return false;
        out.push_back(mac);
        if (colon == std::string::npos)
            return true;
        from = colon + 1;
    }
}

// Whether two paths are the same to the volume, which compares names as
// the Mac does.
bool same_path(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (hfs::compare_names(a[i], b[i]) != 0)
            return false;
    return true;
}

// A run that fails part way removes the files it wrote, which were all new,
// so that the folder is as it was; says so for the message's end.
std::string undone(const std::string& prefix, std::vector<extracted>& written) {
    for (const extracted& file : written)
        remove_file(prefix + file.file);
    const bool any = !written.empty();
    written.clear();
    return any ? "; the files written before it are removed" : "";
}

std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

} // namespace

std::vector<std::string> path_of(const hfs::volume_info& info, const hfs::file_info& file) {
    std::vector<std::string> path{file.name};
    std::uint32_t parent = file.parent;
    for (int depth = 0; parent != hfs::root_folder_id && depth < 100; ++depth) {
        const hfs::folder_info* up = nullptr;
        for (const auto& f : info.all_folders)
            if (f.id == parent)
                up = &f;
        if (up == nullptr)
            break;
        path.insert(path.begin(), up->name);
        parent = up->parent;
    }
    return path;
}

std::string file_name_for(const std::string& mac_roman, const std::string& ending) {
    std::string name;
    for (const char c : mac_roman) {
        const std::string one =
            forbidden(static_cast<unsigned char>(c)) ? "_" : hfs::mac_roman_to_utf8({&c, 1});
        if (name.size() + one.size() > longest_name)
            break;
        name += one;
    }
    if (name.empty())
        name = "_";
    if (name[0] == '.')
        name[0] = '_';
    if (name.back() == ' ' || name.back() == '.')
        name.back() = '_';
    if (reserved(name))
        name.insert(name.find('.') == std::string::npos ? name.size() : name.find('.'), "_");
    // A reserved word's trailing spaces stay before the '_': "CON .txt"
    // becomes "CON _.txt", which Windows takes.
    return name + ending;
}

std::string folded(const std::string& utf8) {
    // The names come from Mac Roman, so the capitals beyond ASCII are those
    // of Latin-1 (U+00C0 to U+00DE but the sign U+00D7, bytes C3 80 to C3 9E
    // in UTF-8, whose small letters are 0x20 further), Œ and Ÿ; Windows also
    // takes the dotless ı as I.
    std::string out;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        const auto next = static_cast<unsigned char>(i + 1 < utf8.size() ? utf8[i + 1] : 0);
        if (c >= 'A' && c <= 'Z') {
            out += static_cast<char>(c + 0x20);
        } else if (c == 0xC3 && next >= 0x80 && next <= 0x9E && next != 0x97) {
            out += static_cast<char>(c);
            out += static_cast<char>(next + 0x20);
            ++i;
        } else if (c == 0xC5 && next == 0x92) { // Œ
            out += "\xC5\x93";
            ++i;
        } else if (c == 0xC5 && next == 0xB8) { // Ÿ
            out += "\xC3\xBF";
            ++i;
        } else if (c == 0xC4 && next == 0xB1) { // ı
            out += 'i';
            ++i;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

bool extract_files(const unsigned char* volume, std::size_t size, const hfs::volume_info& info,
                   const std::string& folder, bool data_only, const std::vector<std::string>& names,
                   std::vector<extracted>& out, extract_error& error) {
    out.clear();
    // The files, in the volume's order where none is named, else in the
    // order named, each once.
    std::vector<const hfs::file_info*> files;
    std::vector<std::vector<std::string>> paths;
    if (names.empty()) {
        for (const hfs::file_info& f : info.all_files) {
            files.push_back(&f);
            paths.push_back(path_of(info, f));
        }
    }
    for (const std::string& name : names) {
        std::vector<std::string> wanted;
        const hfs::file_info* found = nullptr;
        if (mac_path(name, wanted)) {
            for (const hfs::file_info& f : info.all_files) {
                std::vector<std::string> path = path_of(info, f);
                if (same_path(path, wanted)) {
                    found = &f;
                    break;
                }
            }
        }
        if (found == nullptr) {
            error.fault = extract_fault::not_found;
            error.name = name;
            error.message = "no file " + quoted(name) +
                            " on the disk (give a path as mac-disk --list prints it, its "
                            "folders joined by ':')";
            return false;
        }
        bool again = false;
        for (const hfs::file_info* f : files)
            again = again || f == found;
        if (!again) {
            files.push_back(found);
            paths.push_back(path_of(info, *found));
        }
    }

    // Their file names: by the rule, then, where two fold alike, the later
    // with the lowest ` (N)` from 2 that no other name takes.
    std::vector<std::string> stems, endings, chosen(files.size());
    std::set<std::string> taken;
    for (const hfs::file_info* f : files) {
        const std::string ending = !data_only ? ".bin" : f->type == "PNTG" ? ".mac" : "";
        const std::string whole = file_name_for(f->name, ending);
        stems.push_back(whole.substr(0, whole.size() - ending.size()));
        endings.push_back(ending);
    }
    std::set<std::string> natural;
    for (std::size_t i = 0; i < files.size(); ++i)
        natural.insert(folded(stems[i] + endings[i]));
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::string name = stems[i] + endings[i];
        if (taken.count(folded(name)) != 0) {
            // A ` (N)` that another file has as its own name is not taken.
            for (unsigned n = 2;; ++n) {
                name = stems[i] + " (" + std::to_string(n) + ")" + endings[i];
                if (taken.count(folded(name)) == 0 && natural.count(folded(name)) == 0)
                    break;
            }
        }
        taken.insert(folded(name));
        chosen[i] = name;
    }

    // Nothing is written where any of them cannot go into MacBinary (a name
    // with a colon, on a damaged disk), checked by its header alone.
    for (std::size_t i = 0; i < files.size() && !data_only; ++i) {
        hfs::document header;
        header.name = files[i]->name;
        header.type = files[i]->type;
        header.creator = files[i]->creator;
        std::string ignored;
        if (hfs::error e = hfs::write_macbinary(header, 0, ignored)) {
            error.fault = extract_fault::library;
            error.library = e;
            error.name = path_text(paths[i]);
            error.message = path_text(paths[i]) + ": " + e.message + "; no file is written";
            return false;
        }
    }

    // Nothing is written while any of them is there already.
    const std::string prefix =
        folder.empty() || folder.back() == '/' || (sys::windows_paths && folder.back() == '\\')
            ? folder
            : folder + "/";
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (status_of(prefix + chosen[i]).exists) {
            error.fault = extract_fault::exists;
            error.path = prefix + chosen[i];
            error.message = error.path + ": exists, and is left alone; no file is written (move "
                                         "it away, or give another folder with -C)";
            return false;
        }
    }

    for (std::size_t i = 0; i < files.size(); ++i) {
        const hfs::file_info& f = *files[i];
        hfs::document d;
        d.name = f.name;
        d.type = f.type;
        d.creator = f.creator;
        d.finder_flags = f.finder_flags;
        d.created = f.created;
        d.modified = f.modified;
        hfs::error e = hfs::read_fork(volume, size, info, f, false, d.data);
        if (!e && !data_only)
            e = hfs::read_fork(volume, size, info, f, true, d.resource);
        std::string bytes;
        if (!e && !data_only)
            e = hfs::write_macbinary(d, 0, bytes);
        if (e) {
            error.fault = extract_fault::library;
            error.library = e;
            error.name = path_text(paths[i]);
            error.message = path_text(paths[i]) + ": " + e.message + undone(prefix, out);
            return false;
        }
        if (data_only)
            bytes = std::move(d.data);
        const std::string target = prefix + chosen[i];
        const std::string temporary =
            prefix + "." + chosen[i] + ".mac-disk-" + std::to_string(process_id()) + ".tmp";
        std::string why;
        bool existed = false;
        // No file is replaced, so a crash can lose none: the new file
        // reaches the storage in the system's own time, and a run of many
        // files waits for none.
        if (!write_temporary(temporary, bytes, false, 0, why, false) ||
            !move_to_new_name(temporary, target, existed, why)) {
            remove_temporary();
            error.fault = existed ? extract_fault::exists : extract_fault::file;
            error.path = target;
            error.message = target +
                            (existed ? ": appeared meanwhile, and is left alone"
                                     : ": cannot write it: " + why) +
                            undone(prefix, out);
            return false;
        }
        out.push_back({path_text(paths[i]), chosen[i], hfs::mac_roman_to_utf8(f.type),
                       hfs::mac_roman_to_utf8(f.creator), f.data_bytes, f.resource_bytes});
    }
    return true;
}

} // namespace mac_disk
