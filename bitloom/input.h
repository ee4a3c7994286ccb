// Reading the input: a buffer over the stream, the one way faults are
// recorded, and the header tokens that all the formats share (white space,
// comments and decimal numbers).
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
    // Whether only LF ends a line of the header, as in a PAM header, where a
    // comment runs to the LF; elsewhere LF and CR both do.
    bool lf_lines = false;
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

// The one way the reader's parts record a fault: record_fault keeps the
// details given, each by its kind, in *fault and returns the status, so that
// a fault reads "return record_fault(fault, status, in_row{r});". A caller
// that passes on a fault from below adds what it alone knows (the field, the
// row) the same way. Details not given keep their "does not apply" values.
struct in_field {
    const char* name; // "width", a PAM keyword, "ENDHDR line", ...
};
struct in_row {
    long row;
};
struct at_character {
    int character;
};
struct with_value {
    long value;
};
struct with_limit {
    long limit;
};
struct with_text {
    const char* text;   // holds at least the part that is kept
    std::size_t length; // the word's or number's full length
};
struct with_system_error {
    int error;
};

// Keeps a word or a number's digits in fault->text: whole where it fits in
// KEPT_TEXT bytes, else the first KEPT_TEXT of them and "...". A byte that
// is not printable ASCII, and the quote and backslash, are kept as \xNN, as
// the messages show a single character, so that a word holding NUL or a
// control byte still shows whole.
constexpr std::size_t KEPT_TEXT = PBM_KEPT_BYTES;
void keep_text(pbm_fault* fault, const char* text, std::size_t length);

inline void note(pbm_fault* fault, in_field d) {
    fault->field = d.name;
}
inline void note(pbm_fault* fault, in_row d) {
    fault->row = d.row;
}
inline void note(pbm_fault* fault, at_character d) {
    fault->character = d.character;
}
inline void note(pbm_fault* fault, with_value d) {
    fault->value = d.value;
}
inline void note(pbm_fault* fault, with_limit d) {
    fault->limit = d.limit;
}
inline void note(pbm_fault* fault, with_text d) {
    keep_text(fault, d.text, d.length);
}
inline void note(pbm_fault* fault, with_system_error d) {
    fault->system_error = d.error;
}

template <typename... Details>
pbm_status record_fault(pbm_fault* fault, pbm_status status, const Details&... details) {
    (note(fault, details), ...);
    return status;
}

// The code for running out of input: a read error where the stream had one.
pbm_status ran_out(const source& in, pbm_status otherwise, pbm_fault* fault);

// The white space between header tokens, and between the samples of a plain
// raster: the bytes of the C locale's isspace, whatever locale the program
// has set.
constexpr bool is_space(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The ends of a line, which end comments outside a PAM header.
constexpr bool is_line_end(int c) {
    return c == '\n' || c == '\r';
}

// The ends of a line in this source's header: is_line_end's, or in a PAM
// header LF alone.
inline bool ends_line(const source& in, int c) {
    return c == '\n' || (c == '\r' && !in.lf_lines);
}

constexpr bool is_digit(int c) {
    return c >= '0' && c <= '9';
}

// Skips a comment whose '#' has been consumed, up to and including its line end.
pbm_status skip_comment(source& in, pbm_fault* fault);

// Skips white space and comments up to the next token.
pbm_status skip_separators(source& in, pbm_fault* fault);

// Reads a header number after white space and comments. It must end at white
// space, a comment or the end of the input; a number above limit is
// too_large, with its digits (cut short) and the limit in the fault. The field
// names the number in the fault.
pbm_status read_number(source& in, const char* field, long limit, long* value, pbm_fault* fault);

// Ends the header of a raw raster: one byte of white space, or a comment
// whose line end takes its place.
pbm_status end_raw_header(source& in, pbm_fault* fault);

#endif
