// The program's name, as messages start with it.
#ifndef BITLOOM_PROGRAM_NAME_H
#define BITLOOM_PROGRAM_NAME_H

#include <cstddef>

// The program's name in word 0: the part after the last '/' or '\\' and, where
// windows is set, after the last ':' and without a trailing ".exe" in any
// letter case. Returns where the name starts; *length is its length, 0 where
// word 0 names nothing.
const char* bitloom_program_name(const char* word, bool windows, std::size_t* length);

#endif
