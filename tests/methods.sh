# The dither methods' words, from the library's one list of them,
# bitloom/dither_methods.def; sourced by the scripts that run every method.
#   dither_methods TOP   prints the words, one a line, in the list's order
# shellcheck shell=sh
dither_methods() {
    sed -n 's/^BITLOOM_DITHER_METHOD([a-z_]*, *"\([^"]*\)".*/\1/p' "$1/bitloom/dither_methods.def"
}
