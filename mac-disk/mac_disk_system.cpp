#include "mac_disk_system.h"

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
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace mac_disk {
namespace {

// The files that a signal removes: the temporary disk while it exists, and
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

std::FILE* open_file(const std::string& path, const wchar_t* mode) {
    return _wfopen(wide(path).c_str(), mode);
}
#else
std::FILE* open_file(const std::string& path, const char* mode) {
    return std::fopen(path.c_str(), mode);
}
#endif

#ifdef __EMSCRIPTEN__
// In the browser page (web/CMakeLists.txt), each run is a fresh instance of
// the WebAssembly with a file system of its own in memory, which nothing
// else sees and no signal can end half-way: there is nothing to take turns
// with and nothing to clean up after.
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

std::vector<std::string> start(int argc, char* argv[]) {
    std::vector<std::string> words;
#ifdef _WIN32
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    // The C runtime gives the words in the ANSI code page, which cannot hold
    // every name; the wide command line has them all.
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
        words.emplace_back(argv[i]);
    return words;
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
#ifdef _WIN32
    std::FILE* file = path.empty() ? stdin : open_file(path, L"rb");
#else
    std::FILE* file = path.empty() ? stdin : open_file(path, "rb");
#endif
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

bool write_output(const std::string& bytes) {
    return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() &&
           std::fflush(stdout) == 0;
}

bool output_is_terminal() {
#ifdef _WIN32
    return _isatty(_fileno(stdout)) != 0;
#else
    return isatty(STDOUT_FILENO) != 0;
#endif
}

unsigned long process_id() {
#ifdef _WIN32
    return static_cast<unsigned long>(_getpid());
#else
    return static_cast<unsigned long>(getpid());
#endif
}

std::uint32_t mac_now() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    // The local calendar date and time counted as seconds, from the days
    // since 1904-01-01 (a proleptic Gregorian count).
    const long long y = local.tm_year + 1900LL - (local.tm_mon < 2 ? 1 : 0);
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    const long long m = local.tm_mon + 1;
    const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + local.tm_mday - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const long long days_since_1970 = era * 146097 + doe - 719468;
    const long long seconds =
        (days_since_1970 * 86400 + local.tm_hour * 3600LL + local.tm_min * 60LL + local.tm_sec) +
        2082844800LL;
    if (seconds < 0)
        return 0;
    if (seconds > 0xFFFFFFFFLL)
        return 0xFFFFFFFFu;
    return static_cast<std::uint32_t>(seconds);
}

void wait_for_tests() {
    const char* wait = std::getenv("MAC_DISK_TEST_WAIT");
    if (wait == nullptr)
        return;
    const int seconds = std::atoi(wait);
#ifdef _WIN32
    Sleep(static_cast<DWORD>(seconds) * 1000);
#else
    for (int left = seconds; left > 0;)
        left = static_cast<int>(sleep(static_cast<unsigned int>(left)));
#endif
}

} // namespace mac_disk
