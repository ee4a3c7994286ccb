#!/bin/sh
# Measures --fit on a 12000 x 9000 16-bit greymap scan against the same fit
# done by GraphicsMagick first, each run through GNU time (apt-get install
# time graphicsmagick): the wall-clock time and the peak memory of
#   pbm2pntg --fit --dither=atkinson scan.pgm
#   gm convert scan.pgm -resize 576x720 pgm:- | pbm2pntg --dither=atkinson
# The scan is a swirled gradient made by GraphicsMagick, the same in every
# run. Prints the best of RUNS runs of each.
#   sh bench/fit.sh [PBM2PNTG] [RUNS]     (default build/release/pbm2pntg, 3)
set -eu
converter=$(realpath "${1:-build/release/pbm2pntg}")
runs=${2:-3}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

gm convert -size 9000x12000 gradient:white-black -rotate 90 -swirl 300 -depth 16 \
    pgm:"$scratch/scan.pgm"
gm identify "$scratch/scan.pgm"

# measure NAME COMMAND: the best wall-clock time in seconds and the largest
# peak resident size in KiB, over the runs, of COMMAND in sh.
measure() {
    best=
    peak=0
    for _ in $(seq 1 "$runs"); do
        /usr/bin/time -f '%e %M' -o "$scratch/time" sh -c "$2" >"$scratch/$1.mac"
        read -r seconds kib <"$scratch/time"
        if [ -z "$best" ] || awk -v a="$seconds" -v b="$best" 'BEGIN { exit !(a < b) }'; then
            best=$seconds
        fi
        if [ "$kib" -gt "$peak" ]; then peak=$kib; fi
    done
    printf '%-10s %6.2f s  %7d KiB peak\n' "$1" "$best" "$peak"
    eval "$1_seconds=$best"
}

export converter scratch
# shellcheck disable=SC2016 # the child shell expands them
measure fit '"$converter" --fit --dither=atkinson "$scratch/scan.pgm"'
# GNU time reports the largest process of the pipeline, the shell's children
# included.
# shellcheck disable=SC2016
measure gm 'gm convert "$scratch/scan.pgm" -resize 576x720 pgm:- | "$converter" --dither=atkinson'
# shellcheck disable=SC2154 # set by measure's eval
awk -v a="$fit_seconds" -v b="$gm_seconds" 'BEGIN { printf "ratio      %.3f\n", a / b }'
