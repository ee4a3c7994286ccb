// pbm2pntg: converts a PBM bitmap into a MacPaint document on standard output.
#include "main.h"

#include "bitloom.h"
#include "common.h"
#include "document.h"
#include "placement.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

#define SYNOPSIS "[-l left] [-r right] [-b bottom] [-t top] [pbmfile]"
const char USAGE_SYNOPSIS[] = SYNOPSIS;
const char COLUMN_MESSAGE[] = "error in right (= %d) and/or left (=%d)";
const char ROW_MESSAGE[] = "error in bottom (= %d) and/or top (=%d)";

// The program as the library names it, and what --help and --version print;
// the library takes those words and adds its own options to the help.
const bitloom_program
    program_words("pbm2pntg",
                  SYNOPSIS
                  "\n"
                  "\n"
                  "Converts a PBM bitmap, plain or raw, into a MacPaint document on standard\n"
                  "output. The selection, columns left to right and rows top to bottom of the\n"
                  "image, is cut to at most 576 x 720 pixels and centred on an otherwise white\n"
                  "page. Without pbmfile, or with -, the image is read from standard input.\n"
                  "\n"
                  "options:\n"
                  "  -l left      first column of the selection (default 0)\n"
                  "  -r right     last column (default left + 575, or the image's last column)\n"
                  "  -t top       first row (default 0)\n"
                  "  -b bottom    last row (default top + 719, or the image's last row)\n",
                  PBM2PNTG_VERSION);

std::int32_t saturate(std::int64_t n) {
    if (n > INT32_MAX)
        return INT32_MAX;
    if (n < INT32_MIN)
        return INT32_MIN;
    return static_cast<std::int32_t>(n);
}

// Works out one axis of the selection from its two edges: the near edge
// defaults to 0; the far edge is cut to at most span pixels from it or, when
// not given, reaches as far as span or the image's size allow. Returns
// whether the result is at least two pixels, at most span, and inside the
// image. The sums are done in 64 bits, so no option value can overflow them.
bool settle_axis(bool near_given, std::int32_t* near, bool far_given, std::int32_t* far, int span,
                 int size) {
    if (!near_given)
        *near = 0;
    const std::int64_t n = *near;
    std::int64_t f = *far;
    if (far_given && f - n > span - 1)
        f = n + span - 1;
    if (!far_given)
        f = n + span > size ? std::int64_t{size} - 1 : n + span - 1;
    *far = saturate(f);
    return !(f <= n || n < 0 || f - n + 1 > span || f >= size);
}

// Reads an option value as atoi does (leading white space, an optional sign,
// then the digits up to the first other character; no digits reads as 0),
// except that a value outside the signed 32-bit range saturates to its end.
// The white space is atoi's own, isspace's: the program sets no locale, so
// it is that of the C locale, which is also the image formats' white space.
std::int32_t option_value(const char* word) {
    const char* p = word;
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    std::int64_t n = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        if (n <= std::int64_t{INT32_MAX} + 1) // beyond this it saturates anyway
            n = n * 10 + (*p - '0');
    return saturate(negative ? -n : n);
}

} // namespace

int main(int argc, char* argv[]) {
    pbm_init(&argc, argv);
    output_stream = stdout;

    std::int32_t left = 0, right = 0, top = 0, bottom = 0;
    int left_given = 0, right_given = 0, top_given = 0, bottom_given = 0;

    // Options: only the second character of an option word counts, and the
    // next word is always its value, whatever it holds.
    int word = 1;
    for (; word < argc && argv[word][0] == '-' && argv[word][1] != '\0'; ++word) {
        std::int32_t* value;
        int* given;
        switch (argv[word][1]) {
        case 'l':
            value = &left, given = &left_given;
            break;
        case 'r':
            value = &right, given = &right_given;
            break;
        case 't':
            value = &top, given = &top_given;
            break;
        case 'b':
            value = &bottom, given = &bottom_given;
            break;
        default:
            pm_usage(USAGE_SYNOPSIS);
        }
        if (word + 1 >= argc)
            pm_usage(USAGE_SYNOPSIS);
        ++*given;
        *value = option_value(argv[++word]);
    }

    std::FILE* input = stdin;
    if (word < argc)
        input = pm_openr(argv[word++]);
    if (word < argc)
        pm_usage(USAGE_SYNOPSIS);

    int width = 0;
    int height = 0;
    raster image = pbm_readpbm(input, &width, &height);
    pm_close(input);
    raster page = pm_allocarray(PAGE_COLUMNS, PAGE_ROWS, 1);

    if (!settle_axis(left_given != 0, &left, right_given != 0, &right, PAGE_COLUMNS, width))
        pm_error(COLUMN_MESSAGE, static_cast<int>(right), static_cast<int>(left));
    if (!settle_axis(top_given != 0, &top, bottom_given != 0, &bottom, PAGE_ROWS, height))
        pm_error(ROW_MESSAGE, static_cast<int>(bottom), static_cast<int>(top));

    compose_page(page, image, top, left, bottom, right);
    errno = 0;
    write_document(page);

    // A document that did not reach its destination is a failure.
    if (std::fflush(output_stream) != 0 || std::ferror(output_stream))
        pm_error("error writing output: %s", std::strerror(errno != 0 ? errno : EIO));
    std::exit(0);
}
