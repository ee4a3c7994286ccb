// The system layer's calls, each with its POSIX and Windows branches and,
// where the browser page's runs in memory need one of their own, its
// __EMSCRIPTEN__ branch.
#include "system.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>

#include <shellapi.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifndef __EMSCRIPTEN__
#include <sys/mman.h>
#endif
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#include <linux/fs.h>
#include <sys/ioctl.h>
#endif
#endif

namespace sys {
namespace {

// The files that a signal removes: the temporary file while it exists, and
// the lock file while this run holds it. Fixed buffers, since a signal
// handler may not allocate.
char temporary_path[4096];
// Set to 1 only after the file named in temporary_path has been created, so a failed creation does
// not raise it. volatile sig_atomic_t is the type that a handler and the code it interrupts may
// share.
volatile std::sig_atomic_t have_temporary = 0;
#ifndef __EMSCRIPTEN__
char lock_path[4096];
// Raised once the lock is held, not while lock() waits for it, though lock_path is filled before
// the wait. A signal during the wait thus leaves the other run's lock file in place.
volatile std::sig_atomic_t have_lock = 0;
#endif

// The longest path accepted is 4095 bytes, which leaves room for the closing zero. A longer one
// leaves the buffer as it was.
bool copy_path(const std::string& path, char (&buffer)[4096]) {
    if (path.size() >= sizeof buffer)
        return false;
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return true;
}

#ifdef _WIN32
// The first call measures and the second converts. The length is passed without the closing zero,
// so none is counted in units, and an empty string gives an empty result.
std::wstring wide(const std::string& utf8) {
    const int units =
        MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(units > 0 ? units : 0), L'\0');
    if (units > 0)
        MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), static_cast<int>(utf8.size()), &out[0],
                            units);
    return out;
}

// The length -1 makes the count include the closing zero, so 1 means an empty text and 0 a
// failure. A text of one two-byte character counts 3, and pop_back leaves its 2 bytes.
std::string utf8(const wchar_t* text) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 1)
        return {};
    std::string out(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], bytes, nullptr, nullptr);
    out.pop_back();
    return out;
}

// The system allocates the text, hence LocalFree. A code without a message leaves the pointer null
// and reads as "error" and the number. The closing full stop and line break are cut, so that the
// words can stand inside a longer message.
std::string system_message(DWORD code) {
    wchar_t* text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                       FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string out = text != nullptr ? utf8(text) : "error " + std::to_string(code);
    LocalFree(text);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == '.'))
        out.pop_back();
    return out;
}

// The temporary file's name in UTF-16, for the signal handler.
wchar_t temporary_wide[4096];
// Closing this handle is what deletes the lock file; it is INVALID_HANDLE_VALUE while no lock is
// held.
HANDLE lock_handle = INVALID_HANDLE_VALUE;
#endif

#ifdef __EMSCRIPTEN__
// In the browser page's build (web/CMakeLists.txt), each run is a fresh
// instance of the WebAssembly with a file system of its own in memory,
// which nothing else sees and no signal can end half-way: there is nothing
// to take turns with and nothing to clean up after.
void catch_signals() {}
#else
#ifndef _WIN32
// The descriptor that carries the lock, or -1. It stays open for as long as the lock is held,
// since closing it gives the lock up.
int lock_fd = -1;
#endif

// Removes this run's files, then restores the default action and raises the signal again, so that
// the process still ends by that signal and its parent can see it. On POSIX, unlink, signal and
// raise are calls that a handler may make; whatever is added here must be one too.
extern "C" void on_signal(int signal) {
    if (have_temporary != 0) {
#ifdef _WIN32
        _wunlink(temporary_wide);
#else
        unlink(temporary_path);
#endif
    }
#ifndef _WIN32
    // Windows needs no such step: the lock file there is opened to be deleted on close, and the
    // system closes it when the process ends.
    if (have_lock != 0)
        unlink(lock_path);
#endif
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Both lock() and register_temporary() call this before they create anything, so the handlers
// stand before there is a file to remove. The static flag makes later calls do nothing.
void catch_signals() {
    static bool caught = false;
    if (caught)
        return;
    caught = true;
    for (int s : {SIGINT, SIGTERM
#ifndef _WIN32
                  ,
                  SIGHUP
#endif
         })
        std::signal(s, on_signal);
}
#endif

} // namespace

std::vector<std::string> command_line_words(int argc, char* argv[]) {
    std::vector<std::string> words;
#ifdef _WIN32
    int count = 0;
    wchar_t** list = CommandLineToArgvW(GetCommandLineW(), &count);
    // The words come from the UTF-16 command line, as argv holds them in the system's code page.
    // If the two disagree on the number of words, argv is used as it stands.
    if (list != nullptr && count == argc) {
        for (int i = 0; i < count; ++i)
            words.push_back(utf8(list[i]));
        LocalFree(list);
        return words;
    }
    if (list != nullptr)
        LocalFree(list);
#endif
    for (int i = 0; i < argc; ++i)
        words.emplace_back(argv[i] != nullptr ? argv[i] : "");
    return words;
}

// In text mode Windows would write the byte 0x0A as 0x0D 0x0A and take 0x1A in the input for its
// end. POSIX streams make no such difference, so there is nothing to do there.
void binary_standard_streams() {
#ifdef _WIN32
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
}

// Sets the mode of files opened later without a "b" or "t" of their own; streams that are already
// open keep theirs.
void binary_by_default() {
#ifdef _WIN32
    _fmode = _O_BINARY;
#endif
}

bool output_is_terminal() {
#if defined(__EMSCRIPTEN__)
    return false;
#elif defined(_WIN32)
    // A console's handle has a mode; the NUL device's, a file's and a
    // pipe's have none, whatever _isatty says of a character device.
    DWORD mode = 0;
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stdout)));
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
#else
    return isatty(STDOUT_FILENO) != 0;
#endif
}

std::FILE* open_file(const char* path, const char* mode) {
#ifdef _WIN32
    // A path that is not valid UTF-8 makes the strict conversion return 0, and fopen then gets its
    // bytes unchanged. The length -1 counts the closing zero, so units is at least 1 for a valid
    // path, even an empty one.
    const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
    if (units <= 0)
        return std::fopen(path, mode);
    std::wstring name(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, &name[0], units);
    // The mode is ASCII.
    std::wstring wide_mode;
    for (const char* m = mode; *m != '\0'; ++m)
        wide_mode.push_back(static_cast<wchar_t>(*m));
    return _wfopen(name.c_str(), wide_mode.c_str());
#else
    return std::fopen(path, mode);
#endif
}

int descriptor_of(std::FILE* file) {
#ifdef _WIN32
    return _fileno(file);
#else
    return fileno(file);
#endif
}

// One call to the system, which may bring fewer bytes than asked: 0 at the end of the file, -1 on
// an error. The Windows call returns an int, so a request is held to 1 GiB to keep the count
// positive.
long read_some(int descriptor, void* data, std::size_t size) {
#ifdef _WIN32
    return _read(descriptor, data,
                 static_cast<unsigned int>(std::min<std::size_t>(size, 1u << 30)));
#else
    return static_cast<long>(read(descriptor, data, size));
#endif
}

// When the query fails, for a missing name or for another reason, the result is the file_status as
// constructed. The Windows branch does not set symbolic_link.
file_status status_of(const std::string& path) {
    file_status s;
#ifdef _WIN32
    struct _stat64 st;
    if (_wstat64(wide(path).c_str(), &st) != 0)
        return s;
    s.exists = true;
    s.regular = (st.st_mode & _S_IFMT) == _S_IFREG;
    s.folder = (st.st_mode & _S_IFMT) == _S_IFDIR;
    s.writable = (st.st_mode & _S_IWRITE) != 0;
    s.mode = st.st_mode & 0777;
    s.size = static_cast<std::uint64_t>(st.st_size);
#else
    struct stat st;
    // lstat describes a symbolic link itself, not what it leads to, so a link to a regular file
    // has symbolic_link set and regular clear.
    if (lstat(path.c_str(), &st) != 0)
        return s;
    s.exists = true;
    s.regular = S_ISREG(st.st_mode);
    s.folder = S_ISDIR(st.st_mode);
    s.symbolic_link = S_ISLNK(st.st_mode);
    // Root may write any file; the bits say what its owner meant.
    s.writable = geteuid() == 0 ? (st.st_mode & 0222) != 0 : access(path.c_str(), W_OK) == 0;
    // The mask drops the file type and keeps the permissions with the set-user, set-group and
    // sticky bits: 0100644 becomes 0644.
    s.mode = st.st_mode & 07777;
    s.size = static_cast<std::uint64_t>(st.st_size);
#endif
    return s;
}

// Compares what the names lead to, not their spelling, so hard links, symbolic links and relative
// paths to one file match. A name that cannot be looked up gives false, even when both are the
// same text.
bool same_file(const std::string& a, const std::string& b) {
#ifdef _WIN32
    BY_HANDLE_FILE_INFORMATION info[2];
    const std::string* paths[2] = {&a, &b};
    for (int i = 0; i < 2; ++i) {
        // Access 0 asks for the file's attributes only, and FILE_FLAG_BACKUP_SEMANTICS is what
        // lets CreateFileW open a folder.
        HANDLE h = CreateFileW(wide(*paths[i]).c_str(), 0,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return false;
        const BOOL ok = GetFileInformationByHandle(h, &info[i]);
        CloseHandle(h);
        if (!ok)
            return false;
    }
    return info[0].dwVolumeSerialNumber == info[1].dwVolumeSerialNumber &&
           info[0].nFileIndexHigh == info[1].nFileIndexHigh &&
           info[0].nFileIndexLow == info[1].nFileIndexLow;
#else
    struct stat sa, sb;
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
#endif
}

// An empty path reads standard input. On failure bytes may hold part of the data, so it counts
// only when the result is true.
bool read_all(const std::string& path, std::size_t limit, std::string& bytes, std::string& why) {
    bytes.clear();
    std::FILE* file = path.empty() ? stdin : open_file(path.c_str(), "rb");
    if (file == nullptr) {
        why = std::strerror(errno);
        return false;
    }
    char buffer[65536];
    bool ok = true;
    for (;;) {
        const std::size_t n = std::fread(buffer, 1, sizeof buffer, file);
        bytes.append(buffer, n);
        // Tested after each append: exactly limit bytes pass and one more fails, and memory never
        // holds more than one buffer beyond the limit. A limit of 1048576 is reported as 1024 KiB.
        if (bytes.size() > limit) {
            why = "larger than " + std::to_string(limit / 1024) + " KiB";
            ok = false;
            break;
        }
        // fread falls short only at the end or on an error, and ferror tells which. A file of
        // exactly 65536 bytes takes a second pass that reads 0.
        if (n < sizeof buffer) {
            if (std::ferror(file)) {
                why = std::strerror(errno);
                ok = false;
            }
            break;
        }
    }
    if (file != stdin)
        std::fclose(file);
    return ok;
}

namespace {

// Registers path as the temporary file that a signal removes.
bool register_temporary(const std::string& path, std::string& why) {
    catch_signals();
    // There is room for one path, so a temporary must be moved, forgotten or removed before the
    // next one is registered.
    if (!copy_path(path, temporary_path)) {
        why = "the path is too long";
        return false;
    }
#ifdef _WIN32
    const std::wstring name = wide(path);
    if (name.size() >= sizeof temporary_wide / sizeof temporary_wide[0]) {
        why = "the path is too long";
        return false;
    }
    std::memcpy(temporary_wide, name.c_str(), (name.size() + 1) * sizeof(wchar_t));
#endif
    return true;
}

} // namespace

// Creates path, fills it and leaves it registered, so that a signal removes it until
// move_into_place, move_to_new_name, forget_temporary or remove_temporary ends that. On failure
// after the creation, the partial file is removed here.
bool write_temporary(const std::string& path, const std::string& bytes, bool keep_mode,
                     unsigned int mode, std::string& why, bool sync) {
    if (!register_temporary(path, why))
        return false;
#ifdef _WIN32
    const std::wstring name = wide(path);
    // CREATE_NEW refuses a name that exists, and the share mode 0 keeps others from opening the
    // file while it is being written.
    HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        why = system_message(GetLastError());
        return false;
    }
    have_temporary = 1;
    bool ok = true;
    std::size_t done = 0;
    while (ok && done < bytes.size()) {
        DWORD wrote = 0;
        // WriteFile takes a 32-bit count, so the data goes out in pieces of at most 1 MiB; a
        // string of 4 GiB or more would not fit one call.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 20));
        ok = WriteFile(h, bytes.data() + done, chunk, &wrote, nullptr) && wrote == chunk;
        done += wrote;
    }
    if (ok && sync)
        ok = FlushFileBuffers(h) != 0;
    // The error code is read before CloseHandle, which may replace it.
    if (!ok)
        why = system_message(GetLastError());
    CloseHandle(h);
    // Windows keeps only a read-only mark of the mode: 0444 lacks the owner's write bit and sets
    // it, 0644 does not.
    if (ok && keep_mode && (mode & _S_IWRITE) == 0)
        ok = _wchmod(name.c_str(), _S_IREAD) == 0;
#else
    // O_EXCL refuses a name that exists, even a symbolic link that leads nowhere. The umask cuts
    // 0666, to 0644 for a umask of 022, and that stands unless keep_mode asks for exact bits
    // below.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    have_temporary = 1;
    bool ok = true;
    std::size_t done = 0;
    while (ok && done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // write may take only part of the data, so the loop goes on from done. A call that takes
        // nothing ends it too, or it could turn forever.
        ok = n > 0;
        if (ok)
            done += static_cast<std::size_t>(n);
    }
    if (ok && keep_mode)
        ok = fchmod(fd, static_cast<mode_t>(mode)) == 0;
    // The sync comes after fchmod, so it covers the mode as well as the data before the file can
    // be moved to its final name.
    if (ok && sync)
        ok = fsync(fd) == 0;
    if (!ok)
        why = std::strerror(errno);
    // Some file systems report a failed write only at close. The test of ok keeps the message of
    // an earlier error from being replaced.
    if (close(fd) != 0 && ok) {
        why = std::strerror(errno);
        ok = false;
    }
#endif
    // By now the file is closed, which Windows wants before a deletion, and why is already set, so
    // the removal cannot disturb the error it reports.
    if (!ok)
        remove_temporary();
    return ok;
}

namespace {

#ifndef _WIN32
// Writes all of count bytes at offset.
bool write_at(int fd, const unsigned char* bytes, std::size_t count, off_t offset) {
    while (count > 0) {
        const ssize_t n = pwrite(fd, bytes, count, offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        count -= static_cast<std::size_t>(n);
        offset += n;
    }
    return true;
}

// Copies the bytes from begin to end of in to the same place of out: by
// copy_file_range on Linux, which lets the kernel move them, else through
// a buffer.
bool copy_range(int in, int out, off_t begin, off_t end) {
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
    {
        // copy_file_range takes 64-bit offsets, whatever the size of off_t
        // (32 bits on i686 and armhf).
        loff_t from = begin, to = begin;
        // The call moves from and to forward by what it copied, so a short copy simply goes round
        // again.
        while (from < end) {
            const ssize_t n =
                copy_file_range(in, &from, out, &to, static_cast<std::size_t>(end - from), 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
        }
        if (from == end)
            return true;
        // An error or a return of 0 is not final: the buffer takes over at the point reached. If
        // the kernel moved 4 MiB of 10, the loop below copies the other 6.
        begin = from;
    }
#endif
    // Static to keep 64 KiB off the stack, which means that two threads must not copy at the same
    // time.
    static unsigned char buffer[1 << 16];
    while (begin < end) {
        const ssize_t n =
            pread(in, buffer, static_cast<std::size_t>(std::min<off_t>(end - begin, sizeof buffer)),
                  begin);
        if (n < 0 && errno == EINTR)
            continue;
        // A return of 0 here means that the source ended before end, for instance because it was
        // cut short meanwhile, and that counts as a failure.
        if (n <= 0 || !write_at(out, buffer, static_cast<std::size_t>(n), begin))
            return false;
        begin += n;
    }
    return true;
}
#endif

} // namespace

// Makes path a copy of from and registers it as the temporary file. On POSIX it tries a clone
// first, then copies the runs of data and leaves the long holes unwritten; a failure after the
// creation removes the copy. The data is not synced here.
bool copy_temporary(const std::string& from, const std::string& path, unsigned int mode,
                    std::string& why) {
    if (!register_temporary(path, why))
        return false;
#ifdef _WIN32
    (void)mode;
    // CopyFileW takes the system's fastest way, a block clone on ReFS.
    if (!CopyFileW(wide(from).c_str(), wide(path).c_str(), TRUE)) {
        why = system_message(GetLastError());
        return false;
    }
    have_temporary = 1;
    return true;
#else
    const int in = open(from.c_str(), O_RDONLY);
    if (in < 0) {
        why = std::strerror(errno);
        return false;
    }
    struct stat st;
    if (fstat(in, &st) != 0) {
        why = std::strerror(errno);
        ::close(in);
        return false;
    }
    // Only the owner can open the copy until fchmod gives it its mode. The descriptor is already
    // open for writing, so even a read-only mode does not stop the copying.
    const int out = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (out < 0) {
        why = std::strerror(errno);
        ::close(in);
        return false;
    }
    have_temporary = 1;
    bool ok = fchmod(out, static_cast<mode_t>(mode)) == 0;
    bool cloned = false;
#if defined(__linux__) && !defined(__EMSCRIPTEN__) && defined(FICLONE)
    // A clone shares the source's blocks and needs a file system that supports it, with both files
    // on it. A refusal is no error; the copy below is made instead.
    cloned = ok && ioctl(out, FICLONE, in) == 0;
#endif
    if (ok && !cloned) {
        // The data between the holes, as cp copies a sparse file, then the
        // size, which makes the last hole.
        const off_t size = st.st_size;
        off_t at = 0;
        // Each pass copies the bytes from data to hole and skips those from at to data, which stay
        // a hole. With 10 MiB of which only 0 to 1 and 4 to 5 hold data, two passes copy 2 MiB,
        // and the third finds no more data.
        while (ok && at < size) {
            // Without SEEK_DATA these values make one pass copy the whole file.
            off_t data = at, hole = size;
#ifdef SEEK_DATA
            data = lseek(in, at, SEEK_DATA);
            // ENXIO says that no data follows at, so the rest is a hole that ftruncate makes
            // below.
            if (data < 0 && errno == ENXIO)
                break;
            // Any other error, as from a file system that cannot tell holes, copies everything
            // from at to the end.
            if (data < 0) {
                data = at;
            } else {
                hole = lseek(in, data, SEEK_HOLE);
                if (hole < 0)
                    hole = size;
                // A hole shorter than a MiB between two runs of data is
                // copied as zeros with them, so that the copy's data lies
                // in few extents: a disk image's many short holes (the
                // unwritten ends of its files' last blocks) would give the
                // copy hundreds, which cost more to free when the copy is
                // replaced than the zeros cost to write.
                while (hole < size) {
                    const off_t next = lseek(in, hole, SEEK_DATA);
                    if (next < 0 || next - hole >= (off_t{1} << 20))
                        break;
                    hole = lseek(in, next, SEEK_HOLE);
                    if (hole < 0)
                        hole = size;
                }
            }
#endif
            ok = copy_range(in, out, data, hole);
            at = hole;
        }
        // Skipped bytes do not lengthen the file, so without this a copy whose source ends in a
        // hole would come out too short.
        ok = ok && ftruncate(out, size) == 0;
    }
    // errno is saved before the two closes, which may change it.
    if (!ok)
        why = std::strerror(errno);
    ::close(in);
    if (::close(out) != 0 && ok) {
        why = std::strerror(errno);
        ok = false;
    }
    if (!ok)
        remove_temporary();
    return ok;
#endif
}

file_map::~file_map() {
    close();
}

// Closes what the object held, so one object can open several files in turn. Whether the bytes are
// mapped or read whole, they are reached through data_ and size_; a failure leaves both empty.
bool file_map::open(const std::string& path, bool writable, std::string& why) {
    close();
    path_ = path;
    writable_ = writable;
#if defined(__EMSCRIPTEN__)
    // The page's files are in memory already: read whole.
    std::string bytes;
    if (!read_all(path, static_cast<std::size_t>(-1), bytes, why))
        return false;
    whole_.assign(bytes.begin(), bytes.end());
    data_ = whole_.data();
    size_ = whole_.size();
    return true;
#elif defined(_WIN32)
    // While the file is open, others may read it but not open it for writing.
    HANDLE file =
        CreateFileW(wide(path).c_str(), GENERIC_READ | (writable ? GENERIC_WRITE : 0),
                    FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        why = system_message(GetLastError());
        return false;
    }
    file_ = file;
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size)) {
        why = system_message(GetLastError());
        close();
        return false;
    }
    // Matters where size_t has 32 bits: the size of a 5 GiB file would wrap round to 1 GiB.
    if (static_cast<unsigned long long>(size.QuadPart) > static_cast<std::size_t>(-1)) {
        why = "too large to map";
        close();
        return false;
    }
    size_ = static_cast<std::size_t>(size.QuadPart);
    // An empty file cannot be mapped, so it opens with success, data_ null and size_ 0.
    if (size_ == 0)
        return true;
    HANDLE mapping =
        CreateFileMappingW(file, nullptr, writable ? PAGE_READWRITE : PAGE_READONLY, 0, 0, nullptr);
    void* view = nullptr;
    if (mapping != nullptr) {
        mapping_ = mapping;
        view = MapViewOfFile(mapping, writable ? FILE_MAP_WRITE : FILE_MAP_READ, 0, 0, 0);
    }
    if (view == nullptr) {
        // Where the file cannot be mapped (no address room for it), it is
        // read whole.
        const DWORD code = GetLastError();
        // From here whole_ owns the bytes. As size_ is not 0, whole_ is not empty after a full
        // read, and close() takes that as the mark that data_ is no view to unmap.
        if (mapping_ != nullptr)
            CloseHandle(mapping_);
        mapping_ = nullptr;
        std::string bytes;
        if (!read_all(path, static_cast<std::size_t>(-1), bytes, why)) {
            // Reports why the mapping failed, not the read that was tried in its place.
            why = system_message(code);
            close();
            return false;
        }
        whole_.assign(bytes.begin(), bytes.end());
        data_ = whole_.data();
        return true;
    }
    data_ = static_cast<unsigned char*>(view);
    return true;
#else
    const int fd = ::open(path.c_str(), writable ? O_RDWR : O_RDONLY);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    descriptor_ = fd;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        why = std::strerror(errno);
        close();
        return false;
    }
    // Half the range of size_t is the limit, so with 32 bits a file of 2 GiB or more is refused.
    if (static_cast<unsigned long long>(st.st_size) > static_cast<std::size_t>(-1) / 2) {
        why = "too large to map";
        close();
        return false;
    }
    size_ = static_cast<std::size_t>(st.st_size);
    if (size_ == 0)
        return true;
    // MAP_SHARED makes changes through data_ changes to the file itself; with a private mapping
    // they would never reach it.
    void* p =
        mmap(nullptr, size_, writable ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
        why = std::strerror(errno);
        close();
        return false;
    }
    data_ = static_cast<unsigned char*>(p);
    return true;
#endif
}

bool file_map::flush(std::string& why) {
    if (!writable_)
        return true;
#if defined(__EMSCRIPTEN__)
    // "r+b" writes over the bytes in place, where "wb" would first cut the file to nothing. The
    // size cannot have changed, since size_ is set only by open and close.
    std::FILE* file = open_file(path_.c_str(), "r+b");
    bool ok = file != nullptr && std::fwrite(data_, 1, size_, file) == size_;
    if (file != nullptr && std::fclose(file) != 0)
        ok = false;
    if (!ok)
        why = std::strerror(errno);
    return ok;
#elif defined(_WIN32)
    if (!whole_.empty()) {
        std::FILE* file = open_file(path_.c_str(), "r+b");
        bool ok = file != nullptr && std::fwrite(data_, 1, size_, file) == size_;
        if (file != nullptr && std::fclose(file) != 0)
            ok = false;
        if (!ok)
            why = std::strerror(errno);
        return ok;
    }
    // The first call hands the changed pages to the file, the second waits until the system has
    // written them out. An empty file has no view and goes straight to the second.
    if ((data_ != nullptr && !FlushViewOfFile(data_, 0)) || !FlushFileBuffers(file_)) {
        why = system_message(GetLastError());
        return false;
    }
    return true;
#else
    // msync writes the changed pages and waits for them; fsync then covers the file's own record.
    // An empty file has no mapping, so only fsync runs.
    if ((data_ != nullptr && msync(data_, size_, MS_SYNC) != 0) || fsync(descriptor_) != 0) {
        why = std::strerror(errno);
        return false;
    }
    return true;
#endif
}

// Puts each handle and pointer back to its empty value, so it can run twice or after an open that
// failed half-way. It does not flush: changes made in a whole_ copy are dropped unless flush wrote
// them first.
void file_map::close() {
#if defined(_WIN32)
    // The view goes before its mapping and the mapping before its file. Bytes that belong to
    // whole_ are freed with it below.
    if (data_ != nullptr && whole_.empty())
        UnmapViewOfFile(data_);
    if (mapping_ != nullptr)
        CloseHandle(mapping_);
    if (file_ != nullptr)
        CloseHandle(file_);
    mapping_ = nullptr;
    file_ = nullptr;
#elif !defined(__EMSCRIPTEN__)
    if (data_ != nullptr)
        munmap(data_, size_);
    if (descriptor_ >= 0)
        ::close(descriptor_);
    descriptor_ = -1;
#endif
    whole_.clear();
    // clear alone keeps the memory, which may be as large as the file.
    whole_.shrink_to_fit();
    data_ = nullptr;
    size_ = 0;
}

// Gives the temporary file the target's name, replacing a file that has it. Neither call copies
// between file systems, so the two paths must lie on the same one. On failure the temporary stays
// registered and can still be removed.
bool move_into_place(const std::string& temporary, const std::string& target, std::string& why) {
#ifdef _WIN32
    if (!MoveFileExW(wide(temporary).c_str(), wide(target).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        why = system_message(GetLastError());
        return false;
    }
#else
    if (std::rename(temporary.c_str(), target.c_str()) != 0) {
        why = std::strerror(errno);
        return false;
    }
#endif
    // Done only after the move has succeeded; a signal between the two finds the temporary's name
    // already gone.
    forget_temporary();
    return true;
}

// Like move_into_place, but a target that exists makes it fail. existed tells that case from other
// failures, so the caller can choose another name.
bool move_to_new_name(const std::string& temporary, const std::string& target, bool& existed,
                      std::string& why) {
    existed = false;
#if defined(_WIN32)
    // Without MOVEFILE_REPLACE_EXISTING, a move onto an existing file fails.
    if (!MoveFileExW(wide(temporary).c_str(), wide(target).c_str(), MOVEFILE_WRITE_THROUGH)) {
        const DWORD code = GetLastError();
        existed = code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS;
        why = system_message(code);
        return false;
    }
#elif defined(__EMSCRIPTEN__)
    // The page's files are its run's alone (see catch_signals).
    if (status_of(target).exists) {
        existed = true;
        why = std::strerror(EEXIST);
        return false;
    }
    if (std::rename(temporary.c_str(), target.c_str()) != 0) {
        why = std::strerror(errno);
        return false;
    }
#else
    int r = -1;
#if defined(__linux__) && defined(RENAME_NOREPLACE)
    // The kernel checks for the target and renames in one step, so no other run can take the name
    // in between.
    r = renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
#else
    // Leads straight into the route by link below, as if the kernel had refused the flag.
    errno = EINVAL;
#endif
    // A file system without the flag (or a system without renameat2): a
    // second name that cannot replace a file, then the temporary's removed.
    if (r != 0 && (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP)) {
        // link fails with EEXIST when the name is taken. Until the unlink, both names lead to the
        // same complete file.
        r = link(temporary.c_str(), target.c_str());
        if (r == 0)
            unlink(temporary.c_str());
        // One without hard links either (FAT): looked at, then renamed.
        if (r != 0 && (errno == EPERM || errno == ENOTSUP || errno == EOPNOTSUPP)) {
            struct stat st;
            // lstat also finds a symbolic link that leads nowhere, which rename would replace. r
            // is still -1 here, so the EEXIST set next is reported below.
            if (lstat(target.c_str(), &st) == 0)
                errno = EEXIST;
            else
                r = std::rename(temporary.c_str(), target.c_str());
        }
    }
    if (r != 0) {
        existed = errno == EEXIST;
        why = std::strerror(errno);
        return false;
    }
#endif
    forget_temporary();
    return true;
}

// The file goes first and the flag after it: a signal in between merely tries the removal again,
// while the other order could leave the file behind. Without a registered file it does nothing.
void remove_temporary() {
    if (have_temporary == 0)
        return;
#ifdef _WIN32
    _wunlink(temporary_wide);
#else
    unlink(temporary_path);
#endif
    have_temporary = 0;
}

// Leaves the file on the disk and only ends its removal by a signal or by remove_temporary.
void forget_temporary() {
    have_temporary = 0;
}

#ifdef __EMSCRIPTEN__
// No lock in memory (see catch_signals).
bool lock(const std::string&, std::string&) {
    return true;
}

void unlock() {}
#else
// Waits until this run holds the lock, and returns false only for an error. There is room for one
// path and one handle, so a run must call unlock() before it locks another path.
bool lock(const std::string& path, std::string& why) {
    catch_signals();
    if (!copy_path(path, lock_path)) {
        why = "the path is too long";
        return false;
    }
#ifdef _WIN32
    // A file that only one run can have open, deleted when it closes; the
    // others try again until it is gone.
    for (;;) {
        lock_handle =
            CreateFileW(wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                        FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (lock_handle != INVALID_HANDLE_VALUE)
            break;
        const DWORD code = GetLastError();
        // These two codes mean that another run has the file open or that its deletion is not
        // complete yet; other codes, such as a missing folder, end the wait at once.
        if (code != ERROR_SHARING_VIOLATION && code != ERROR_ACCESS_DENIED) {
            why = system_message(code);
            return false;
        }
        Sleep(20);
    }
    have_lock = 1;
    return true;
#else
    // The lock is on the file's inode. The run that holds it removes the
    // file before it lets go, so a run that was waiting finds that the name
    // now leads elsewhere, or nowhere, and tries again with a fresh file.
    for (;;) {
        // There is no O_EXCL here: the runs must open the same file to wait on its lock. A file
        // left by a run that was killed does no harm, since the kernel drops a lock with its
        // process.
        const int fd = open(path.c_str(), O_RDWR | O_CREAT, 0644);
        if (fd < 0) {
            why = std::strerror(errno);
            return false;
        }
        struct flock l {};
        l.l_type = F_WRLCK;
        l.l_whence = SEEK_SET;
        int r;
        // F_SETLKW sleeps until the holder lets go, and a signal that is handled can cut that
        // short, hence the repeat.
        do
            r = fcntl(fd, F_SETLKW, &l);
        while (r != 0 && errno == EINTR);
        if (r != 0) {
            why = std::strerror(errno);
            close(fd);
            return false;
        }
        struct stat held, named;
        // Suppose this run waited on inode 7 and the holder removed it. The name is then gone or
        // leads to a newer inode 8 that a third run may have locked, so a lock on 7 would keep
        // nobody out.
        if (fstat(fd, &held) == 0 && stat(path.c_str(), &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
            lock_fd = fd;
            have_lock = 1;
            return true;
        }
        close(fd);
    }
#endif
}

// Does nothing when no lock is held, so a second call has no effect.
void unlock() {
    if (have_lock == 0)
        return;
#ifdef _WIN32
    CloseHandle(lock_handle);
    lock_handle = INVALID_HANDLE_VALUE;
#else
    // The name must go while the lock is still held. After close, another run could lock this file
    // and find its name still right, and the unlink would then let a third run lock a fresh file
    // beside it.
    unlink(lock_path);
    close(lock_fd);
    lock_fd = -1;
#endif
    have_lock = 0;
}
#endif

// Returns bare names in the order the system gives them, without sorting. An empty folder name
// means the current one, and a folder that cannot be opened gives an empty list, just as an empty
// one does.
std::vector<std::string> names_in_folder(const std::string& folder) {
    std::vector<std::string> names;
#ifdef _WIN32
    WIN32_FIND_DATAW found;
    const std::string pattern = (folder.empty() ? std::string(".") : folder) + "\\*";
    HANDLE h = FindFirstFileW(wide(pattern).c_str(), &found);
    if (h == INVALID_HANDLE_VALUE)
        return names;
    do {
        const std::string name = utf8(found.cFileName);
        if (name != "." && name != "..")
            names.push_back(name);
    } while (FindNextFileW(h, &found));
    FindClose(h);
#else
    DIR* d = opendir(folder.empty() ? "." : folder.c_str());
    if (d == nullptr)
        return names;
    while (const dirent* entry = readdir(d)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(d);
#endif
    return names;
}

bool remove_file(const std::string& path) {
#ifdef _WIN32
    return _wunlink(wide(path).c_str()) == 0;
#else
    return unlink(path.c_str()) == 0;
#endif
}

// fwrite may only fill the stream's buffer, so the flush is needed for a full disk or a closed
// pipe to show in the result.
bool write_output(const std::string& bytes) {
    return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() &&
           std::fflush(stdout) == 0;
}

unsigned long process_id() {
#ifdef _WIN32
    return static_cast<unsigned long>(_getpid());
#else
    return static_cast<unsigned long>(getpid());
#endif
}

// Both variants fill the caller's own structure instead of one shared in the library. Their
// arguments stand in opposite order, and success is 0 for the one and a non-null pointer for the
// other.
bool local_time(std::tm& now) {
    const std::time_t clock = std::time(nullptr);
    if (clock == static_cast<std::time_t>(-1))
        return false;
#ifdef _WIN32
    return localtime_s(&now, &clock) == 0;
#else
    return localtime_r(&clock, &now) != nullptr;
#endif
}

void sleep_seconds(unsigned int seconds) {
#ifdef _WIN32
    Sleep(static_cast<DWORD>(seconds) * 1000);
#else
    // sleep returns the seconds left when a handled signal wakes it: of 10 seconds cut short after
    // 4, the next pass sleeps the other 6.
    for (unsigned int left = seconds; left > 0;)
        left = sleep(left);
#endif
}

} // namespace sys
