#include "bitloom.h"
#include "dither.h"
#include "program_name.h"
#include "reader.h"

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <shellapi.h>
#endif

namespace {

const bitloom_program* program = nullptr;
// The name that messages start with, from word 0; null until pbm_init finds
// one there.
const char* called_name = nullptr;
dither_method dither = dither_method::none;

// The one file that pm_openr opened, named in the reader's messages.
std::FILE* named_file = nullptr;
const char* file_name = nullptr;

const char* stream_name(std::FILE* file) {
    if (file == stdin)
        return "standard input";
    return file == named_file ? file_name : "input";
}

// The program's own name, as it declares it.
const char* declared_name() {
    return program != nullptr ? program->name : "bitloom";
}

// The name that messages start with: the one word 0 gives, else the declared
// one.
const char* message_name() {
    return called_name != nullptr ? called_name : declared_name();
}

void set_dither(const char* method) {
    dither = dither_method_named(method);
    if (dither == dither_method::none)
        pm_error("unknown dither method '%s'; the methods are %s", method,
                 dither_method_words(" and ").c_str());
}

// Takes the --dither words out of the vector, wherever they stand.
void take_dither_words(int* argc, char* argv[]) {
    int kept = 1;
    for (int i = 1; i < *argc; ++i) {
        if (std::strncmp(argv[i], "--dither=", 9) == 0) {
            set_dither(argv[i] + 9);
        } else if (std::strcmp(argv[i], "--dither") == 0) {
            if (i + 1 >= *argc)
                pm_error("--dither needs a method: %s", dither_method_words(" and ").c_str());
            set_dither(argv[++i]);
        } else {
            argv[kept++] = argv[i];
        }
    }
    if (kept < *argc)
        argv[kept] = nullptr;
    *argc = kept;
}

[[noreturn]] void out_of_memory() {
    pm_error("out of memory");
}

// The help's lines are at most this wide, as the program's own help text.
constexpr std::size_t HELP_COLUMNS = 75;

// Prints one library option: its words, and after them, from column 19, its
// description, filled word by word into lines of at most HELP_COLUMNS.
void print_option(const char* words, const std::string& description) {
    constexpr std::size_t indent = 19;
    std::printf("  %-*s", static_cast<int>(indent - 2), words);
    std::size_t column = indent;
    for (std::size_t at = 0; at < description.size();) {
        std::size_t end = description.find(' ', at);
        if (end == std::string::npos)
            end = description.size();
        const std::size_t length = end - at;
        if (column > indent && column + 1 + length > HELP_COLUMNS) {
            std::printf("\n%*s", static_cast<int>(indent), "");
            column = indent;
        } else if (column > indent) {
            std::putchar(' ');
            ++column;
        }
        std::fwrite(description.data() + at, 1, length, stdout);
        column += length;
        at = end + 1;
    }
    std::putchar('\n');
}

// The library's part of --help: its words, with the methods from their list.
void print_library_options() {
    std::printf("\nlibrary options, anywhere on the command line:\n");
    print_option("--dither=METHOD",
                 "also read greyscale and colour images (PGM, PPM, PAM) and dither them: " +
                     dither_method_words(" or ") + "; --dither METHOD works too");
    print_option("--help", "print this help and exit (as the first word)");
    print_option("--version", "print the version and exit (as the first word)");
}

#ifdef _WIN32
constexpr bool WINDOWS_NAMES = true;

// The C runtime gives the words in the ANSI code page, which cannot hold
// every file name. Replaces them with their UTF-8 forms from the wide
// command line; where the two parsings do not agree on the count, the words
// stay as they are.
void use_utf8_words(int argc, char* argv[]) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr)
        return;
    for (int i = 0; count == argc && i < argc; ++i) {
        const int bytes =
            WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        char* word =
            bytes > 0 ? static_cast<char*>(std::malloc(static_cast<std::size_t>(bytes))) : nullptr;
        if (word != nullptr &&
            WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, word, bytes, nullptr, nullptr) == bytes)
            argv[i] = word;
    }
    LocalFree(wide);
}

// Opens a file named in UTF-8 through its UTF-16 form.
std::FILE* open_utf8(const char* name) {
    const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, nullptr, 0);
    if (units <= 0)
        return std::fopen(name, "rb");
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, &wide[0], units);
    return _wfopen(wide.c_str(), L"rb");
}
#else
constexpr bool WINDOWS_NAMES = false;
#endif

} // namespace

bitloom_program::bitloom_program(const char* program_name, const char* usage_text,
                                 const char* version_text)
    : name(program_name), usage(usage_text), version(version_text) {
    program = this;
}

const char* bitloom_program_name(const char* word, bool windows, std::size_t* length) {
    const char* name = word;
    for (const char* p = word; *p != '\0'; ++p)
        if (*p == '/' || *p == '\\' || (windows && *p == ':'))
            name = p + 1;
    std::size_t n = std::strlen(name);
    if (windows && n > 4) {
        const char* suffix = name + n - 4;
        if (suffix[0] == '.' && (suffix[1] | 0x20) == 'e' && (suffix[2] | 0x20) == 'x' &&
            (suffix[3] | 0x20) == 'e')
            n -= 4;
    }
    *length = n;
    return name;
}

void pbm_init(int* argc, char* argv[]) {
#ifdef _WIN32
    use_utf8_words(*argc, argv);
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    _fmode = _O_BINARY;
#endif
    if (*argc > 0 && argv[0] != nullptr) {
        std::size_t length = 0;
        const char* name = bitloom_program_name(argv[0], WINDOWS_NAMES, &length);
        char* copy = length > 0 ? static_cast<char*>(std::malloc(length + 1)) : nullptr;
        if (copy != nullptr) {
            std::memcpy(copy, name, length);
            copy[length] = '\0';
            called_name = copy;
        }
    }
    if (*argc < 1)
        return;
    take_dither_words(argc, argv);
    if (*argc < 2)
        return;
    if (std::strcmp(argv[1], "--help") == 0) {
        std::printf("usage: %s %s", message_name(), program != nullptr ? program->usage : "\n");
        print_library_options();
        std::exit(std::fflush(stdout) == 0 ? 0 : 1);
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        if (program != nullptr)
            std::printf("%s %s\n", message_name(), program->version);
        else
            std::printf("%s\n", message_name());
        std::exit(std::fflush(stdout) == 0 ? 0 : 1);
    }
}

std::FILE* pm_openr(const char* name) {
    if (std::strcmp(name, "-") == 0)
        return stdin;
#ifdef _WIN32
    std::FILE* file = open_utf8(name);
#else
    std::FILE* file = std::fopen(name, "rb");
#endif
    if (file == nullptr)
        pm_error("%s: %s", name, std::strerror(errno));
    named_file = file;
    file_name = name;
    return file;
}

unsigned char** pbm_readpbm(std::FILE* file, int* columns, int* rows) {
    // The image lives until the run ends; it is kept here so that its memory
    // stays reachable.
    static pbm_image image;
    pbm_fault fault;
    const pbm_status status = pbm_read_image(file, dither, &image, &fault);
    if (status != pbm_status::ok) {
        char text[160];
        pm_error("%s: %s", stream_name(file),
                 pbm_describe(status, fault, declared_name(), text, sizeof text));
    }
    *columns = image.columns;
    *rows = image.rows;
    return image.row;
}

void pm_close(std::FILE* file) {
    if (file == named_file)
        named_file = nullptr;
    std::fclose(file);
}

unsigned char** pm_allocarray(int columns, int rows, int size) {
    if (columns < 0 || rows < 0 || size < 0)
        out_of_memory();
    const std::size_t row_bytes =
        static_cast<std::size_t>(columns) * static_cast<std::size_t>(size);
    if (row_bytes != 0 && static_cast<std::size_t>(rows) > (SIZE_MAX - 1) / row_bytes)
        out_of_memory();
    auto* row = static_cast<unsigned char**>(
        std::malloc((rows > 0 ? static_cast<std::size_t>(rows) : 1) * sizeof(unsigned char*)));
    auto* block =
        static_cast<unsigned char*>(std::malloc(row_bytes * static_cast<std::size_t>(rows) + 1));
    if (row == nullptr || block == nullptr)
        out_of_memory();
    for (int r = 0; r < rows; ++r)
        row[r] = block + static_cast<std::size_t>(r) * row_bytes;
    return row;
}

void pm_usage(const char* synopsis) {
    std::fprintf(stderr, "usage: %s %s\n", message_name(), synopsis);
    std::exit(1);
}

void pm_error(const char* format, ...) {
    std::fprintf(stderr, "%s: ", message_name());
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
    std::exit(1);
}
