#include "pbm_reader.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif
#ifdef __linux__
#include <sys/mman.h>
#endif

namespace {

constexpr std::size_t BUFFER_BYTES = std::size_t{1} << 16;

// Blocks of rows start at about this size and then double the rows held so
// far, so a few allocations serve a large image and a short input costs little.
constexpr long FIRST_BLOCK_BYTES = 1L << 16;

#ifdef __linux__
constexpr std::uintptr_t HUGE_PAGE = std::uintptr_t{1} << 21;
constexpr std::size_t HUGE_BLOCK_BYTES = std::size_t{4} << 20;
#endif

// The eight pixels of every raw byte, high bit first.
struct expand_table {
    unsigned char pixels[256][8];
};

constexpr expand_table make_expand_table() {
    expand_table table{};
    for (int byte = 0; byte < 256; ++byte)
        for (int bit = 0; bit < 8; ++bit)
            table.pixels[byte][bit] = static_cast<unsigned char>((byte >> (7 - bit)) & 1);
    return table;
}

constexpr expand_table EXPAND = make_expand_table();

// A read buffer over the stream, so that bytes are scanned in memory. The
// stream's descriptor is read directly where it has one: the stream's own
// buffering would wait for a full buffer or the end of the input, and a
// pipe whose writer keeps it open after the image would then never end.
struct source {
    std::FILE* file;
    unsigned char* data;
    int descriptor = -1; // -1 for a stream without one, such as a memory stream
    std::size_t begin = 0;
    std::size_t end = 0;
    bool at_end = false;
    int error = 0;
};

// Reads what the input has at once, up to size bytes. Returns the count, 0 at
// the end of the input, or -1 with errno set.
long read_some(const source& in, unsigned char* data, std::size_t size) {
    if (in.descriptor >= 0) {
#ifdef _WIN32
        return _read(in.descriptor, data, static_cast<unsigned>(size));
#else
        return static_cast<long>(read(in.descriptor, data, size));
#endif
    }
    errno = 0;
    const std::size_t n = std::fread(data, 1, size, in.file);
    if (n == 0 && std::ferror(in.file)) {
        if (errno == 0)
            errno = EIO;
        return -1;
    }
    return static_cast<long>(n);
}

// Reads on until the buffer holds at least size bytes from its start, or the
// input ends. A short read is not the end of the input; only a read of
// nothing is.
void fill_to(source& in, std::size_t size) {
    while (in.end < size && !in.at_end) {
        const long n = read_some(in, in.data + in.end, BUFFER_BYTES - in.end);
        if (n > 0) {
            in.end += static_cast<std::size_t>(n);
        } else if (n == 0 || errno != EINTR) {
            if (n < 0)
                in.error = errno != 0 ? errno : EIO;
            in.at_end = true;
        }
    }
}

// Refills the buffer with what the input has at once.
bool refill(source& in) {
    in.begin = 0;
    in.end = 0;
    fill_to(in, 1);
    return in.end > 0;
}

int peek(source& in) {
    if (in.begin == in.end && !refill(in))
        return -1;
    return in.data[in.begin];
}

// The code for running out of input: a read error where the stream had one.
pbm_status ran_out(const source& in, pbm_status otherwise, pbm_fault* fault) {
    if (in.error == 0)
        return otherwise;
    fault->system_error = in.error;
    return pbm_status::read_error;
}

bool is_space(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool is_digit(int c) {
    return c >= '0' && c <= '9';
}

// Skips a comment whose '#' has been consumed, up to and including its line end.
pbm_status skip_comment(source& in, pbm_fault* fault) {
    for (;;) {
        const int c = peek(in);
        if (c < 0)
            return ran_out(in, pbm_status::truncated_comment, fault);
        ++in.begin;
        if (c == '\n' || c == '\r')
            return pbm_status::ok;
    }
}

pbm_status skip_separators(source& in, pbm_fault* fault) {
    for (;;) {
        const int c = peek(in);
        if (c < 0)
            return ran_out(in, pbm_status::truncated_header, fault);
        if (c == '#') {
            ++in.begin;
            const pbm_status status = skip_comment(in, fault);
            if (status != pbm_status::ok)
                return status;
        } else if (is_space(c)) {
            ++in.begin;
        } else {
            return pbm_status::ok;
        }
    }
}

// Reads a width or height. It must end at white space, a comment or the end
// of the input; its digits are scanned in full but kept only in part.
pbm_status read_number(source& in, const char* field, long* value, pbm_fault* fault) {
    fault->field = field;
    pbm_status status = skip_separators(in, fault);
    if (status != pbm_status::ok)
        return status;

    int c = peek(in);
    if (!is_digit(c)) {
        fault->character = c;
        return pbm_status::bad_number;
    }
    const std::size_t kept = sizeof fault->number - 4; // room for "..." and NUL
    std::size_t digits = 0;
    long n = 0;
    for (; is_digit(c); c = peek(in)) {
        ++in.begin;
        if (digits < kept)
            fault->number[digits] = static_cast<char>(c);
        ++digits;
        if (n <= PBM_MAX_SIDE) // stop growing once too large, so n cannot overflow
            n = n * 10 + (c - '0');
    }
    if (c < 0 && in.error != 0)
        return ran_out(in, pbm_status::read_error, fault);
    if (c >= 0 && !is_space(c) && c != '#') {
        fault->character = c;
        return pbm_status::bad_number;
    }
    if (n > PBM_MAX_SIDE) {
        if (digits > kept)
            std::memcpy(fault->number + kept, "...", 4);
        return pbm_status::too_large;
    }
    std::memset(fault->number, 0, sizeof fault->number);
    fault->field = nullptr;
    *value = n;
    return pbm_status::ok;
}

// Whether data holds a whole MacPaint page after its 512-byte header: 720
// rows that each expand to exactly 72 bytes. Other data fails within a few
// rows, since most count bytes then overrun the row.
bool holds_macpaint_rows(const unsigned char* data, std::size_t size) {
    std::size_t at = 512;
    for (int row = 0; row < 720; ++row) {
        for (int filled = 0; filled < 72;) {
            if (at >= size)
                return false;
            const int count = static_cast<signed char>(data[at++]);
            if (count == -128)
                continue; // the PackBits no-op
            const int n = count >= 0 ? count + 1 : 1 - count;
            const std::size_t carried = count >= 0 ? static_cast<std::size_t>(n) : 1;
            if (filled + n > 72 || at + carried > size)
                return false;
            filled += n;
            at += carried;
        }
    }
    return true;
}

// Names what the input is where its first bytes show a format that people
// give by mistake, or returns null. A MacPaint document is told apart, since
// it needs no conversion at all.
const char* identify(source& in, bool* macpaint) {
    fill_to(in, 16);
    const unsigned char* d = in.data;
    const std::size_t n = in.end;
    auto starts = [d, n](std::size_t at, const char* bytes, std::size_t length) {
        return n >= at + length && std::memcmp(d + at, bytes, length) == 0;
    };
    if (starts(0, "\x89PNG\r\n\x1a\n", 8))
        return "a PNG image";
    if (starts(0, "\xFF\xD8\xFF", 3))
        return "a JPEG image";
    if (starts(0, "GIF87a", 6) || starts(0, "GIF89a", 6))
        return "a GIF image";
    if (starts(0, "BM", 2) && starts(6, "\0\0\0\0", 4)) // the reserved field
        return "a BMP image";
    if (starts(0, "II*\0", 4) || starts(0, "MM\0*", 4))
        return "a TIFF image";
    if (starts(0, "RIFF", 4) && starts(8, "WEBP", 4))
        return "a WebP image";
    if (n >= 3 && d[0] == 'P' && (is_space(d[2]) || d[2] == '#')) {
        switch (d[1]) {
        case '2':
        case '5':
            return "a PGM (greyscale) image";
        case '3':
        case '6':
            return "a PPM (colour) image";
        case '7':
            return "a PAM image";
        }
    }
    // MacBinary: a 128-byte header with a name of 1 to 63 bytes, the file
    // type at offset 65, and zeros at offsets 0, 74 and 82.
    if (n >= 2 && d[0] == 0 && d[1] >= 1 && d[1] <= 63) {
        fill_to(in, 128);
        if (in.end >= 128 && in.data[74] == 0 && in.data[82] == 0 &&
            std::memcmp(in.data + 65, "PNTG", 4) == 0) {
            *macpaint = true;
            return "a MacPaint document in MacBinary";
        }
    }
    // A bare document: a version of 0, 2 or 3 in its first four bytes.
    if (n >= 4 && d[0] == 0 && d[1] == 0 && d[2] == 0 && (d[3] == 0 || d[3] == 2 || d[3] == 3)) {
        fill_to(in, 512 + 720 * 73);
        if (holds_macpaint_rows(in.data, in.end)) {
            *macpaint = true;
            return "a MacPaint document";
        }
    }
    return nullptr;
}

// Gives the image storage for at least one more row.
bool add_block(pbm_image* image, long* allocated, long width, long height) {
    long rows = *allocated;
    if (rows < FIRST_BLOCK_BYTES / width)
        rows = FIRST_BLOCK_BYTES / width;
    if (rows < 1)
        rows = 1;
    if (rows > height - *allocated)
        rows = height - *allocated;

    // Sizes are at most 2^24 each, but a block of them can pass the range of
    // a 32-bit size_t.
    const std::size_t row_bytes = static_cast<std::size_t>(width);
    const std::size_t total = static_cast<std::size_t>(*allocated + rows);
    if (static_cast<std::size_t>(rows) > SIZE_MAX / row_bytes ||
        total > SIZE_MAX / sizeof *image->row)
        return false;
    const std::size_t bytes = static_cast<std::size_t>(rows) * row_bytes;
    auto* block = static_cast<unsigned char*>(std::malloc(bytes));
#ifdef __linux__
    // Large blocks are written once from start to end; huge pages spare most
    // of the page faults, which otherwise cost more than the decoding.
    if (block != nullptr && bytes >= HUGE_BLOCK_BYTES) {
        const auto start =
            (reinterpret_cast<std::uintptr_t>(block) + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
        const auto end = (reinterpret_cast<std::uintptr_t>(block) + bytes) & ~(HUGE_PAGE - 1);
        if (end > start)
            madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
    }
#endif
    auto* row = static_cast<unsigned char**>(std::realloc(image->row, total * sizeof *image->row));
    if (row != nullptr)
        image->row = row;
    if (block == nullptr || row == nullptr) {
        std::free(block);
        return false;
    }
    image->blocks[image->block_count++] = block;
    for (long i = 0; i < rows; ++i)
        row[*allocated + i] = block + static_cast<std::size_t>(i) * row_bytes;
    *allocated += rows;
    return true;
}

// Expands raw bytes into the row's pixels, up to the row's end; the padding
// bits of its last byte are dropped. Returns where it stopped.
const unsigned char* expand_raw(const unsigned char* p, const unsigned char* end,
                                unsigned char*& out, std::size_t& left) {
    std::size_t n = static_cast<std::size_t>(end - p);
    if (n > (left + 7) / 8)
        n = (left + 7) / 8;
    // bytes whose eight pixels all belong to the row, then the padded last one
    const std::size_t whole = n * 8 <= left ? n : n - 1;
    for (std::size_t i = 0; i < whole; ++i, out += 8)
        std::memcpy(out, EXPAND.pixels[p[i]], 8);
    left -= whole * 8;
    if (whole < n) {
        std::memcpy(out, EXPAND.pixels[p[whole]], left);
        out += left;
        left = 0;
    }
    return p + n;
}

std::uint64_t load8(const void* p) {
    std::uint64_t x;
    std::memcpy(&x, p, 8);
    return x;
}

// Eight bytes of plain raster, as they lie in memory: eight digits in a row,
// or four digits each followed by a space. Loading the patterns from strings
// keeps them right on machines of either byte order.
const std::uint64_t EIGHT_ZEROS = load8("00000000");
const std::uint64_t DIGIT_MASK = load8("\xFE\xFE\xFE\xFE\xFE\xFE\xFE\xFE");
const std::uint64_t SPACED_ZEROS = load8("0 0 0 0 ");
const std::uint64_t SPACED_MASK = load8("\xFE\xFF\xFE\xFF\xFE\xFF\xFE\xFF");

// What each byte is in a plain raster.
enum : unsigned char { WHITE, BLACK, SEPARATOR, COMMENT, BAD };

struct class_table {
    unsigned char of[256];
};

constexpr class_table make_class_table() {
    class_table table{};
    for (int c = 0; c < 256; ++c)
        table.of[c] = BAD;
    table.of[static_cast<unsigned char>('0')] = WHITE;
    table.of[static_cast<unsigned char>('1')] = BLACK;
    for (const char* space = " \t\n\r\v\f"; *space != '\0'; ++space)
        table.of[static_cast<unsigned char>(*space)] = SEPARATOR;
    table.of[static_cast<unsigned char>('#')] = COMMENT;
    return table;
}

constexpr class_table PLAIN = make_class_table();

// Scans plain digits into the row's pixels, up to the row's end. A '#' starts
// a comment that runs to the end of its line and counts as white space, as in
// the header; a comment may go on past the end of the buffer, so the decoder
// remembers it from one call to the next.
struct plain_decoder {
    bool in_comment = false;

    // Returns where it stopped: short of the end with pixels left only at a
    // bad byte.
    const unsigned char* operator()(const unsigned char* p, const unsigned char* end,
                                    unsigned char*& out, std::size_t& left) {
        while (p < end && left > 0) {
            if (in_comment) {
                while (p < end && *p != '\n' && *p != '\r')
                    ++p;
                if (p == end)
                    return p;
                in_comment = false;
                ++p;
                continue;
            }
            // the common layouts, eight bytes at a time
            if (end - p >= 8 && left >= 8) {
                const std::uint64_t x = load8(p);
                if ((x & DIGIT_MASK) == EIGHT_ZEROS) {
                    const std::uint64_t pixels = x - EIGHT_ZEROS;
                    std::memcpy(out, &pixels, 8);
                    out += 8, left -= 8, p += 8;
                    continue;
                }
                if ((x & SPACED_MASK) == SPACED_ZEROS) {
                    out[0] = static_cast<unsigned char>(p[0] - '0');
                    out[1] = static_cast<unsigned char>(p[2] - '0');
                    out[2] = static_cast<unsigned char>(p[4] - '0');
                    out[3] = static_cast<unsigned char>(p[6] - '0');
                    out += 4, left -= 4, p += 8;
                    continue;
                }
            }
            // anything else, a byte at a time
            const unsigned char kind = PLAIN.of[*p];
            if (kind == BAD)
                return p;
            if (kind == COMMENT)
                in_comment = true;
            else if (kind != SEPARATOR)
                *out++ = kind, --left;
            ++p;
        }
        return p;
    }
};

// Reads the raster row by row, allocating storage as the rows are reached;
// decode turns the buffered bytes into the current row's pixels.
template <typename Decode>
pbm_status read_raster(source& in, pbm_image* image, long width, long height, pbm_fault* fault,
                       Decode decode) {
    long allocated = 0;
    for (long r = 0; r < height; ++r) {
        if (r == allocated && !add_block(image, &allocated, width, height))
            return pbm_status::out_of_memory;
        unsigned char* out = image->row[r];
        std::size_t left = static_cast<std::size_t>(width);
        while (left > 0) {
            if (in.begin == in.end && !refill(in)) {
                fault->row = r;
                return ran_out(in, pbm_status::truncated_raster, fault);
            }
            const unsigned char* end = in.data + in.end;
            const unsigned char* stop = decode(in.data + in.begin, end, out, left);
            in.begin = static_cast<std::size_t>(stop - in.data);
            if (left > 0 && stop < end) {
                fault->row = r;
                fault->character = *stop;
                return pbm_status::bad_raster_character;
            }
        }
    }
    return pbm_status::ok;
}

pbm_status read_image(source& in, pbm_image* image, pbm_fault* fault) {
    fill_to(in, 2);
    if (in.end == 0)
        return ran_out(in, pbm_status::empty_input, fault);
    if (in.end < 2 && in.error != 0)
        return ran_out(in, pbm_status::read_error, fault);
    if (in.end < 2 || in.data[0] != 'P' || (in.data[1] != '1' && in.data[1] != '4')) {
        fault->other_format = identify(in, &fault->already_macpaint);
        return pbm_status::not_pbm;
    }
    const int format = in.data[1];
    in.begin = 2;

    long width = 0;
    long height = 0;
    pbm_status status = read_number(in, "width", &width, fault);
    if (status == pbm_status::ok)
        status = read_number(in, "height", &height, fault);
    if (status != pbm_status::ok)
        return status;

    image->columns = static_cast<int>(width);
    image->rows = static_cast<int>(height);
    if (width == 0 || height == 0)
        return pbm_status::ok;

    if (format == '1') {
        // The plain raster starts at the first digit after the header.
        status = skip_separators(in, fault);
        if (status == pbm_status::truncated_header) {
            fault->row = 0;
            return pbm_status::truncated_raster;
        }
        if (status != pbm_status::ok)
            return status;
        return read_raster(in, image, width, height, fault, plain_decoder{});
    }

    // The raw raster starts after one byte: white space, or a comment's line end.
    const int end = peek(in);
    if (is_space(end)) {
        ++in.begin;
    } else if (end == '#') {
        ++in.begin;
        status = skip_comment(in, fault);
        if (status != pbm_status::ok)
            return status;
    }
    return read_raster(in, image, width, height, fault, expand_raw);
}

} // namespace

const char* pbm_status_text(pbm_status status) {
    switch (status) {
    case pbm_status::ok:
        return "no error";
    case pbm_status::empty_input:
        return "empty input";
    case pbm_status::not_pbm:
        return "not a PBM file";
    case pbm_status::truncated_header:
        return "truncated header";
    case pbm_status::truncated_comment:
        return "truncated header";
    case pbm_status::bad_number:
        return "bad number in the header";
    case pbm_status::too_large:
        return "image too large";
    case pbm_status::truncated_raster:
        return "truncated raster";
    case pbm_status::bad_raster_character:
        return "bad character in the raster";
    case pbm_status::read_error:
        return "read error";
    case pbm_status::out_of_memory:
        return "out of memory";
    }
    return "unknown error";
}

char* pbm_describe(pbm_status status, const pbm_fault& fault, char* out, std::size_t size) {
    const char* field = fault.field != nullptr ? fault.field : "size";
    char c[8];
    if (fault.character > 0x20 && fault.character < 0x7f && fault.character != '\'' &&
        fault.character != '\\')
        std::snprintf(c, sizeof c, "'%c'", fault.character);
    else
        std::snprintf(c, sizeof c, "'\\x%02X'", static_cast<unsigned>(fault.character) & 0xFFu);

    switch (status) {
    case pbm_status::truncated_header:
        std::snprintf(out, size, "truncated header: end of input before the %s", field);
        break;
    case pbm_status::truncated_comment:
        std::snprintf(out, size, "truncated header: end of input inside a comment");
        break;
    case pbm_status::bad_number:
        std::snprintf(out, size, "bad %s: %s is not a digit", field, c);
        break;
    case pbm_status::too_large:
        std::snprintf(out, size, "%s %s is too large (the limit is %ld)", field, fault.number,
                      PBM_MAX_SIDE);
        break;
    case pbm_status::truncated_raster:
        std::snprintf(out, size, "truncated raster: end of input in row %ld", fault.row);
        break;
    case pbm_status::bad_raster_character:
        std::snprintf(out, size, "bad character %s in raster row %ld", c, fault.row);
        break;
    case pbm_status::read_error:
        std::snprintf(out, size, "%s", std::strerror(fault.system_error));
        break;
    case pbm_status::not_pbm:
        if (fault.other_format == nullptr)
            std::snprintf(out, size, "%s", pbm_status_text(status));
        else if (fault.already_macpaint)
            std::snprintf(out, size, "%s, not a PBM bitmap; it needs no conversion",
                          fault.other_format);
        else
            std::snprintf(out, size,
                          "%s, not a PBM bitmap; convert it to a bitmap first (see CONVERTING in "
                          "pbm2pntg(1))",
                          fault.other_format);
        break;
    default:
        std::snprintf(out, size, "%s", pbm_status_text(status));
        break;
    }
    return out;
}

pbm_status pbm_read_image(std::FILE* file, pbm_image* image, pbm_fault* fault) {
    *image = pbm_image{};
    *fault = pbm_fault{};
    unsigned char buffer[BUFFER_BYTES];
    source in{file, buffer};
#ifdef _WIN32
    in.descriptor = _fileno(file);
#else
    in.descriptor = fileno(file);
#endif
    const pbm_status status = read_image(in, image, fault);
    if (status != pbm_status::ok)
        pbm_release_image(image);
    return status;
}

void pbm_release_image(pbm_image* image) {
    for (int i = 0; i < image->block_count; ++i)
        std::free(image->blocks[i]);
    std::free(image->row);
    *image = pbm_image{};
}
