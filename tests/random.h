// The one pseudo-random step of the tests and the benchmarks: a linear
// congruential generator, so that every machine makes the same inputs.
#ifndef PBM2PNTG_TESTS_RANDOM_H
#define PBM2PNTG_TESTS_RANDOM_H

#include <cstdint>

namespace test {

// Advances state and returns it; its high bits are the most random.
inline std::uint32_t next_random(std::uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return state;
}

} // namespace test

#endif
