// Command-line front end: options, input, selection, and the run sequence.
#ifndef PBM2PNTG_MAIN_H
#define PBM2PNTG_MAIN_H

#include <cstdint>

// The usage synopsis and the two selection messages.
extern const char USAGE_SYNOPSIS[];
extern const char COLUMN_MESSAGE[];
extern const char ROW_MESSAGE[];

// Reads an option value as atoi does (leading white space, an optional sign,
// then the digits up to the first other character; no digits reads as 0),
// except that a value outside the signed 32-bit range saturates to its end.
std::int32_t option_value(const char* word);

#endif
