// The bitloom image library: start-up, image input, raster allocation and the
// reporting of usage and errors for the converter.
//
// Every operation that can fail reports the failure on standard error with the
// program's name and ends the process with status 1; none of them returns an
// error to its caller.
#ifndef BITLOOM_H
#define BITLOOM_H

#include <cstdio>

#if defined(__GNUC__) || defined(__clang__)
#define BITLOOM_PRINTF(f, a) __attribute__((format(printf, f, a)))
#else
#define BITLOOM_PRINTF(f, a)
#endif

// The program that uses the library: its name, and what --help and --version
// print. A program defines one of these at namespace scope, which hands it to
// the library before main runs.
//   name    the program's own name: the advice in messages names it, its
//           manual page and its place in a pipeline, and messages start with
//           it where word 0 names nothing
//   usage   the usage synopsis, then a blank line and the program's help
//           text; --help prints it and then, after a blank line, the library
//           options
//   version the version number
// Without one, messages and --help and --version name the program "bitloom"
// unless word 0 names it, and --help prints only the library options.
struct bitloom_program {
    const char* name;
    const char* usage;
    const char* version;
    bitloom_program(const char* program_name, const char* usage_text, const char* version_text);
};

// Takes the library's own words off the command line and prepares the run;
// call it before anything else. It keeps the name that messages start with,
// the last part of word 0, and prepares the standard streams for binary
// data. On Windows it also replaces the words with their UTF-8 forms, so
// that a file name outside the ANSI code page reaches pm_openr whole, and
// makes every stream opened later binary.
//
// The library's words, anywhere on the command line:
//   --dither=METHOD, or --dither METHOD: lets pbm_readpbm read greymaps,
//     pixmaps and PAM images too and dither them by METHOD, one of the
//     methods that --help lists. Given more than once, each must name a
//     method and the last one counts; any other METHOD ends the run with a
//     message naming them.
//   --fit, --fit=enlarge: fits the picture to the 576 x 720 page at its own
//     proportions before the dither: --fit one larger than the page,
//     =enlarge one of any size. The program then sees the fitted picture.
//   --contrast=C, --contrast C, --brightness=B, --brightness B: the tones,
//     whole numbers from -100 to 100, applied after the fit.
//   The last of each counts. The fit and the tones need --dither, and a bad
//   value ends the run with a message naming the word and its range (see
//   levels.h for the arithmetic). With them a PBM bitmap goes through the
//   levels 0 and 65535 too; without them it is read as it is.
//   --help or --version, as the first word left after those: prints the help
//     (the program's, then the library options) or "PROGRAM VERSION" on
//     standard output and exits with status 0.
// The words taken are removed, and *argc is lowered to match. Then, since
// the library's programs write binary data to standard output, a run whose
// standard output is a terminal ends with a message to redirect it, before
// anything is read (not under emscripten, which has no terminal).
void pbm_init(int* argc, char* argv[]);

// Opens a file for binary reading; "-" alone is standard input. On Windows
// the name is UTF-8. Where the file cannot be opened, reports "NAME: reason"
// and ends the run.
std::FILE* pm_openr(const char* name);

// Reads the first image of the stream and returns it as an array of *rows
// row pointers to *columns one-byte pixels each, 1 for black and 0 for white:
// a PBM bitmap (plain P1 or raw P4) as it is or, after --dither, a greymap,
// pixmap or PAM image dithered, after the fit and the tones where given
// (its sizes are then the fitted ones). An image with no pixels (a width or height of
// 0) has no rows to point at and comes back as a null pointer. Input that
// cannot be read is reported, with the input's name, and ends the run. The
// memory is never released; it lives until the process ends. Under
// --dither=search the part of the image that the program will put on the
// page, as its words -l, -r, -t and -b select it (pbm_init reads them and
// leaves them on the command line), is then improved by the search that
// the manual's DITHERING gives; at most a page of the picture's levels is
// kept for it, whatever the picture's size.
unsigned char** pbm_readpbm(std::FILE* file, int* columns, int* rows);

// Closes a stream from pm_openr, standard input included.
void pm_close(std::FILE* file);

// Allocates rows row pointers to columns elements of size bytes each, never
// cleared. Ends the run where memory runs out. Never released.
unsigned char** pm_allocarray(int columns, int rows, int size);

// Prints "usage: PROGRAM SYNOPSIS" on standard error and exits with status 1.
[[noreturn]] void pm_usage(const char* synopsis);

// Prints "PROGRAM: MESSAGE" on standard error and exits with status 1.
[[noreturn]] void pm_error(const char* format, ...) BITLOOM_PRINTF(1, 2);

#endif
