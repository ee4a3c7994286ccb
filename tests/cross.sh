#!/usr/bin/env bash
# Runs a build for another processor, under its emulator, beside the native
# build and compares them: the documents of a table of inputs byte for byte,
# then the failures (status, message, empty output), --help and --version.
# The inputs stress byte order and word size: raw rows of odd and large
# widths, plain rows with comments and CR LF, greymaps, pixmaps and PAM
# images of one and two-byte samples under every dithering method, whole
# pages under search (a drawing made with gm and noise), selections at the
# page's edges and option values at and beyond the limits of 32 bits.
#   bash tests/cross.sh NATIVE_PROGRAM COMMAND...
# COMMAND is the words that start the other build, for instance
#   bash tests/cross.sh build/test/pbm2pntg qemu-s390x -L /usr/s390x-linux-gnu build/s390x/pbm2pntg
set -uo pipefail
if [ $# -lt 2 ]; then
    echo "usage: bash tests/cross.sh NATIVE_PROGRAM COMMAND..." >&2
    exit 2
fi
if [ ! -x "$1" ]; then
    echo "cross.sh: no native program at $1 (cmake --workflow --preset test builds it)" >&2
    exit 2
fi
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/tests/tally.sh"
. "$top/tests/needs.sh"
# The emulator, the first word of COMMAND.
needs qemu-user "$2"
needs graphicsmagick gm
. "$top/tests/compare.sh"
. "$top/tests/methods.sh"
. "$top/tests/random.sh"
emulated_builds "$@"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 2

# raw WIDTH HEIGHT SEED: a raw bitmap of noise, its last byte in each row
# padded with whatever bits the noise gives (the reader must ignore them).
raw() {
    local row=$((($1 + 7) / 8))
    printf 'P4\n%d %d\n' "$1" "$2"
    noise $((row * $2)) "$3"
}

# A block of noise repeated, for inputs too large to make byte by byte.
noise 4096 11 >block
# tile BYTES: that many bytes of the block over and over.
tile() {
    local bytes=$1
    while [ "$bytes" -gt 0 ]; do
        head -c "$bytes" block
        bytes=$((bytes - 4096))
    done
}
# tiled WIDTH HEIGHT: a raw bitmap of the block.
tiled() {
    local row=$((($1 + 7) / 8))
    printf 'P4\n%d %d\n' "$1" "$2"
    tile $((row * $2))
}

# Raw rows: widths around each multiple of 8, 16, 32 and 64 bits, the page's
# width and either side of it, and heights either side of the page's.
inputs=()
for width in 2 3 7 9 15 16 17 31 33 63 64 65 127 129 575 576 577 1001; do
    raw "$width" 11 "$width" >"raw_$width.pbm"
    inputs+=("raw_$width.pbm")
done
raw 580 719 1 >raw_580x719.pbm
raw 581 721 2 >raw_581x721.pbm
# Large widths: rows of 4 KiB, 64 KiB and the limit of 16,777,216 pixels;
# and a tall image of 300,000 rows, whose row pointers alone are more than
# a megabyte.
tiled 32771 3 >wide_32771.pbm
tiled 524289 2 >wide_524289.pbm
tiled 16777216 2 >wide_limit.pbm
tiled 5 300000 >tall_300000.pbm
inputs+=(raw_580x719.pbm raw_581x721.pbm wide_32771.pbm wide_524289.pbm wide_limit.pbm
    tall_300000.pbm)

# Plain rows, with comments in the header and among the pixels, digits run
# together and apart, and CR LF line ends.
{
    printf 'P1\n# a comment\n#\n  37 # the width\n 5\n'
    for row in 1 2 3 4 5; do
        printf '# row %d\n' "$row"
        numbers 37 2 "$row" text
        printf '\n'
    done
} >plain_comments.pbm
{
    printf 'P1 19 3 '
    printf '1010011100010111010\n0000000000000000001#x\n1111111111111111111'
} >plain_together.pbm
{
    printf 'P1\r\n# plain, with CR LF line ends\r\n16 4\r\n'
    for row in 1010000110100001 0001101000011010 1111000011110000 0101011101010111; do
        printf '%s\r\n' "$row"
    done
} >plain_crlf.pbm
{ printf 'P4\r\n64 3\r\n'; printf '\012\015\032\015\012\012\032\015%.0s' 1 2 3; } >raw_crlf.pbm
cp "$top/examples/sample.pbm" sample.pbm
cp "$top/examples/f.pbm" f.pbm
inputs+=(plain_comments.pbm plain_together.pbm plain_crlf.pbm raw_crlf.pbm sample.pbm f.pbm)

# Greymaps, pixmaps and PAM images, each converted with every dithering
# method. Samples of a maxval above 255 take two bytes, high byte first: a
# reader that assumes its own byte order gets them wrong on one machine or
# the other. The maxvals include ones that are not a power of two less one,
# so that the scaling is exercised, and the widths are odd.
{ printf 'P5\n577 40\n65535\n'; tile $((577 * 40 * 2)); } >grey16.pgm
{ printf 'P5\n333 21\n1000\n'; numbers $((333 * 21)) 1001 5 pair; } >grey1000.pgm
{ printf 'P5\n201 33\n255\n'; tile $((201 * 33)); } >grey8.pgm
{ printf 'P6\n301 29\n65535\n'; tile $((301 * 29 * 6)); } >colour16.ppm
{ printf 'P6\n99 17\n255\n'; tile $((99 * 17 * 3)); } >colour8.ppm
{
    printf 'P7\nWIDTH 203\nHEIGHT 19\nDEPTH 1\nMAXVAL 65535\nTUPLTYPE GRAYSCALE\nENDHDR\n'
    tile $((203 * 19 * 2))
} >grey16.pam
{
    printf 'P7\nWIDTH 105\nHEIGHT 23\nDEPTH 4\nMAXVAL 65535\nTUPLTYPE RGB_ALPHA\nENDHDR\n'
    tile $((105 * 23 * 8))
} >colour_alpha16.pam
{
    printf 'P7\nWIDTH 77\nHEIGHT 9\nDEPTH 2\nMAXVAL 255\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n'
    tile $((77 * 9 * 2))
} >grey_alpha8.pam
{ printf 'P2\n# plain, 16-bit\n13 5\n65535\n'; numbers $((13 * 5)) 65536 9 text; } >grey16_plain.pgm
{
    printf 'P3\n7 4\n# a comment among the samples\n4095\n'
    numbers $((7 * 2 * 3)) 4096 3 text
    printf '\n# halfway\n'
    numbers $((7 * 2 * 3)) 4096 4 text
} >colour12_plain.ppm
greys=(grey16.pgm grey1000.pgm grey8.pgm colour16.ppm colour8.ppm grey16.pam colour_alpha16.pam
    grey_alpha8.pam grey16_plain.pgm colour12_plain.ppm)
mapfile -t methods < <(dither_methods "$top")
# A sample of 1001 over a maxval of 1000, which a reader of the wrong byte
# order takes for 59651; and rasters that end in the middle of a sample.
{ printf 'P5\n4 2\n1000\n'; printf '\000\001\003\350\000\000\001\000\003\351'; } >above_maxval16.pgm
{ printf 'P5\n9 2\n65535\n'; tile 35; } >short16.pgm
{
    printf 'P7\nWIDTH 5\nHEIGHT 3\nDEPTH 3\nMAXVAL 300\nTUPLTYPE RGB\nENDHDR\n'
    numbers 44 301 8 pair
    printf '\001'
} >short16.pam

for input in "${inputs[@]}"; do
    same_document "$input"
done
for input in raw_577.pbm plain_crlf.pbm sample.pbm; do
    same_document --pipe="$input"
done
for input in "${greys[@]}"; do
    for method in "${methods[@]}"; do
        same_document --dither="$method" "$input"
    done
done
same_document --pipe=grey16.pgm --dither bayer -l 3 -t 2
same_document -l 1 -r 200 --dither=floyd-steinberg colour16.ppm
# The search's whole pages in its 64-bit sums: the drawing enlarged to the
# page's width, a selection of it with white paper all round, and a page of
# 16-bit noise, which changes the most pixels.
gm convert "$top/doc/drawing.png" drawing.pgm
{ printf 'P5\n576 720\n65535\n'; numbers $((576 * 720)) 65536 17 pair; } >noise16.pgm
same_document --dither=search --fit=enlarge drawing.pgm
same_document --dither=search -l 40 -r 399 -t 30 -b 329 drawing.pgm
same_document --dither=search noise16.pgm

# Selections: corners, the page's edges, and the largest values that still
# select something. Each run is the program's arguments, split at spaces.
for run in '-l 3 -r 12 -t 1 raw_577.pbm' '-l 160 -t 50 sample.pbm' '-l 1 -r 6 -t 3 -b 6 f.pbm' \
    '-r 2147483647 raw_581x721.pbm' '-b 2147483647 raw_581x721.pbm' \
    '-r 2147483647 -b 2147483647 raw_581x721.pbm' '-l 0 -r 575 -t 0 -b 719 raw_581x721.pbm' \
    '-l 16777214 -r 16777215 wide_limit.pbm' '-l 8388600 wide_limit.pbm' \
    '-l 100 -r 99999999999 wide_32771.pbm' '-t 299000 tall_300000.pbm' \
    '-t 299998 tall_300000.pbm' '-l 5 -r 30 -t 1 -b 3 plain_comments.pbm'; do
    read -ra words <<<"$run"
    same_document "${words[@]}"
done

# Failures: selections outside the image or beyond 32 bits either way, and
# every hostile input of the test suite.
for run in '-l 2147483647 sample.pbm' '-l -2147483648 sample.pbm' '-t 2147483647 sample.pbm' \
    '-t -2147483648 sample.pbm' '-l 99999999999 sample.pbm' '-l -99999999999 sample.pbm' \
    '-r -2147483648 sample.pbm' '-b -2147483648 sample.pbm' \
    '-l 2147483647 -r 2147483647 sample.pbm' '-l -2147483648 -r 2147483647 sample.pbm' \
    '-l 16777215 wide_limit.pbm' '-t 299998 -b 2147483647 tall_300000.pbm' \
    '-r 2147483647 -b 2147483647 raw_1001.pbm' '-t 300000 tall_300000.pbm' '-l 10 -r 5 sample.pbm' \
    '-x sample.pbm' 'sample.pbm sample.pbm' 'missing.pbm' '-l' 'grey16.pgm' \
    '--dither=sierra grey16.pgm' '--dither' '--dither=bayer above_maxval16.pgm' \
    '--dither=atkinson short16.pgm' '--dither=threshold short16.pam'; do
    read -ra words <<<"$run"
    same_failure "${words[@]}"
done
for bad in "$top"/tests/data/bad/*; do
    cp "$bad" .
    same_failure "$(basename "$bad")"
    same_failure --stdin="$(basename "$bad")"
done
same_text --help
same_text --version

report cross
