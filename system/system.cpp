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
#endif

namespace sys {
namespace {

// The files that a signal removes: the temporary file while it exists, and
// the lock file while this run holds it. Fixed buffers, since a signal
// handler may not allocate.
char temporary_path[4096];
volatile std::sig_atomic_t have_temporary = 0;
#ifndef __EMSCRIPTEN__
char lock_path[4096];
volatile std::sig_atomic_t have_lock = 0;
#endif

bool copy_path(const std::string& path, char (&buffer)[4096]) {
    if (path.size() >= sizeof buffer)
        return false;
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return true;
}

#ifdef _WIN32
std::wstring wide(const std::string& utf8) {
    const int units =
        MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(units > 0 ? units : 0), L'\0');
    if (units > 0)
        MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), static_cast<int>(utf8.size()), &out[0],
                            units);
    return out;
}

std::string utf8(const wchar_t* text) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 1)
        return {};
    std::string out(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], bytes, nullptr, nullptr);
    out.pop_back();
    return out;
}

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
int lock_fd = -1;
#endif

extern "C" void on_signal(int signal) {
    if (have_temporary != 0) {
#ifdef _WIN32
        _wunlink(temporary_wide);
#else
        unlink(temporary_path);
#endif
    }
#ifndef _WIN32
    if (have_lock != 0)
        unlink(lock_path);
#endif
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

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

void binary_standard_streams() {
#ifdef _WIN32
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
}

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

long read_some(int descriptor, void* data, std::size_t size) {
#ifdef _WIN32
    return _read(descriptor, data,
                 static_cast<unsigned int>(std::min<std::size_t>(size, 1u << 30)));
#else
    return static_cast<long>(read(descriptor, data, size));
#endif
}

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
    if (lstat(path.c_str(), &st) != 0)
        return s;
    s.exists = true;
    s.regular = S_ISREG(st.st_mode);
    s.folder = S_ISDIR(st.st_mode);
    s.symbolic_link = S_ISLNK(st.st_mode);
    // Root may write any file; the bits say what its owner meant.
    s.writable = geteuid() == 0 ? (st.st_mode & 0222) != 0 : access(path.c_str(), W_OK) == 0;
    s.mode = st.st_mode & 07777;
    s.size = static_cast<std::uint64_t>(st.st_size);
#endif
    return s;
}

bool same_file(const std::string& a, const std::string& b) {
#ifdef _WIN32
    BY_HANDLE_FILE_INFORMATION info[2];
    const std::string* paths[2] = {&a, &b};
    for (int i = 0; i < 2; ++i) {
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
        if (bytes.size() > limit) {
            why = "larger than " + std::to_string(limit / 1024) + " KiB";
            ok = false;
            break;
        }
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

bool write_temporary(const std::string& path, const std::string& bytes, bool keep_mode,
                     unsigned int mode, std::string& why) {
    catch_signals();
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
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 20));
        ok = WriteFile(h, bytes.data() + done, chunk, &wrote, nullptr) && wrote == chunk;
        done += wrote;
    }
    if (ok)
        ok = FlushFileBuffers(h) != 0;
    if (!ok)
        why = system_message(GetLastError());
    CloseHandle(h);
    if (ok && keep_mode && (mode & _S_IWRITE) == 0)
        ok = _wchmod(name.c_str(), _S_IREAD) == 0;
#else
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
        ok = n > 0;
        if (ok)
            done += static_cast<std::size_t>(n);
    }
    if (ok && keep_mode)
        ok = fchmod(fd, static_cast<mode_t>(mode)) == 0;
    if (ok)
        ok = fsync(fd) == 0;
    if (!ok)
        why = std::strerror(errno);
    if (close(fd) != 0 && ok) {
        why = std::strerror(errno);
        ok = false;
    }
#endif
    if (!ok)
        remove_temporary();
    return ok;
}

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
    forget_temporary();
    return true;
}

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
        const int fd = open(path.c_str(), O_RDWR | O_CREAT, 0644);
        if (fd < 0) {
            why = std::strerror(errno);
            return false;
        }
        struct flock l {};
        l.l_type = F_WRLCK;
        l.l_whence = SEEK_SET;
        int r;
        do
            r = fcntl(fd, F_SETLKW, &l);
        while (r != 0 && errno == EINTR);
        if (r != 0) {
            why = std::strerror(errno);
            close(fd);
            return false;
        }
        struct stat held, named;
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

void unlock() {
    if (have_lock == 0)
        return;
#ifdef _WIN32
    CloseHandle(lock_handle);
    lock_handle = INVALID_HANDLE_VALUE;
#else
    unlink(lock_path);
    close(lock_fd);
    lock_fd = -1;
#endif
    have_lock = 0;
}
#endif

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
    for (unsigned int left = seconds; left > 0;)
        left = sleep(left);
#endif
}

} // namespace sys
