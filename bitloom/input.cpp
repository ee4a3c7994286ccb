/*
 * Keeps a window of input bytes, in.begin to in.end within in.data, and scans header text from it.
 * fill_to is where bytes are read in; refill and ensure make room first, by dropping or moving
 * what is there. A failed read looks like the end of input to the scanners, so they go through
 * ran_out to tell the two apart. The scanners leave a number's delimiter unread for whoever reads
 * next.
 */
#include "input.h"
#include "system.h"

#include <cerrno>
#include <cstring>

namespace {

// Reads what the input has at once, up to size bytes. Returns the count, 0 at
// the end of the input, or -1 with errno set.
long read_some(const source& in, unsigned char* data, std::size_t size) {
    if (in.descriptor >= 0) {
        return sys::read_some(in.descriptor, data, size);
    }
    // fread need not set errno, so it is cleared first and a failure that leaves it 0 becomes EIO.
    errno = 0;
    const std::size_t n = std::fread(data, 1, size, in.file);
    if (n == 0 && std::ferror(in.file)) {
        if (errno == 0)
            errno = EIO;
        return -1;
    }
    return static_cast<long>(n);
}

} // namespace

// Counts size from the start of the buffer, not from in.begin. It must not exceed BUFFER_BYTES: a
// full buffer would ask for 0 bytes and take the answer for the end of input.
void fill_to(source& in, std::size_t size) {
    while (in.end < size && !in.at_end) {
        const long n = read_some(in, in.data + in.end, BUFFER_BYTES - in.end);
        if (n > 0) {
            // A short read, as from a pipe, just goes round again; so does one interrupted by a
            // signal (EINTR).
            in.end += static_cast<std::size_t>(n);
        } else if (n == 0 || errno != EINTR) {
            if (n < 0)
                in.error = errno != 0 ? errno : EIO;
            in.at_end = true;
        }
    }
}

// Drops whatever is still unread, so it suits only a used-up buffer.
bool refill(source& in) {
    in.begin = 0;
    in.end = 0;
    fill_to(in, 1);
    return in.end > 0;
}

// Moving the unread bytes to the front makes earlier pointers into in.data stale. On false, those
// bytes are still there.
bool ensure(source& in, std::size_t count) {
    if (in.end - in.begin >= count)
        return true;
    std::memmove(in.data, in.data + in.begin, in.end - in.begin);
    in.end -= in.begin;
    in.begin = 0;
    fill_to(in, count);
    return in.end >= count;
}

// An escaped byte takes four characters, so text needs room for 4 x KEPT_TEXT + 4. Quotes and
// backslashes are escaped too, which keeps the result unambiguous.
void keep_text(pbm_fault* fault, const char* text, std::size_t length) {
    const std::size_t n = length < KEPT_TEXT ? length : KEPT_TEXT;
    char* out = fault->text;
    for (std::size_t i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7f && c != '\'' && c != '\\') {
            *out++ = static_cast<char>(c);
        } else {
            static const char HEX[] = "0123456789ABCDEF";
            *out++ = '\\';
            *out++ = 'x';
            *out++ = HEX[c >> 4];
            *out++ = HEX[c & 15];
        }
    }
    std::memcpy(out, length > KEPT_TEXT ? "..." : "", length > KEPT_TEXT ? 4 : 1);
}

pbm_status ran_out(const source& in, pbm_status otherwise, pbm_fault* fault) {
    if (in.error == 0)
        return otherwise;
    return record_fault(fault, pbm_status::read_error, with_system_error{in.error});
}

pbm_status skip_comment(source& in, pbm_fault* fault) {
    for (;;) {
        const int c = peek(in);
        if (c < 0)
            return ran_out(in, pbm_status::truncated_comment, fault);
        ++in.begin;
        if (ends_line(in, c))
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

pbm_status read_number(source& in, const char* field, long limit, long* value, pbm_fault* fault) {
    const pbm_status status = skip_separators(in, fault);
    if (status != pbm_status::ok)
        return record_fault(fault, status, in_field{field});

    int c = peek(in);
    if (!is_digit(c))
        return record_fault(fault, pbm_status::bad_number, in_field{field}, at_character{c});
    // The digits are scanned in full but kept only in part.
    char digits[KEPT_TEXT];
    std::size_t count = 0;
    long n = 0;
    for (; is_digit(c); c = peek(in)) {
        ++in.begin;
        if (count < KEPT_TEXT)
            digits[count] = static_cast<char>(c);
        ++count;
        // With a limit of 255, "2560" goes 2, 25, 256 and stays at 256, still above the limit.
        if (n <= limit) // stop growing once too large, so n cannot overflow
            n = n * 10 + (c - '0');
    }
    // A read error may have cut the number short, whereas a plain end of input completes it.
    if (c < 0 && in.error != 0)
        return ran_out(in, pbm_status::read_error, fault);
    if (c >= 0 && !is_space(c) && c != '#')
        return record_fault(fault, pbm_status::bad_number, in_field{field}, at_character{c});
    if (n > limit)
        return record_fault(fault, pbm_status::too_large, in_field{field}, with_text{digits, count},
                            with_limit{limit});
    *value = n;
    return pbm_status::ok;
}

// Takes a single white space byte, since the next may already be raster data that looks like a
// space.
pbm_status end_raw_header(source& in, pbm_fault* fault) {
    const int c = peek(in);
    if (is_space(c)) {
        ++in.begin;
    } else if (c == '#') {
        ++in.begin;
        return skip_comment(in, fault);
    }
    return pbm_status::ok;
}
