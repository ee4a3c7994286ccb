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

// The code points of UTF-8 text that the library made (well-formed).
std::vector<std::uint32_t> code_points(const std::string& utf8) {
    std::vector<std::uint32_t> out;
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    for (std::size_t i = 0; i < utf8.size();) {
        std::uint32_t c = p[i];
        std::size_t more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        c &= more == 3 ? 0x07u : more == 2 ? 0x0Fu : more == 1 ? 0x1Fu : 0x7Fu;
        ++i;
        for (; more > 0 && i < utf8.size(); --more, ++i)
            c = c << 6 | (p[i] & 0x3Fu);
        out.push_back(c);
    }
    return out;
}

void append_utf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Whether a file name that Windows forbids holds c.
bool forbidden(std::uint32_t c) {
    return c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) ||
           std::strchr("/\\:*?\"<>|", static_cast<int>(c < 0x80 ? c : 1)) != nullptr;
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

// A file's path on the volume as Mac Roman names, from the root down.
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

std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

} // namespace

std::string file_name_for(const std::string& mac_roman, const std::string& ending) {
    std::string name;
    for (std::uint32_t c : code_points(hfs::mac_roman_to_utf8(mac_roman))) {
        std::string one;
        append_utf8(one, forbidden(c) ? '_' : c);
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
    std::string out;
    for (std::uint32_t c : code_points(utf8)) {
        if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
            c += 0x20;
        else if (c == 0x152) // Œ
            c = 0x153;
        else if (c == 0x178) // Ÿ
            c = 0xFF;
        else if (c == 0x131) // dotless ı, which Windows takes as I
            c = 'i';
        append_utf8(out, c);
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
            error.message = path_text(paths[i]) + ": " + e.message;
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
            error.message = target + (existed ? ": appeared meanwhile, and is left alone"
                                              : ": cannot write it: " + why);
            return false;
        }
        out.push_back({path_text(paths[i]), chosen[i], hfs::mac_roman_to_utf8(f.type),
                       hfs::mac_roman_to_utf8(f.creator), f.data_bytes, f.resource_bytes});
    }
    return true;
}

} // namespace mac_disk
