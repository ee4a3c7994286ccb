// mac-disk: puts MacPaint documents on an HFS floppy disk image, or an MFS
// one of 400 KiB, typed PNTG/MPNT, adds them to an existing volume, lists a
// volume, or wraps one document in MacBinary II.
//
// Every argument is checked before anything is written. A disk is built in
// memory, written as a temporary file beside DISK, read back by the
// library's checking reader, and only then renamed onto DISK, so a failure
// at any point leaves an existing DISK as it was.
#include "extract.h"
#include "hfs.h"
#include "mac_disk_system.h"
#include "macpaint.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

const char* const usage_text =
    "usage: mac-disk [-s 400|800|1440] [-l LABEL] [--add [--partition N] | --replace]\n"
    "                [--json] [--] DISK DOCUMENT[:NAME]...\n"
    "       mac-disk --macbinary [--json] [--] DOCUMENT[:NAME]\n"
    "       mac-disk --list [--json] [--partition N] DISK\n"
    "       mac-disk --extract [--data] [-C FOLDER] [--partition N] [--json] [--]\n"
    "                DISK [NAME...]\n"
    "       mac-disk --help | --version\n"
    "\n"
    "Makes DISK, an HFS disk image of 800 KiB (the default) or 1440 KiB, or an\n"
    "MFS one of 400 KiB for the Macintosh 128K and 512K, holding each MacPaint\n"
    "DOCUMENT with type PNTG and creator MPNT, under NAME or else under the\n"
    "document's file name without its ending. A DOCUMENT may be a MacBinary\n"
    "file holding one, or holding any other file, which goes on the disk as it\n"
    "is, or - for standard input (which needs :NAME).\n"
    "Names and the label are written in Mac Roman: a name is 1 to 31 bytes of it,\n"
    "the label 1 to 27, neither with a colon, and no two names may differ only\n"
    "in letter case. An existing DISK is changed only with --add or --replace,\n"
    "and only once the new disk is complete. A new DISK named *.image is a Disk\n"
    "Copy 4.2 image; an existing one is read and written back in its own form:\n"
    "raw, Disk Copy 4.2, a partition of an Apple partition map, or either of\n"
    "the first two in MacBinary.\n"
    "\n"
    "options:\n"
    "  -s 400|800|1440\n"
    "                the size of a new disk in KiB (default 800); 400 KiB, for\n"
    "                the Macintosh 128K and 512K, is MFS\n"
    "  -l LABEL      the name of a new disk (default MacPaint)\n"
    "  --add         add the documents to the existing HFS or MFS volume DISK\n"
    "  --replace     make a new disk in the place of the existing disk image DISK\n"
    "  --macbinary   write DOCUMENT to standard output as a MacBinary II file\n"
    "  --list        print DISK's label, its form and format, its free bytes and\n"
    "                its files\n"
    "  --extract     copy DISK's files, or those NAMEs (with their folders joined\n"
    "                by : as --list prints them), into the current folder as\n"
    "                MacBinary II files, NAME.bin; a character that a system\n"
    "                refuses in a file name becomes _, and of names alike the\n"
    "                later get \" (2)\", \" (3)\"...; no existing file is replaced\n"
    "  --data        with --extract: the data fork alone, NAME.mac for a MacPaint\n"
    "                document, NAME for any other file\n"
    "  -C FOLDER     with --extract: into FOLDER, which must exist\n"
    "  --partition N the Nth volume of DISK's partition map, its Apple_HFS\n"
    "                partitions counted first, then its Apple_MFS ones (default 1)\n"
    "  --json        for programs, with any of the above: print the listing of\n"
    "                --list or the files of --extract, or a refusal on standard\n"
    "                error, as one JSON object on one line\n"
    "  --help        print this help and exit\n"
    "  --version     print the version and exit\n"
    "\n"
    "The options come before the operands, in any order; after them, a word that\n"
    "starts with - is an operand.\n";

// The largest file read as a document: more than any floppy holds.
constexpr std::size_t document_limit = 4 << 20;

// What kind of refusal a run ends in: the word that --json gives programs.
enum class refusal {
    usage,          // the command line or the environment
    file,           // a file cannot be read, written or locked, or is missing or a folder
    exists,         // DISK exists, and neither --add nor --replace is given
    not_a_document, // a DOCUMENT that is not a MacPaint document
    bad_name,       // a name or the label that the disk cannot hold
    duplicate_name, // two names that the disk takes as one
    no_room,        // the documents do not fit
    not_found,      // a NAME that --extract does not find on DISK
    not_a_volume,   // DISK is not an HFS or MFS volume
    damaged,        // DISK's volume contradicts itself
    unsupported,    // DISK's volume uses what the library does not handle
};

const char* word_of(refusal r) {
    switch (r) {
    case refusal::usage:
        return "usage";
    case refusal::file:
        return "file";
    case refusal::exists:
        return "exists";
    case refusal::not_a_document:
        return "not_a_document";
    case refusal::bad_name:
        return "bad_name";
    case refusal::duplicate_name:
        return "duplicate_name";
    case refusal::no_room:
        return "no_room";
    case refusal::not_found:
        return "not_found";
    case refusal::not_a_volume:
        return "not_a_volume";
    case refusal::damaged:
        return "damaged";
    case refusal::unsupported:
        return "unsupported";
    }
    return "usage";
}

constexpr std::size_t no_index = static_cast<std::size_t>(-1);

// Why a run stops: its message, as the user reads it, and the same facts as
// data for --json. Each field is set only where it applies.
struct failure {
    refusal fault = refusal::usage;
    std::string message;
    std::size_t document = no_index; // among the DOCUMENT operands
    std::size_t other = no_index;    // the earlier document of a duplicate name
    bool label = false;              // a fault of the label
    bool has_name = false;
    std::string name; // UTF-8, as given
    const char* name_fault = nullptr;
    std::string character; // UTF-8
    const char* room = nullptr;
    std::uint64_t missing = 0; // bytes more than there is room for, where blocks run out
    unsigned fits_on = 0;      // the size in KiB of a new disk that takes every document
    const char* structure = nullptr;
    bool has_path = false;
    std::string path;
};

[[noreturn]] void fail(failure f) {
    throw f;
}

[[noreturn]] void fail(refusal fault, const std::string& message) {
    failure f;
    f.fault = fault;
    f.message = message;
    fail(std::move(f));
}

[[noreturn]] void fail_usage(const std::string& message) {
    fail(refusal::usage, message);
}

// A refusal about one file: path as the user gave it.
[[noreturn]] void fail_at(refusal fault, const std::string& path, const std::string& message) {
    failure f;
    f.fault = fault;
    f.message = message;
    f.has_path = true;
    f.path = path;
    fail(std::move(f));
}

// JSON text: a string in quotes, with quotes, backslashes and control
// characters escaped. Bytes that are not UTF-8 (a file name on a system
// that allows them) become U+FFFD, so that the text stays JSON.
std::string json_string(const std::string& text) {
    std::string out = "\"";
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = p[i];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        if (c < 0x20 || c == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
            out += escape;
            ++i;
            continue;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        // A lead byte, its count of continuation bytes, and the range of the
        // first of them (which rules out overlong forms and surrogates).
        std::size_t length = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            length = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 2;
            if (c == 0xE0)
                low = 0xA0;
            if (c == 0xED)
                high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 3;
            if (c == 0xF0)
                low = 0x90;
            if (c == 0xF4)
                high = 0x8F;
        }
        // Where the sequence breaks off, the lead byte and the continuation
        // bytes that fitted so far make one U+FFFD, as Unicode recommends.
        std::size_t fitted = 0;
        while (length > 0 && fitted < length && i + 1 + fitted < n) {
            const unsigned char next = p[i + 1 + fitted];
            if (next < (fitted == 0 ? low : 0x80) || next > (fitted == 0 ? high : 0xBF))
                break;
            ++fitted;
        }
        if (length == 0 || fitted < length) {
            out += "\xEF\xBF\xBD";
            i += 1 + fitted;
            continue;
        }
        out.append(text, i, length + 1);
        i += length + 1;
    }
    return out + "\"";
}

// One JSON object, written a member at a time.
class json_object {
  public:
    json_object& text(const char* key, const std::string& value) {
        return member(key, json_string(value));
    }
    json_object& number(const char* key, std::uint64_t value) {
        return member(key, std::to_string(value));
    }
    json_object& truth(const char* key, bool value) {
        return member(key, value ? "true" : "false");
    }
    // value is JSON already: an array or an object.
    json_object& member(const char* key, const std::string& value) {
        text_ += (text_.size() > 1 ? "," : "") + json_string(key) + ":" + value;
        return *this;
    }
    std::string done() const { return text_ + "}"; }

  private:
    std::string text_ = "{";
};

// A refusal for programs, as one JSON object.
std::string json_of(const failure& f, const std::string& line) {
    json_object o;
    o.text("fault", word_of(f.fault)).text("message", line);
    if (f.document != no_index)
        o.number("document", f.document);
    if (f.other != no_index)
        o.number("other", f.other);
    if (f.label)
        o.truth("label", true);
    if (f.has_name)
        o.text("name", f.name);
    if (f.name_fault != nullptr)
        o.text("nameFault", f.name_fault);
    if (!f.character.empty())
        o.text("character", f.character);
    if (f.room != nullptr)
        o.text("room", f.room);
    // Bytes only where blocks run out: a catalog's nodes and its IDs are
    // no count of bytes.
    if (f.missing != 0)
        o.number("missing", f.missing);
    if (f.fits_on != 0)
        o.number("fitsOn", f.fits_on);
    if (f.structure != nullptr)
        o.text("structure", f.structure);
    if (f.has_path)
        o.text("path", f.path);
    return o.done();
}

std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

// A line as the user sees it: each control character (C0, DEL, and the C1
// range U+0080 to U+009F in UTF-8) shown as '?', as --list shows them, so
// that a file name or a NAME cannot break the line or send a terminal its
// commands. Every other byte stays as it is.
std::string printable(const std::string& line) {
    std::string out;
    out.reserve(line.size());
    for (std::size_t i = 0; i < line.size(); ++i) {
        const auto c = static_cast<unsigned char>(line[i]);
        const bool c1 = c == 0xC2 && i + 1 < line.size() &&
                        static_cast<unsigned char>(line[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(line[i + 1]) <= 0x9F;
        if (c1)
            ++i;
        out += c < 0x20 || c == 0x7F || c1 ? '?' : line[i];
    }
    return out;
}

// The first character of UTF-8 text as U+XXXX, for a character that Mac
// Roman lacks (the library checked the text as UTF-8).
std::string code_point(const std::string& utf8) {
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const std::size_t n = utf8.size();
    std::uint32_t c = n == 0 ? 0 : p[0];
    if (n >= 2 && p[0] >= 0xC0 && p[0] < 0xE0)
        c = (p[0] & 0x1Fu) << 6 | (p[1] & 0x3Fu);
    else if (n >= 3 && p[0] >= 0xE0 && p[0] < 0xF0)
        c = (p[0] & 0x0Fu) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);
    else if (n >= 4 && p[0] >= 0xF0)
        c = (p[0] & 0x07u) << 18 | (p[1] & 0x3Fu) << 12 | (p[2] & 0x3Fu) << 6 | (p[3] & 0x3Fu);
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
    return text;
}

// The longest names and labels that the catalog takes, in Mac Roman bytes,
// as hfs::check_name and hfs::check_label apply them.
constexpr std::size_t max_name_bytes = 31;
constexpr std::size_t max_label_bytes = 27;

const char* word_of(hfs::name_fault f) {
    switch (f) {
    case hfs::name_fault::empty:
        return "empty";
    case hfs::name_fault::too_long:
        return "too_long";
    case hfs::name_fault::colon:
        return "colon";
    case hfs::name_fault::control_character:
        return "control_character";
    case hfs::name_fault::dots:
        return "dots";
    case hfs::name_fault::not_utf8:
        return "not_utf8";
    case hfs::name_fault::not_in_mac_roman:
        return "not_in_mac_roman";
    case hfs::name_fault::type_creator:
        return "type_creator";
    case hfs::name_fault::none:
        break;
    }
    return nullptr;
}

const char* word_of(hfs::room_fault r) {
    switch (r) {
    case hfs::room_fault::blocks:
        return "blocks";
    case hfs::room_fault::catalog:
        return "catalog";
    case hfs::room_fault::ids:
        return "ids";
    case hfs::room_fault::run:
        return "run";
    case hfs::room_fault::macbinary:
        return "macbinary";
    case hfs::room_fault::directory:
        return "directory";
    case hfs::room_fault::none:
        break;
    }
    return nullptr;
}

const char* word_of(hfs::structure s) {
    switch (s) {
    case hfs::structure::image:
        return "image";
    case hfs::structure::mdb:
        return "mdb";
    case hfs::structure::volume_bitmap:
        return "volume_bitmap";
    case hfs::structure::extents_file:
        return "extents_file";
    case hfs::structure::extents_tree:
        return "extents_tree";
    case hfs::structure::catalog_file:
        return "catalog_file";
    case hfs::structure::catalog_tree:
        return "catalog_tree";
    case hfs::structure::catalog_node:
        return "catalog_node";
    case hfs::structure::catalog_record:
        return "catalog_record";
    case hfs::structure::thread:
        return "thread";
    case hfs::structure::folder:
        return "folder";
    case hfs::structure::data_fork:
        return "data_fork";
    case hfs::structure::resource_fork:
        return "resource_fork";
    case hfs::structure::allocation_block:
        return "allocation_block";
    case hfs::structure::disk_copy:
        return "disk_copy";
    case hfs::structure::macbinary:
        return "macbinary";
    case hfs::structure::partition_map:
        return "partition_map";
    case hfs::structure::mfs_volume:
        return "mfs_volume";
    case hfs::structure::mfs_block_map:
        return "mfs_block_map";
    case hfs::structure::mfs_directory:
        return "mfs_directory";
    case hfs::structure::none:
        break;
    }
    return nullptr;
}

// A refusal for an error of the library, said as message, with the
// library's facts: which document, what of a name, what runs out, which
// structure of a volume.
failure from_library(const hfs::error& e, const std::string& message) {
    failure f;
    f.message = message;
    switch (e.code) {
    case hfs::fault::none:
    case hfs::fault::bad_name:
        f.fault = refusal::bad_name;
        break;
    case hfs::fault::duplicate_name:
        f.fault = refusal::duplicate_name;
        break;
    case hfs::fault::no_room:
        f.fault = refusal::no_room;
        break;
    case hfs::fault::not_a_volume:
        f.fault = refusal::not_a_volume;
        break;
    case hfs::fault::damaged:
        f.fault = refusal::damaged;
        break;
    case hfs::fault::unsupported:
        f.fault = refusal::unsupported;
        break;
    }
    if (e.document != hfs::no_document)
        f.document = e.document;
    if (e.other != hfs::no_document)
        f.other = e.other;
    f.label = e.label;
    f.name_fault = word_of(e.name_fault);
    if (e.name_fault == hfs::name_fault::not_in_mac_roman)
        f.character = e.character;
    f.room = word_of(e.room);
    f.missing = e.room == hfs::room_fault::blocks ? e.missing : 0;
    f.structure = word_of(e.structure);
    return f;
}

// The same about a disk or a file: path as the user gave it.
failure from_library(const hfs::error& e, const std::string& path, const std::string& message) {
    failure f = from_library(e, message);
    f.has_path = true;
    f.path = path;
    return f;
}

// A name or the label, given as utf8, that the library refuses: the
// library's facts, and a message that quotes it.
failure bad_name(const hfs::error& e, const std::string& utf8, bool label) {
    const std::string what = label ? "the label" : "the name";
    const std::string lead = what + (utf8.empty() ? "" : " " + quoted(utf8));
    std::string message;
    switch (e.name_fault) {
    case hfs::name_fault::empty:
        message = lead + " is empty";
        break;
    case hfs::name_fault::too_long:
        message = lead + " is " + std::to_string(e.length) + " bytes in Mac Roman, and at most " +
                  std::to_string(label ? max_label_bytes : max_name_bytes) + " fit";
        break;
    case hfs::name_fault::colon:
        message = lead + " holds a colon, which separates names";
        break;
    case hfs::name_fault::control_character:
        message = lead + " holds a control character";
        break;
    case hfs::name_fault::dots:
        message = what + " is \".\" or \"..\", which a Mac's disk checker refuses";
        break;
    case hfs::name_fault::not_in_mac_roman:
        message = lead +
                  " has a character that Mac Roman, the classic Mac's character set, does not "
                  "have: " +
                  quoted(e.character) + " (" + code_point(e.character) + ")";
        break;
    default:
        message = lead + ": " + e.message;
        break;
    }
    failure f = from_library(e, message);
    f.label = label;
    f.has_name = true;
    f.name = utf8;
    return f;
}

std::string to_mac_roman(const std::string& utf8, bool label) {
    std::string mac;
    hfs::error e = hfs::utf8_to_mac_roman(utf8, mac);
    if (!e)
        e = label ? hfs::check_label(mac) : hfs::check_name(mac);
    if (e)
        fail(bad_name(e, utf8, label));
    return mac;
}

// Whether bytes are a MacPaint document, by the format's own check.
bool is_document(const std::string& bytes) {
    return macpaint_is_document(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// One DOCUMENT[:NAME] argument, read and named: a MacPaint document, or a
// MacBinary file of any kind, whose forks, type, creator, Finder flags and
// dates go on the disk as they are.
struct source {
    std::string argument;
    std::string path;      // empty for standard input
    std::string name_utf8; // as the user sees it
    std::string mac_name;  // on the disk
    std::string data;
    hfs::document file; // its type, creator, resource fork, flags and dates
};

// Where the last folder separator of a path stands, or npos: '/' everywhere,
// and on Windows also a backslash and the ':' after a drive letter.
std::size_t last_separator(const std::string& path) {
#ifdef _WIN32
    return path.find_last_of("/\\:");
#else
    return path.find_last_of('/');
#endif
}

std::string base_name(const std::string& path) {
    const std::size_t slash = last_separator(path);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0)
        name.erase(dot);
    return name;
}

// Whether the colon at index of a path is a Windows drive letter's (C:),
// which no DOCUMENT:NAME splits at.
bool drive_colon(const std::string& path, std::size_t index) {
    return sys::windows_paths && index == 1 &&
           ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

// Where a DOCUMENT[:NAME] argument's NAME starts, at a colon, or npos where
// the whole argument is the document. The document is the longest part
// before a colon that names an existing file (or is -, standard input), so
// that a file name may hold colons and a NAME that holds one is refused for
// its colon, not as a missing file. Where no part names a file, the first
// colon ends the document (not a drive letter's), so that the message names
// the file that is missing as typed up to there.
std::size_t name_colon(const std::string& argument) {
    if (argument == "-" || mac_disk::status_of(argument).exists)
        return std::string::npos;
    for (std::size_t colon = argument.rfind(':'); colon != std::string::npos && colon > 0;
         colon = argument.rfind(':', colon - 1)) {
        const std::string path = argument.substr(0, colon);
        if (!drive_colon(argument, colon) && (path == "-" || mac_disk::status_of(path).exists))
            return colon;
    }
    for (std::size_t colon = argument.find(':'); colon != std::string::npos;
         colon = argument.find(':', colon + 1))
        if (!drive_colon(argument, colon))
            return colon;
    return std::string::npos;
}

source read_source(const std::string& argument, bool& stdin_taken, const std::string& disk) {
    source s;
    s.argument = argument;
    bool named = false;
    std::string path = argument;
    const std::size_t colon = name_colon(argument);
    if (colon != std::string::npos) {
        path = argument.substr(0, colon);
        s.name_utf8 = argument.substr(colon + 1);
        named = true;
        if (s.name_utf8.empty()) {
            failure f;
            f.fault = refusal::bad_name;
            f.message = argument + ": the name after the colon is empty";
            f.has_name = true;
            f.name_fault = word_of(hfs::name_fault::empty);
            fail(std::move(f));
        }
    }
    const bool from_stdin = path == "-";
    if (from_stdin) {
        if (!named)
            fail_usage("-: standard input needs a name: -:NAME");
        if (stdin_taken)
            fail_usage("-: standard input can be read only once");
        stdin_taken = true;
    } else {
        const mac_disk::file_status st = mac_disk::status_of(path);
        if (!st.exists)
            fail_at(refusal::file, path, path + ": no such file");
        if (st.folder)
            fail_at(refusal::file, path, path + ": a folder, not a MacPaint document");
        if (!disk.empty() && mac_disk::same_file(disk, path))
            fail_at(refusal::file, path, path + ": the disk and a document are the same file");
        s.path = path;
    }
    std::string bytes, why;
    const std::string shown = from_stdin ? "standard input" : path;
    if (!mac_disk::read_all(s.path, document_limit, bytes, why))
        fail_at(refusal::file, path, shown + ": " + why);
    hfs::document wrapped;
    if (hfs::read_macbinary(bytes, wrapped)) {
        // A MacPaint document in MacBinary must be one; any other file goes
        // on the disk as it is.
        if (wrapped.type == "PNTG" && !is_document(wrapped.data))
            fail_at(refusal::not_a_document, path,
                    shown + ": a MacBinary file of a MacPaint document (type PNTG) whose data "
                            "fork is not one");
        s.data = std::move(wrapped.data);
        s.file.type = wrapped.type;
        s.file.creator = wrapped.creator;
        s.file.resource = std::move(wrapped.resource);
        s.file.finder_flags = wrapped.finder_flags;
        s.file.created = wrapped.created;
        s.file.modified = wrapped.modified;
        if (!named) {
            if (hfs::error e = hfs::check_name(wrapped.name)) {
                failure f = from_library(
                    e, path,
                    shown + ": the name in its MacBinary header: " + e.message + "; give :NAME");
                f.has_name = true;
                f.name = hfs::mac_roman_to_utf8(wrapped.name);
                fail(std::move(f));
            }
            s.mac_name = wrapped.name;
            s.name_utf8 = hfs::mac_roman_to_utf8(wrapped.name);
            return s;
        }
    } else if (!is_document(bytes)) {
        fail_at(refusal::not_a_document, path,
                shown + ": not a MacPaint document (a 512-byte header, then 720 packed rows of "
                        "72 bytes), nor a MacBinary file holding one");
    } else {
        s.data = std::move(bytes);
    }
    if (!named)
        s.name_utf8 = base_name(path);
    try {
        s.mac_name = to_mac_roman(s.name_utf8, false);
    } catch (failure& f) {
        // A colon after DOCUMENT: the name as typed, and one that would do.
        if (named && s.name_utf8.find(':') != std::string::npos) {
            std::string dashed = s.name_utf8;
            for (char& c : dashed)
                if (c == ':')
                    c = '-';
            f.message = "the name " + quoted(s.name_utf8) +
                        " holds a colon, which a name on a Mac cannot hold; give one without, "
                        "such as " +
                        quoted(dashed);
        }
        // A name taken from the file's name: which file, and how to give
        // another.
        if (!named) {
            f.message = path + ": " + f.message + "; give DOCUMENT:NAME to name it otherwise";
            f.has_path = true;
            f.path = path;
        }
        throw;
    }
    return s;
}

// The same for the DOCUMENT operand at index, which any refusal names.
source read_source(const std::string& argument, std::size_t index, bool& stdin_taken,
                   const std::string& disk) {
    try {
        return read_source(argument, stdin_taken, disk);
    } catch (failure& f) {
        f.document = index;
        throw;
    }
}

// Why a Mac takes two names that differ in their Mac Roman bytes as one,
// as the words after the earlier name: by letter case, by a no-break space
// (0xCA) where the other has a space, or by both. The names are equal to
// the catalog's comparison, which weighs each byte on its own, so they are
// as long as each other.
std::string how_names_differ(const std::string& before, const std::string& now) {
    constexpr char space = ' ', no_break = static_cast<char>(0xCA);
    bool here = false, there = false, letters = false; // a no-break space in now, in before
    for (std::size_t i = 0; i < before.size() && i < now.size(); ++i) {
        if (before[i] == space && now[i] == no_break)
            here = true;
        else if (before[i] == no_break && now[i] == space)
            there = true;
        else if (before[i] != now[i])
            letters = true;
    }
    if (!here && !there)
        return "; a Mac does not tell capital letters from small ones";
    if (letters)
        return "; a Mac does not tell capital letters from small ones, nor a no-break space "
               "from a space";
    if (here && there)
        return "; a Mac does not tell a no-break space from a space";
    return std::string(here ? ", with a space where this one has a no-break space"
                            : ", with a no-break space where this one has a space") +
           "; a Mac does not tell the two apart";
}

// Whether UTF-8 text holds a combining accent (U+0300 to U+036F), written
// apart from its letter.
bool decomposed(const std::string& utf8) {
    for (std::size_t i = 0; i + 1 < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        const auto next = static_cast<unsigned char>(utf8[i + 1]);
        if ((c == 0xCC && next >= 0x80 && next <= 0xBF) ||
            (c == 0xCD && next >= 0x80 && next <= 0xAF))
            return true;
    }
    return false;
}

// Why two names that differ as typed are one in Mac Roman: an accent
// written as a character of its own (decomposed) in one of them or both,
// which the disk composes, as the words after the earlier name.
std::string how_accents_differ(const std::string& before, const std::string& now) {
    const bool here = decomposed(now), there = decomposed(before);
    if (here && !there)
        return "; this one is written with a separate accent, decomposed, and the disk composes "
               "it";
    if (there && !here)
        return ", written with a separate accent, decomposed, which the disk composes";
    return "; the two write their accents apart in different ways, and the disk composes both";
}

std::vector<source> read_sources(const std::vector<std::string>& arguments,
                                 const std::string& disk) {
    std::vector<source> sources;
    bool stdin_taken = false;
    for (const std::string& a : arguments) {
        sources.push_back(read_source(a, sources.size(), stdin_taken, disk));
        const source& s = sources.back();
        for (std::size_t i = 0; i + 1 < sources.size(); ++i) {
            const source& before = sources[i];
            if (hfs::compare_names(before.mac_name, s.mac_name) != 0)
                continue;
            // The same name, as typed or in Mac Roman (a letter and its
            // accent written apart), or two that the catalog takes as one.
            std::string why;
            if (before.mac_name != s.mac_name)
                why = " (as " + quoted(before.name_utf8) + " before it" +
                      how_names_differ(before.mac_name, s.mac_name) + ")";
            else if (before.name_utf8 != s.name_utf8)
                why = " (as " + quoted(before.name_utf8) + " before it" +
                      how_accents_differ(before.name_utf8, s.name_utf8) + ")";
            failure f;
            f.fault = refusal::duplicate_name;
            f.message = "the name " + quoted(s.name_utf8) + " is given twice" + why;
            f.document = sources.size() - 1;
            f.other = i;
            f.has_name = true;
            f.name = s.name_utf8;
            fail(std::move(f));
        }
    }
    return sources;
}

// The date of everything written: SOURCE_DATE_EPOCH taken as UTC where it
// is set, so that the same input gives the same bytes anywhere; else now.
std::uint32_t mac_date() {
    const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
    if (epoch == nullptr)
        return mac_disk::mac_now();
    const std::string text = epoch;
    constexpr unsigned long long last = 0xFFFFFFFFull - 2082844800ull;
    unsigned long long value = 0;
    bool ok = !text.empty() && text.size() <= 10;
    for (char c : text) {
        ok = ok && c >= '0' && c <= '9';
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (!ok || value > last)
        fail_usage("SOURCE_DATE_EPOCH is " + quoted(text) +
                   ": give whole seconds since 1970-01-01 00:00 UTC, from 0 to " +
                   std::to_string(last) + " (2040-02-06), the dates a Mac keeps");
    return static_cast<std::uint32_t>(value + 2082844800ull);
}

std::string size_name(hfs::disk_size size) {
    return size == hfs::disk_size::k800   ? "800 KiB"
           : size == hfs::disk_size::k400 ? "400 KiB"
                                          : "1440 KiB";
}

// The documents for the library, each source's data moved into them: the
// sources keep their names and arguments for the messages.
std::vector<hfs::document> take_documents(std::vector<source>& sources) {
    std::vector<hfs::document> docs;
    docs.reserve(sources.size());
    for (source& s : sources) {
        hfs::document d = std::move(s.file);
        d.name = s.mac_name;
        d.data = std::move(s.data);
        docs.push_back(std::move(d));
    }
    return docs;
}

std::vector<hfs::document_size> sizes_of(const std::vector<hfs::document>& documents) {
    std::vector<hfs::document_size> sizes;
    for (const hfs::document& d : documents)
        sizes.push_back({d.name, d.data.size(), d.resource.size()});
    return sizes;
}

// The arguments from the first that does not fit after those before it:
// each of them, or the first few and a count where they are many. Where
// the library names no document, every one.
std::string the_rest(const std::vector<source>& sources, std::size_t from) {
    constexpr std::size_t most = 8;
    if (from >= sources.size())
        from = 0;
    const std::size_t count = sources.size() - from;
    const std::size_t shown = count > most + 1 ? most : count;
    std::string list;
    for (std::size_t i = from; i < from + shown; ++i)
        list += (list.empty() ? "" : ", ") + sources[i].argument;
    if (shown < count)
        list += " and " + std::to_string(count - shown) + " more";
    return list;
}

void check_new_disk_room(hfs::disk_size size, const std::string& label,
                         const std::vector<source>& sources,
                         const std::vector<hfs::document>& documents) {
    const std::vector<hfs::document_size> sizes = sizes_of(documents);
    hfs::error e = hfs::check_room(size, label, sizes);
    if (!e)
        return;
    if (e.code != hfs::fault::no_room)
        fail(from_library(e, e.message));
    // Whether the larger disk takes them all: a second question to the
    // library.
    const bool larger_fits =
        size == hfs::disk_size::k800 && !hfs::check_room(hfs::disk_size::k1440, label, sizes);
    const std::string hint =
        larger_fits ? "try -s 1440, or fewer documents" : "put fewer documents on each disk";
    failure f = from_library(
        e, "these do not fit on the " + size_name(size) +
               " disk after the documents before them: " + the_rest(sources, e.document) + " (" +
               e.message + "); " + hint);
    if (larger_fits)
        f.fits_on = 1440;
    fail(std::move(f));
}

struct options {
    hfs::disk_size size = hfs::disk_size::k800;
    bool size_given = false;
    std::string label = "MacPaint";
    bool label_given = false;
    bool add = false, replace = false, macbinary = false, list = false, json = false;
    bool extract = false, data = false;
    std::string folder; // -C FOLDER
    bool folder_given = false;
    std::size_t partition = 0; // --partition N: the map's Nth volume, 0 where not given
    std::vector<std::string> operands;
};

options parse(const std::vector<std::string>& words) {
    options o;
    std::size_t i = 1;
    for (; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (w == "--") {
            ++i;
            break;
        }
        // "-" and "-:NAME" are standard input, not options.
        if (w.size() < 2 || w[0] != '-' || w[1] == ':')
            break;
        if (w == "--partition") {
            if (i + 1 >= words.size())
                fail_usage("--partition needs a number: 1 for the first volume of the map");
            const std::string& value = words[++i];
            std::size_t n = 0;
            bool ok = !value.empty() && value.size() <= 6;
            for (char c : value) {
                ok = ok && c >= '0' && c <= '9';
                n = n * 10 + static_cast<std::size_t>(c - '0');
            }
            if (!ok || n == 0)
                fail_usage("--partition takes a number from 1, not " + value);
            o.partition = n;
        } else if (w == "-C") {
            if (i + 1 >= words.size())
                fail_usage("-C needs a folder");
            o.folder = words[++i];
            o.folder_given = true;
        } else if (w == "--extract") {
            o.extract = true;
        } else if (w == "--data") {
            o.data = true;
        } else if (w == "-s" || w == "-l") {
            if (i + 1 >= words.size())
                fail_usage(w + (w == "-s" ? " needs a size: 400, 800 or 1440" : " needs a label"));
            const std::string& value = words[++i];
            if (w == "-s") {
                if (value == "400")
                    o.size = hfs::disk_size::k400;
                else if (value == "800")
                    o.size = hfs::disk_size::k800;
                else if (value == "1440")
                    o.size = hfs::disk_size::k1440;
                else
                    fail_usage("the size is 400, 800 or 1440, not " + value);
                o.size_given = true;
            } else {
                o.label = value;
                o.label_given = true;
            }
        } else if (w == "--add") {
            o.add = true;
        } else if (w == "--replace") {
            o.replace = true;
        } else if (w == "--macbinary") {
            o.macbinary = true;
        } else if (w == "--list") {
            o.list = true;
        } else if (w == "--json") {
            o.json = true;
        } else {
            fail_usage("unknown option " + w +
                       " (give -- before a file name that starts with -); "
                       "see the usage with mac-disk --help");
        }
    }
    o.operands.assign(words.begin() + static_cast<std::ptrdiff_t>(i), words.end());
    if (o.extract) {
        if (o.add || o.replace || o.macbinary || o.list || o.size_given || o.label_given)
            fail_usage("--extract takes no -s, -l, --add, --replace, --macbinary or --list");
        if (o.operands.empty())
            fail_usage("--extract takes a DISK, and NAMEs of its files or none for all; see "
                       "mac-disk --help");
        return o;
    }
    if (o.data || o.folder_given)
        fail_usage(std::string(o.data ? "--data" : "-C") + " goes with --extract");
    if (o.add && o.replace)
        fail_usage("--add and --replace exclude each other: --add keeps what DISK holds, --replace "
                   "does not");
    if ((o.macbinary || o.list) && (o.add || o.replace || o.size_given || o.label_given))
        fail_usage(std::string(o.macbinary ? "--macbinary" : "--list") +
                   " takes no -s, -l, --add or --replace");
    if (o.partition != 0 && !o.list && !o.add)
        fail_usage("--partition goes with --list, --add or --extract");
    if (o.macbinary && o.list)
        fail_usage("--macbinary and --list exclude each other");
    if (o.macbinary && o.operands.size() != 1)
        fail_usage("--macbinary takes one DOCUMENT[:NAME]; see mac-disk --help");
    if (o.list && o.operands.size() != 1)
        fail_usage("--list takes one DISK; see mac-disk --help");
    if (!o.macbinary && !o.list && o.operands.size() < 2)
        fail_usage("give a DISK and at least one DOCUMENT; see mac-disk --help");
    return o;
}

// What the user sees of Mac Roman text: UTF-8, with control bytes shown as
// '?', so that a listing stays one line a file.
std::string shown(const std::string& mac_roman) {
    std::string text = mac_roman;
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    return hfs::mac_roman_to_utf8(text);
}

// Finds the volume in the file's bytes, in whatever form it comes, and
// reads it, refusing it as the library does.
void read_volume_in(const std::string& disk, const unsigned char* bytes, std::size_t size,
                    std::size_t partition, hfs::volume_form& form, hfs::volume_info& info,
                    bool listing = false) {
    hfs::error e = hfs::find_volume(bytes, size, partition, form);
    if (e.check == hfs::volume_check::no_partition_map ||
        e.check == hfs::volume_check::no_such_partition)
        fail(from_library(e, disk,
                          disk + ": --partition " + std::to_string(partition) + ": " + e.message));
    if (!e)
        e = hfs::read_volume(bytes + form.offset, form.size, info);
    if (e.code == hfs::fault::not_a_volume)
        fail(from_library(e, disk, disk + ": not an HFS or MFS disk image (" + e.message + ")"));
    // A listing changes nothing, so only a change says that it leaves the
    // disk alone.
    if (e)
        fail(from_library(e, disk,
                          disk + ": cannot read the whole volume" +
                              (listing ? "" : ", so it is left alone") + ": " + e.message));
}

// Maps DISK, to read only, and reads its volume.
void read_disk(const std::string& disk, std::size_t partition, mac_disk::file_map& map,
               hfs::volume_form& form, hfs::volume_info& info, bool listing = false) {
    std::string why;
    if (!map.open(disk, false, why))
        fail_at(refusal::file, disk, disk + ": " + why);
    read_volume_in(disk, map.data(), map.size(), partition, form, info, listing);
}

// The form the volume comes in, as --list says it.
std::string form_text(const hfs::volume_form& form) {
    std::string inner = "raw";
    if (form.container == hfs::container::disk_copy)
        inner = "Disk Copy 4.2";
    if (form.container == hfs::container::partition)
        inner = "partition " + std::to_string(form.entry) + " of " +
                std::to_string(form.partitions.size()) + " (" +
                shown(form.partitions[form.entry - 1].type) + ")";
    return form.macbinary ? "MacBinary, " + inner : inner;
}

// Whether DISK's name asks for a Disk Copy 4.2 image: it ends in .image,
// in any case.
bool disk_copy_name(const std::string& disk) {
    const std::string ending = ".image";
    if (disk.size() <= ending.size())
        return false;
    for (std::size_t i = 0; i < ending.size(); ++i) {
        char c = disk[disk.size() - ending.size() + i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != ending[i])
            return false;
    }
    return true;
}

// A Mac date as ISO 8601 without a zone, since a Mac keeps local time:
// the days since 1904-01-01 turned into a date of the Gregorian calendar,
// counted in its cycles of 400 years from 0000-03-01.
std::string iso_date(std::uint32_t mac) {
    const long long z = mac / 86400 + 695361; // 1904-01-01 is day 695361
    const long long era = z / 146097;
    const long long day_of_era = z - era * 146097;
    const long long year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const long long day_of_year =
        day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const long long march_month = (5 * day_of_year + 2) / 153;
    const long long day = day_of_year - (153 * march_month + 2) / 5 + 1;
    const long long month = march_month < 10 ? march_month + 3 : march_month - 9;
    const long long year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
    const std::uint32_t seconds = mac % 86400;
    char text[32];
    std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02u:%02u:%02u", year, month, day,
                  static_cast<unsigned>(seconds / 3600), static_cast<unsigned>(seconds / 60 % 60),
                  static_cast<unsigned>(seconds % 60));
    return text;
}

int list(const std::string& disk, std::size_t partition, bool json) {
    const mac_disk::file_status st = mac_disk::status_of(disk);
    if (!st.exists)
        fail_at(refusal::file, disk, disk + ": no such file");
    if (st.folder)
        fail_at(refusal::file, disk, disk + ": a folder, not a disk image");
    mac_disk::file_map map;
    hfs::volume_form form;
    hfs::volume_info info;
    read_disk(disk, partition, map, form, info, true);
    // The map's volumes, counted as --partition counts them: its Apple_HFS
    // partitions, then its Apple_MFS ones.
    std::vector<std::size_t> hfs_entries;
    for (const char* type : {"Apple_HFS", "Apple_MFS"})
        for (std::size_t i = 0; i < form.partitions.size(); ++i)
            if (form.partitions[i].type == type)
                hfs_entries.push_back(i);
    const char* format = info.format == hfs::volume_format::mfs ? "MFS" : "HFS";
    // Each file's path: the folders from the root down, joined by ':', with
    // each name made text by show (for people, or as it is for programs).
    auto joined = [&](const hfs::file_info& file, auto show) {
        std::string path;
        for (const std::string& name : mac_disk::path_of(info, file))
            path += (path.empty() ? "" : ":") + show(name);
        return path;
    };
    std::string out;
    if (json) {
        // Programs get every name as it is, in UTF-8; JSON escapes what
        // would not print.
        auto text = [](const std::string& mac_roman) { return hfs::mac_roman_to_utf8(mac_roman); };
        std::string files;
        for (const auto& f : info.all_files) {
            json_object file;
            file.text("path", joined(f, text))
                .text("type", text(f.type))
                .text("creator", text(f.creator))
                .number("dataBytes", f.data_bytes)
                .number("resourceBytes", f.resource_bytes)
                .text("created", iso_date(f.created))
                .text("modified", iso_date(f.modified));
            files += (files.empty() ? "" : ",") + file.done();
        }
        json_object volume;
        volume.text("label", text(info.label)).text("format", format).text("form", form_text(form));
        if (form.container == hfs::container::partition) {
            std::string partitions;
            for (std::size_t k = 0; k < hfs_entries.size(); ++k) {
                const hfs::partition_entry& p = form.partitions[hfs_entries[k]];
                json_object one;
                one.number("partition", k + 1)
                    .number("entry", hfs_entries[k] + 1)
                    .text("name", text(p.name))
                    .number("bytes", std::uint64_t{p.blocks} * 512);
                partitions += (partitions.empty() ? "" : ",") + one.done();
            }
            volume.member("partitions", "[" + partitions + "]");
        }
        volume.number("free", info.free_bytes).member("files", "[" + files + "]");
        out = volume.done() + "\n";
        if (!mac_disk::write_output(out))
            fail(refusal::file, "standard output: cannot write");
        return 0;
    }
    out = "label: " + shown(info.label) + "\n";
    out += "form: " + form_text(form) + "\n";
    out += std::string("format: ") + format + "\n";
    if (hfs_entries.size() > 1) {
        std::string line;
        for (std::size_t k = 0; k < hfs_entries.size(); ++k)
            line += std::string(k == 0 ? "" : ", ") + "--partition " + std::to_string(k + 1) +
                    " is partition " + std::to_string(hfs_entries[k] + 1) + " (" +
                    shown(form.partitions[hfs_entries[k]].name) + ")";
        out += "partitions: " + line + "\n";
    }
    out += "free: " + std::to_string(info.free_bytes) + " bytes\n";
    for (const auto& f : info.all_files) {
        char size[16];
        std::snprintf(size, sizeof size, "%8lu",
                      static_cast<unsigned long>(f.data_bytes) + f.resource_bytes);
        out += shown(f.type) + "/" + shown(f.creator) + " " + size + " " + joined(f, shown) + "\n";
    }
    if (!mac_disk::write_output(out))
        fail(refusal::file, "standard output: cannot write");
    return 0;
}

int macbinary(const std::string& argument) {
    bool stdin_taken = false;
    const source s = read_source(argument, 0, stdin_taken, "");
    const std::uint32_t date = mac_date();
    if (mac_disk::output_is_terminal())
        fail_usage("standard output is a terminal; send the MacBinary file to a file: > FILE.bin");
    std::string file;
    hfs::document d = s.file;
    d.name = s.mac_name;
    d.data = s.data;
    if (hfs::error e = hfs::write_macbinary(d, date, file)) {
        failure f = from_library(e, argument + ": " + e.message);
        f.document = 0;
        fail(std::move(f));
    }
    if (!mac_disk::write_output(file))
        fail(refusal::file, "standard output: cannot write the MacBinary file");
    return 0;
}

// Copies DISK's files out into a folder: every check is made and every
// file's name chosen before the first is written (see extract.h).
int extract(const options& o) {
    const std::string& disk = o.operands[0];
    const mac_disk::file_status st = mac_disk::status_of(disk);
    if (!st.exists)
        fail_at(refusal::file, disk, disk + ": no such file");
    if (st.folder)
        fail_at(refusal::file, disk, disk + ": a folder, not a disk image");
    if (o.folder_given) {
        const mac_disk::file_status f = mac_disk::status_of(o.folder);
        if (!f.exists)
            fail_at(refusal::file, o.folder,
                    o.folder + ": no such folder (-C takes one that exists)");
        // A symbolic link to a folder is taken: "/." leads through it.
        if (!f.folder && !mac_disk::status_of(o.folder + "/.").folder)
            fail_at(refusal::file, o.folder, o.folder + ": not a folder (-C takes one)");
    }
    mac_disk::file_map map;
    hfs::volume_form form;
    hfs::volume_info info;
    read_disk(disk, o.partition, map, form, info, true);
    const std::vector<std::string> names(o.operands.begin() + 1, o.operands.end());
    std::vector<mac_disk::extracted> files;
    mac_disk::extract_error e;
    if (!mac_disk::extract_files(map.data() + form.offset, form.size, info, o.folder, o.data, names,
                                 files, e)) {
        failure f;
        f.message = e.message;
        switch (e.fault) {
        case mac_disk::extract_fault::not_found:
            f.fault = refusal::not_found;
            f.message = disk + ": " + e.message;
            f.has_name = true;
            f.name = e.name;
            break;
        case mac_disk::extract_fault::library:
            f = from_library(e.library, disk, disk + ": " + e.message);
            f.has_name = true; // the file on the volume that it is about
            f.name = e.name;
            break;
        case mac_disk::extract_fault::exists:
        case mac_disk::extract_fault::file:
        case mac_disk::extract_fault::none:
            f.fault = e.fault == mac_disk::extract_fault::exists ? refusal::exists : refusal::file;
            f.has_path = true;
            f.path = e.path;
            break;
        }
        fail(std::move(f));
    }
    std::string out;
    if (o.json) {
        std::string list;
        for (const mac_disk::extracted& x : files) {
            json_object one;
            one.text("path", x.path)
                .text("file", x.file)
                .text("type", x.type)
                .text("creator", x.creator)
                .number("dataBytes", x.data_bytes)
                .number("resourceBytes", x.resource_bytes);
            list += (list.empty() ? "" : ",") + one.done();
        }
        json_object all;
        out = all.member("files", "[" + list + "]").done() + "\n";
    } else {
        // Each file written, as a path from where the run started.
        const std::string prefix =
            o.folder.empty() || o.folder.back() == '/' ? o.folder : o.folder + "/";
        for (const mac_disk::extracted& x : files)
            out += printable(prefix + x.file) + "\n";
    }
    if (!mac_disk::write_output(out))
        fail(refusal::file, "standard output: cannot write");
    return 0;
}

std::string folder_of(const std::string& path, std::string& base) {
    const std::size_t slash = last_separator(path);
    if (slash == std::string::npos) {
        base = path;
        return "";
    }
    base = path.substr(slash + 1);
    return path.substr(0, slash + 1);
}

// The synopsis of making a disk, the usage's first entry: its first line
// and the lines that go on with it, joined by single spaces.
std::string synopsis() {
    const std::string usage = usage_text;
    std::size_t at = usage.find("mac-disk");
    std::string text;
    for (;;) {
        const std::size_t end = usage.find('\n', at);
        text += usage.substr(at, end - at);
        const std::size_t next = usage.find_first_not_of(' ', end + 1);
        if (next == std::string::npos || next == end + 1 || usage.compare(next, 8, "mac-disk") == 0)
            return text;
        text += ' ';
        at = next;
    }
}

// An existing DISK, looked at before the documents and the options: a
// folder, or a MacPaint document or a MacBinary file holding one, where a
// user who forgot the disk's name gave a document first, is refused in
// words of its own, suggesting no option that would change it. Files
// larger than a document, and what cannot be read here, are left to the
// checks under the lock.
void look_at_disk(const std::string& disk) {
    const mac_disk::file_status st = mac_disk::status_of(disk);
    if (!st.exists)
        return;
    if (st.folder)
        fail_at(refusal::file, disk, disk + ": a folder, not a disk image");
    if (!st.regular || st.size > document_limit)
        return;
    std::string bytes, why;
    if (!mac_disk::read_all(disk, document_limit, bytes, why))
        return;
    hfs::document wrapped;
    const char* what = nullptr;
    if (is_document(bytes))
        what = "a MacPaint document";
    else if (hfs::read_macbinary(bytes, wrapped) && is_document(wrapped.data))
        what = "a MacBinary file holding a MacPaint document";
    if (what != nullptr)
        fail_at(refusal::not_a_volume, disk,
                disk + ": " + what + ", not a disk; the disk comes first: " + synopsis());
}

// An existing DISK that is to be replaced, or that no option lets be
// changed, must be an HFS disk image, by its MDB's signature: any other
// file is refused in words that suggest no option.
void refuse_unless_disk_image(const std::string& disk) {
    std::string why;
    mac_disk::file_map map;
    hfs::volume_form form;
    if (!map.open(disk, false, why))
        fail_at(refusal::file, disk, disk + ": " + why);
    // The structure at fault, as the volume's reader names it: the
    // container, the image's size in sectors, or the MDB's signature. An MFS
    // volume is no HFS disk either; HFS Plus in an HFS wrapper is one.
    hfs::error e = hfs::find_volume(map.data(), map.size(), 0, form);
    if (!e)
        e = hfs::check_signature(map.data() + form.offset, form.size);
    if (e && e.check != hfs::volume_check::hfs_plus) {
        failure f;
        f.fault = refusal::not_a_volume;
        f.message = disk + ": exists and is not an HFS or MFS disk image; it is left alone (give "
                           "another DISK, or remove it first)";
        f.structure = word_of(e.structure);
        f.has_path = true;
        f.path = disk;
        fail(std::move(f));
    }
}

// The temporary disk's name beside DISK (its file name base): hidden, and
// marked as this program's for that disk by the run's process ID.
std::string temporary_name(const std::string& base, unsigned long process) {
    return "." + base + ".mac-disk-" + std::to_string(process) + ".tmp";
}

// Removes the temporary disks that runs on DISK left in folder when they
// were ended outright (a kill -9, a power cut), which no signal handler
// could clean up. Called with the lock on DISK held: every run on DISK
// writes its temporary disk only while it holds that lock, so each regular
// file named as temporary_name names them for DISK is a killed run's.
void remove_left_temporaries(const std::string& folder, const std::string& base) {
    const std::string head = "." + base + ".mac-disk-", tail = ".tmp";
    for (const std::string& name : mac_disk::names_in_folder(folder)) {
        if (name.size() <= head.size() + tail.size() || name.compare(0, head.size(), head) != 0 ||
            name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
            continue;
        const std::string digits =
            name.substr(head.size(), name.size() - head.size() - tail.size());
        if (digits.find_first_not_of("0123456789") != std::string::npos)
            continue;
        if (mac_disk::status_of(folder + name).regular)
            mac_disk::remove_file(folder + name);
    }
}

// Prints each document's line once it is on DISK.
int report(const std::string& disk, const std::vector<source>& sources) {
    std::string out;
    // Each name as it is on the disk, composed.
    for (const source& s : sources)
        out += printable(disk + ": " + hfs::mac_roman_to_utf8(s.mac_name)) + "\n";
    return mac_disk::write_output(out) ? 0 : 1;
}

// Bytes as the room's messages give them: in KiB where they are whole.
std::string bytes_text(std::uint64_t bytes) {
    return bytes % 1024 == 0 ? std::to_string(bytes / 1024) + " KiB"
                             : std::to_string(bytes) + " bytes";
}

// What of a disk's free bytes no document takes, after the count of them:
// the room kept for the Finder's desktop file, and the volume's last block,
// where Apple's checker allows no file.
std::string kept_free(const hfs::error& e) {
    if (e.room != hfs::room_fault::blocks || (e.kept == 0 && e.last_block == 0))
        return "";
    std::string text = ", of which ";
    if (e.kept != 0)
        text += bytes_text(e.kept) + " stay free for the Finder's desktop file";
    if (e.kept != 0 && e.last_block != 0)
        text += " and ";
    if (e.last_block != 0)
        text += bytes_text(e.last_block) + (e.kept != 0 ? "" : " stay free") +
                " in the volume's last block, where Apple's disk checker allows no file";
    return text;
}

// Adds the documents to DISK's volume, in DISK's form. DISK is read where
// it lies, mapped; then a copy of it, made as the system makes copies
// fastest, is changed in place, only in the blocks that the library
// writes, its container put right, flushed, read back and checked, and
// renamed over DISK. DISK itself is never written.
void add_to(const options& o, const std::string& disk, const std::string& temporary,
            const mac_disk::file_status& st, const std::vector<source>& sources,
            const std::vector<hfs::document>& documents, std::uint32_t date) {
    std::string why;
    // DISK's form and volume, read once: the copy is the same bytes, made
    // under the lock, so the copy is not read again before it is changed
    // (unless its size says otherwise).
    hfs::volume_form form;
    hfs::volume_info info;
    std::size_t disk_size = 0;
    {
        mac_disk::file_map map;
        read_disk(disk, o.partition, map, form, info);
        disk_size = map.size();
        for (std::size_t i = 0; i < sources.size(); ++i) {
            const source& s = sources[i];
            auto taken = [&](const char* what, const std::string& name) {
                failure f;
                f.fault = refusal::duplicate_name;
                f.message = disk + ": holds a " + what + " " + quoted(shown(name)) +
                            " already, the same name as " + quoted(s.name_utf8);
                f.document = i;
                f.has_name = true;
                f.name = s.name_utf8;
                f.has_path = true;
                f.path = disk;
                fail(std::move(f));
            };
            // An MFS directory is flat: a name is taken by any file.
            for (const auto& f :
                 info.format == hfs::volume_format::mfs ? info.all_files : info.files)
                if (hfs::compare_names(f.name, s.mac_name) == 0)
                    taken("file", f.name);
            for (const auto& f : info.folders)
                if (hfs::compare_names(f.name, s.mac_name) == 0)
                    taken("folder", f.name);
        }
    }
    const std::string folder = temporary.substr(0, last_separator(temporary) + 1);
    if (!mac_disk::copy_temporary(disk, temporary, st.mode, why))
        fail_at(refusal::file, disk,
                disk + ": cannot write in " + (folder.empty() ? "." : folder) + ": " + why);
    {
        mac_disk::file_map map;
        if (!map.open(temporary, true, why))
            fail_at(refusal::file, disk, disk + ": cannot write its copy: " + why);
        if (map.size() != disk_size)
            read_volume_in(disk, map.data(), map.size(), o.partition, form, info);
        hfs::error e = hfs::add_documents(map.data() + form.offset, form.size, documents, date);
        if (e.code == hfs::fault::no_room)
            fail(from_library(e, disk,
                              "these do not fit on " + disk + " after the documents before them: " +
                                  the_rest(sources, e.document) + " (" + e.message + "; " +
                                  std::to_string(info.free_bytes) + " bytes are free" +
                                  kept_free(e) + ")"));
        if (e)
            fail(from_library(e, disk, disk + ": " + e.message));
        hfs::finish_form(map.data(), map.size(), form);
        if (!map.flush(why))
            fail_at(refusal::file, disk, disk + ": cannot write its copy: " + why);
    }
    mac_disk::wait_for_tests();
    // What is on the storage now, read back, before it takes DISK's place.
    {
        mac_disk::file_map map;
        hfs::volume_form back_form;
        hfs::volume_info back;
        if (!map.open(temporary, false, why) ||
            hfs::find_volume(map.data(), map.size(), o.partition, back_form) ||
            hfs::read_volume(map.data() + back_form.offset, back_form.size, back) ||
            back.file_count != info.file_count + documents.size())
            fail_at(refusal::file, disk,
                    disk + ": the new disk did not read back as written (" + why + ")");
    }
    if (!mac_disk::move_into_place(temporary, disk, why))
        fail_at(refusal::file, disk, disk + ": cannot rename the new disk into place: " + why);
}

int make_or_add(const options& o) {
    const std::string& disk = o.operands[0];
    std::string base;
    const std::string folder = folder_of(disk, base);
    if (base.empty())
        fail_at(refusal::file, disk, disk + ": a folder; DISK is the disk image's file name");
    look_at_disk(disk);
    const std::vector<std::string> arguments(o.operands.begin() + 1, o.operands.end());
    const std::uint32_t date = mac_date();
    const std::string label = to_mac_roman(o.label, true);
    std::vector<source> sources = read_sources(arguments, disk);
    const std::vector<hfs::document> documents = take_documents(sources);

    // From here the disk is this run's alone: a second run on it waits, and
    // then sees what this one wrote.
    std::string why;
    if (!mac_disk::lock(folder + "." + base + ".lock", why))
        fail_at(refusal::file, disk,
                disk + ": cannot take the lock beside it in " + (folder.empty() ? "." : folder) +
                    ": " + why);
    remove_left_temporaries(folder, base);
    const mac_disk::file_status st = mac_disk::status_of(disk);
    if (o.partition != 0 && !st.exists)
        fail_at(refusal::file, disk,
                disk + ": no such file, so it has no partition " + std::to_string(o.partition));
    const std::string temporary = folder + temporary_name(base, mac_disk::process_id());
    if (st.exists) {
        if (st.symbolic_link)
            fail_at(refusal::file, disk, disk + ": a symbolic link; give the file it points to");
        if (st.folder)
            fail_at(refusal::file, disk, disk + ": a folder, not a disk image");
        if (!st.regular)
            fail_at(refusal::file, disk, disk + ": not a regular file");
        if (!o.add && !o.replace)
            refuse_unless_disk_image(disk);
        if (!o.add && !o.replace)
            fail_at(refusal::exists, disk,
                    disk + ": exists; give --add to add the documents to it, or --replace to "
                           "make a new disk in its place");
        if (!st.writable)
            fail_at(refusal::file, disk, disk + ": has no write permission, so it is left alone");
        if (o.add) {
            if (o.size_given || o.label_given)
                fail_usage(disk +
                           ": exists, and --add keeps its size and label; leave out -s and -l");
            add_to(o, disk, temporary, st, sources, documents, date);
            mac_disk::unlock();
            return report(disk, sources);
        }
        // --replace: only a disk image, in any of its forms, is replaced.
        refuse_unless_disk_image(disk);
    }
    std::vector<unsigned char> image;
    check_new_disk_room(o.size, label, sources, documents);
    if (hfs::error e = hfs::make_volume(o.size, label, documents, date, image))
        fail(from_library(e, disk, disk + ": " + e.message));
    if (disk_copy_name(disk))
        hfs::wrap_disk_copy(o.size, label, image);

    // One buffer, with a block to spare, for the bytes written and then for
    // those read back: read_all appends to it in blocks of 64 KiB without
    // growing it, and no fresh memory is touched for the second copy.
    std::string bytes;
    bytes.reserve(image.size() + 65536);
    bytes.assign(image.begin(), image.end());
    if (!mac_disk::write_temporary(temporary, bytes, st.exists, st.mode, why))
        fail_at(refusal::file, disk,
                disk + ": cannot write in " + (folder.empty() ? "." : folder) + ": " + why);
    mac_disk::wait_for_tests();
    // What is on the disk now, read back, before it takes DISK's place.
    std::string back = std::move(bytes);
    hfs::volume_form form;
    hfs::volume_info info;
    if (!mac_disk::read_all(temporary, image.size(), back, why) || back.size() != image.size() ||
        std::memcmp(back.data(), image.data(), image.size()) != 0 ||
        hfs::find_volume(reinterpret_cast<const unsigned char*>(back.data()), back.size(), 0,
                         form) ||
        hfs::read_volume(reinterpret_cast<const unsigned char*>(back.data()) + form.offset,
                         form.size, info))
        fail_at(refusal::file, disk,
                disk + ": the new disk did not read back as written (" + why + ")");
    if (!mac_disk::move_into_place(temporary, disk, why))
        fail_at(refusal::file, disk, disk + ": cannot rename the new disk into place: " + why);
    mac_disk::unlock();
    return report(disk, sources);
}

// The first of the options named that the command line gives: looked at
// before the rest is parsed, so that a refusal of the command line is JSON
// too, and --help and --version answer whatever else is given. The options
// are read as parse reads them, up to -- or the first operand; nullptr
// where none is given.
const char* first_given(const std::vector<std::string>& words,
                        std::initializer_list<const char*> names) {
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (w == "--" || w.size() < 2 || w[0] != '-' || w[1] == ':')
            return nullptr;
        for (const char* name : names)
            if (w == name)
                return name;
        if (w == "-s" || w == "-l" || w == "-C" || w == "--partition")
            ++i;
    }
    return nullptr;
}

} // namespace

int main(int argc, char* argv[]) {
    const std::vector<std::string> words = mac_disk::start(argc, argv);
    const bool json = first_given(words, {"--json"}) != nullptr;
    const char* asked = first_given(words, {"--help", "--version"});
    try {
        if (asked != nullptr && std::strcmp(asked, "--help") == 0) {
            std::fputs(usage_text, stdout);
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
        if (asked != nullptr) {
            std::printf("mac-disk %s\n", MAC_DISK_VERSION);
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
        const options o = parse(words);
        if (o.extract)
            return extract(o);
        if (o.list)
            return list(o.operands[0], o.partition, o.json);
        if (o.macbinary)
            return macbinary(o.operands[0]);
        return make_or_add(o);
    } catch (const failure& f) {
        mac_disk::remove_temporary();
        mac_disk::unlock();
        // The one place where a message becomes its line, for people and,
        // as the same line, for programs.
        const std::string line = printable("mac-disk: " + f.message);
        if (json)
            std::fprintf(stderr, "%s\n", json_of(f, line).c_str());
        else
            std::fprintf(stderr, "%s\n", line.c_str());
        return 1;
    }
}
