#include "bitloom.h"
#include "pbm_reader.h"

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

const char* program_name = "pbm2pntg";

// The names of the streams that pm_openr opened, for the reader's messages.
struct named_stream {
    std::FILE* file;
    const char* name;
};
named_stream opened[8];

const char* stream_name(std::FILE* file) {
    if (file == stdin)
        return "standard input";
    for (const named_stream& s : opened)
        if (s.file == file)
            return s.name;
    return "input";
}

void remember(std::FILE* file, const char* name) {
    for (named_stream& s : opened) {
        if (s.file == nullptr) {
            s = {file, name};
            return;
        }
    }
}

void forget(std::FILE* file) {
    for (named_stream& s : opened)
        if (s.file == file)
            s = {nullptr, nullptr};
}

[[noreturn]] void out_of_memory() {
    pm_error("out of memory");
}

} // namespace

void pbm_init(int* argc, char* argv[]) {
    if (*argc > 0 && argv[0] != nullptr && argv[0][0] != '\0') {
        const char* name = argv[0];
        for (const char* p = argv[0]; *p != '\0'; ++p)
            if (*p == '/' || *p == '\\')
                name = p + 1;
        if (*name != '\0')
            program_name = name;
    }
#ifdef _WIN32
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    if (*argc < 2)
        return;
    if (std::strcmp(argv[1], "--help") == 0) {
        std::printf("usage: %s %s\n\n%s", program_name, bitloom_synopsis, bitloom_help);
        std::exit(std::fflush(stdout) == 0 ? 0 : 1);
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s %s\n", program_name, bitloom_version);
        std::exit(std::fflush(stdout) == 0 ? 0 : 1);
    }
}

std::FILE* pm_openr(const char* name) {
    if (std::strcmp(name, "-") == 0)
        return stdin;
    std::FILE* file = std::fopen(name, "rb");
    if (file == nullptr)
        pm_error("%s: %s", name, std::strerror(errno));
    remember(file, name);
    return file;
}

unsigned char** pbm_readpbm(std::FILE* file, int* columns, int* rows) {
    pbm_image image;
    pbm_fault fault;
    const pbm_status status = pbm_read_image(file, &image, &fault);
    if (status != pbm_status::ok) {
        char text[160];
        pm_error("%s: %s", stream_name(file), pbm_describe(status, fault, text, sizeof text));
    }
    *columns = image.columns;
    *rows = image.rows;
    return image.row;
}

void pm_close(std::FILE* file) {
    forget(file);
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
    std::fprintf(stderr, "usage: %s %s\n", program_name, synopsis);
    std::exit(1);
}

void pm_error(const char* format, ...) {
    std::fprintf(stderr, "%s: ", program_name);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
    std::exit(1);
}
