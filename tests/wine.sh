#!/usr/bin/env bash
# Runs the Windows build under Wine beside the Linux build and compares them:
# every document byte for byte through files, redirects and pipes, runs
# whose output goes to the NUL device, then the failures (status, message,
# empty output), --help and --version, and a file name outside the ANSI code
# page.
#   bash tests/wine.sh LINUX_PROGRAM WINDOWS_PROGRAM.exe
# Needs Wine (apt-get install wine64 wine) and GraphicsMagick; it uses a
# private prefix that it removes at the end.
set -uo pipefail
if [ $# -ne 2 ]; then
    echo "usage: bash tests/wine.sh LINUX_PROGRAM WINDOWS_PROGRAM.exe" >&2
    exit 2
fi
if [ ! -x "$1" ]; then
    echo "wine.sh: no Linux program at $1 (cmake --workflow --preset test builds it)" >&2
    exit 2
fi
if [ ! -f "$2" ]; then
    echo "wine.sh: no Windows program at $2 (cmake --workflow --preset windows builds it)" >&2
    exit 2
fi
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/tests/tally.sh"
. "$top/tests/needs.sh"
needs "wine64 wine" wine wineserver
needs graphicsmagick gm
. "$top/tests/compare.sh"
. "$top/tests/methods.sh"
builds "$(realpath "$1")" -- wine "$(realpath "$2")"

work=$(mktemp -d)
export WINEPREFIX="$work/prefix" WINEDEBUG=-all
# Wine takes the words and file names in the locale's character set.
export LC_ALL=C.UTF-8
trap 'wineserver -k 2>/dev/null; rm -rf "$work"' EXIT
# A new prefix prints its start-up on the first run; make it first, then keep
# the server running so that each run takes a fraction of a second.
wine wineboot -i >/dev/null 2>&1
wineserver -w
wineserver -p
cd "$work" || exit 2

# Inputs whose rasters and documents hold line ends and Ctrl-Z.
mixed=$'\015\012\032\015\012\012\032\015\032\015\015\012\012\015\012\032'
{ printf 'P4\n128 8\n'; for _ in 1 2 3 4 5 6 7 8; do printf %s "$mixed"; done; } >raw_bytes.pbm
{ printf 'P4\r\n64 3\r\n'; printf '\012\015\032\015\012\012\032\015%.0s' 1 2 3; } >crlf_header.pbm
{
    printf 'P1\r\n# plain, with CR LF line ends\r\n16 4\r\n'
    for row in 1010000110100001 0001101000011010 1111000011110000 0101011101010111; do
        printf '%s\r\n' "$row"
    done
} >crlf_plain.pbm
row=''
for _ in 1 2 3 4 5 6 7 8 9; do row+=$'\015\012\032\015\012\012\032\015'; done
{ printf 'P4\n576 2000\n'; for _ in $(seq 2000); do printf %s "$row"; done; } >large.pbm
head -c 100 raw_bytes.pbm >truncated.pbm
printf 'P1 4 2\n1 0 \032 1\n0 1 1 0\n' >ctrl_z.pbm
# Greymaps, pixmaps and PAM images whose samples hold line ends and Ctrl-Z,
# for the dithers.
{ printf 'P5\n64 8\n65535\n'; for _ in $(seq 64); do printf %s "$mixed"; done; } >grey16.pgm
{ printf 'P6\r\n32 4\r\n255\r\n'; for _ in $(seq 24); do printf %s "$mixed"; done; } >colour.ppm
{
    printf 'P7\nWIDTH 16\nHEIGHT 4\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n'
    for _ in $(seq 16); do printf %s "$mixed"; done
} >alpha.pam
printf 'P2\r\n# plain\r\n8 2\r\n1000\r\n0 125 250 375 500 625 750 875\r\n1000 900 800 700 600 500 400 300\r\n' >plain.pgm
gm convert "$top/doc/drawing.png" drawing.pgm
cp crlf_plain.pbm '日本.pbm'
cp "$top/examples/sample.pbm" sample.pbm
cp "$top/examples/sample.pbm" 'a picture.pbm'

for input in raw_bytes.pbm crlf_header.pbm crlf_plain.pbm large.pbm sample.pbm; do
    same_document "$input"
    same_document --stdin="$input"
    same_document --pipe="$input"
    same_document --pipe="$input" --out-pipe -
    same_document --out-pipe "$input"
    same_document -l 3 -r 12 -t 1 "$input"
done
mapfile -t methods < <(dither_methods "$top")
for input in grey16.pgm colour.ppm alpha.pam plain.pgm drawing.pgm; do
    for method in "${methods[@]}"; do
        same_document --dither="$method" "$input"
    done
    same_document --pipe="$input" --dither atkinson -l 2
done
# The search's whole pages in its 64-bit sums, fitted and selected.
same_document --dither=search --fit=enlarge drawing.pgm
same_document --dither=search -l 40 -r 399 -t 30 -b 329 drawing.pgm
same_document 日本.pbm
same_document 'a picture.pbm'
# Standard output on the NUL device, which is no terminal.
same_on_null sample.pbm
same_on_null --dither=atkinson drawing.pgm
# Standard input through a pipe that stays open after the bitmap, as a
# program that waits for the document would hold it.
same_document --open-pipe=crlf_plain.pbm
same_document --open-pipe=raw_bytes.pbm

same_failure missing.pbm
same_failure 見つからない.pbm
same_failure -l 10 -r 5 raw_bytes.pbm
same_failure -t 10 -b 5 raw_bytes.pbm
same_failure -x raw_bytes.pbm
same_failure raw_bytes.pbm raw_bytes.pbm
same_failure truncated.pbm
same_failure --pipe=truncated.pbm
same_failure grey16.pgm
same_failure --dither=sepia grey16.pgm
same_failure ctrl_z.pbm
same_failure --pipe=ctrl_z.pbm
same_text --help
same_text --version

report wine
