// Reading the input: a buffer over the stream, and the header tokens that all
// the formats share (white space, comments and decimal numbers).
#ifndef BITLOOM_INPUT_H
#define BITLOOM_INPUT_H

#include "reader.h"

#include <cstddef>
#include <cstdio>

constexpr std::size_t BUFFER_BYTES = std::size_t{1} << 16;

// A read buffer over the stream, so that bytes are scanned in memory. The
// stream's descriptor is read directly where it has one: the stream's own
// buffering would wait for a full buffer or the end of the input, and a pipe
// whose writer keeps it open after the image would then never end.
struct source {
    std::FILE* file;
    unsigned char* data; // BUFFER_BYTES bytes
    int descriptor = -1; // -1 for a stream without one, such as a memory stream
    std::size_t begin = 0;
    std::size_t end = 0;
    bool at_end = false;
    int error = 0;
};

// Reads on until the buffer holds at least size bytes from its start, or the
// input ends. A short read is not the end of the input; only a read of
// nothing is.
void fill_to(source& in, std::size_t size);

// Refills the empty buffer with what the input has at once. Returns whether
// it holds a byte.
bool refill(source& in);

// Makes at least count unread bytes (at most BUFFER_BYTES) lie at in.begin,
// moving the unread rest to the buffer's start and reading only what is
// missing. Returns whether they are there.
bool ensure(source& in, std::size_t count);

// The next byte, or -1 at the end of the input.
inline int peek(source& in) {
    if (in.begin == in.end && !refill(in))
        return -1;
    return in.data[in.begin];
}

// The code for running out of input: a read error where the stream had one.
pbm_status ran_out(const source& in, pbm_status otherwise, pbm_fault* fault);

inline bool is_space(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

inline bool is_digit(int c) {
    return c >= '0' && c <= '9';
}

// Skips a comment whose '#' has been consumed, up to and including its line end.
pbm_status skip_comment(source& in, pbm_fault* fault);

// Skips white space and comments up to the next token.
pbm_status skip_separators(source& in, pbm_fault* fault);

// Reads a header number after white space and comments. It must end at white
// space, a comment or the end of the input; a number above limit is
// too_large, with its digits (cut short) in fault->text. The field names the
// number in the fault.
pbm_status read_number(source& in, const char* field, long limit, long* value, pbm_fault* fault);

// Ends the header of a raw raster: one byte of white space, or a comment
// whose line end takes its place.
pbm_status end_raw_header(source& in, pbm_fault* fault);

#endif
