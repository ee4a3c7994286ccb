// The one pseudo-random step of the tests and the benchmarks: a linear
// congruential generator, so that every machine makes the same inputs.
#ifndef PBM2PNTG_TESTS_RANDOM_H
#define PBM2PNTG_TESTS_RANDOM_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace test {

// Advances state and returns it; its high bits are the most random.
inline std::uint32_t next_random(std::uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return state;
}

// n seeded bytes, so that a fork read from the wrong place shows.
inline std::string noise(std::size_t n, std::uint32_t seed) {
    std::string s(n, '\0');
    for (auto& c : s)
        c = static_cast<char>(next_random(seed) >> 16);
    return s;
}

} // namespace test

#endif
