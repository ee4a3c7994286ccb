// The bitloom image library: start-up, PBM input, raster allocation and the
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

// Supplied by the program: its usage synopsis (as given to pm_usage), the
// text that --help prints after the usage line, and its version.
extern const char* const bitloom_synopsis;
extern const char* const bitloom_help;
extern const char* const bitloom_version;

// Takes the program's name from word 0 (its last path component) for later
// messages, and prepares the standard streams for binary data; call it before
// anything else. On Windows it also replaces the words with their UTF-8
// forms, so that a file name outside the ANSI code page reaches pm_openr
// whole, and makes every stream opened later binary. Where the first word
// after the program's name is --help or --version, prints the help or
// "PROGRAM VERSION" on standard output and exits with status 0; these words
// mean nothing special anywhere else.
void pbm_init(int* argc, char* argv[]);

// Opens a file for binary reading; "-" alone is standard input. On Windows
// the name is UTF-8. Where the file cannot be opened, reports "NAME: reason"
// and ends the run.
std::FILE* pm_openr(const char* name);

// Reads the first PBM image (plain P1 or raw P4) of the stream and returns it
// as an array of *rows row pointers to *columns one-byte pixels each, 1 for
// black and 0 for white. An image with no pixels (a width or height of 0) has
// no rows to point at and comes back as a null pointer. Input that is not a
// readable PBM image is reported, with the input's name, and ends the run.
// The memory is never released; it lives until the process ends.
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

// The program's name in word 0: the part after the last '/' or '\\' and, where
// windows is set, after the last ':' and without a trailing ".exe" in any
// letter case. Returns where the name starts; *length is its length, 0 where
// word 0 names nothing.
const char* bitloom_program_name(const char* word, bool windows, std::size_t* length);

#endif
