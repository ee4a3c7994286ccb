/*
 * Turns command-line pairs such as "-l 100" into near and far bounds for columns and rows. Reading
 * only records the values; settle_selection later fits one axis to a span and size. An axis
 * without a near bound starts at 0.
 */
#include "selection.h"

#include <cctype>
#include <cstdint>

namespace {

long long saturate(long long n) {
    if (n > INT32_MAX)
        return INT32_MAX;
    if (n < INT32_MIN)
        return INT32_MIN;
    return n;
}

// atoi's reading in the C locale: white space, an optional sign, the digits
// up to the first other character; beyond 32 bits it saturates.
long long value_of(const char* word) {
    const char* p = word;
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    long long n = 0;
    // Digits past 2^31 are skipped, so n cannot overflow however long the word is.
    for (; *p >= '0' && *p <= '9'; ++p)
        if (n <= static_cast<long long>(INT32_MAX) + 1)
            n = n * 10 + (*p - '0');
    return saturate(negative ? -n : n);
}

} // namespace

selection_words read_selection_words(int argc, char* const argv[]) {
    selection_words words;
    // Stops at a lone "-" or an option with no value after it; a repeated option overwrites the
    // earlier one.
    for (int word = 1; word + 1 < argc && argv[word][0] == '-' && argv[word][1] != '\0';
         word += 2) {
        const long long value = value_of(argv[word + 1]);
        switch (argv[word][1]) {
        case 'l':
            words.columns.near_given = true, words.columns.near = value;
            break;
        case 'r':
            words.columns.far_given = true, words.columns.far = value;
            break;
        case 't':
            words.rows.near_given = true, words.rows.near = value;
            break;
        case 'b':
            words.rows.far_given = true, words.rows.far = value;
            break;
        default:
            return words;
        }
    }
    return words;
}

long long selection_start(const selection_axis& axis) {
    return axis.near_given ? axis.near : 0;
}

bool settle_selection(const selection_axis& axis, long long span, long long size, long long* first,
                      long long* last) {
    const long long n = selection_start(axis);
    long long f = axis.far;
    if (axis.far_given && f - n > span - 1)
        f = n + span - 1;
    // With n = 100, span = 50 and size = 120, 150 > 120 gives f = 119.
    if (!axis.far_given)
        f = n + span > size ? size - 1 : n + span - 1;
    *first = n;
    *last = f;
    // A one-wide range (f == n) is refused too, and both outputs are already written.
    return !(f <= n || n < 0 || f - n + 1 > span || f >= size);
}
