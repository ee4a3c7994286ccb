# shellcheck shell=sh
# Seeded pseudo-random input for the test scripts and the benchmarks, the
# same on every machine and in every run; sourced by sh and bash scripts
# alike. The generator is the one of tests/random.h, a linear congruential
# generator modulo 2^32, whose products stay below 2^53 and so are exact in
# awk's numbers; each value is scaled from its high bits, the most random.

# numbers COUNT LIMIT SEED FORM: COUNT numbers below LIMIT (at most 65536)
# from the state SEED. FORM is byte (one byte each, LIMIT at most 256), pair
# (two bytes, high byte first) or text (decimal, a space after each).
numbers() {
    LC_ALL=C awk -v count="$1" -v limit="$2" -v state="$3" -v form="$4" 'BEGIN {
        for (i = 0; i < count; i++) {
            state = (state * 1664525 + 1013904223) % 4294967296
            v = int(state * limit / 4294967296)
            if (form == "byte")
                printf "%c", v
            else if (form == "pair")
                printf "%c%c", int(v / 256), v % 256
            else
                printf "%d ", v
        }
    }'
}

# noise BYTES SEED: that many bytes of any value.
noise() {
    numbers "$1" 256 "$2" byte
}
