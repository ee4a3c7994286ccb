#!/bin/sh
# Measures the guide's recipe for converting a folder of bitmaps: 200 files
# of a page's size and 200 scans of an A4 page at 300 dpi, all of random
# pixels (seeded, so that every run converts the same files), converted by
# xargs with 1 process, 4, and one for each processor.
# Prints the best of three runs in pages a second.
#   sh bench/many.sh [PBM2PNTG]     (default build/release/pbm2pntg)
set -eu
. "$(dirname "$0")/../tests/random.sh"
converter=$(realpath "${1:-build/release/pbm2pntg}")
export converter
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# bitmap WIDTH HEIGHT SEED: a raw PBM of random pixels.
bitmap() {
    row=$((($1 + 7) / 8))
    printf 'P4\n%d %d\n' "$1" "$2"
    noise $((row * $2)) "$3"
}

# Every scan is a link to the same file, which saves the disk 200 MiB.
mkdir "$scratch/page" "$scratch/a4"
bitmap 2480 3508 0 >"$scratch/a4.pbm"
for i in $(seq 1 200); do
    bitmap 576 720 "$i" >"$scratch/page/$i.pbm"
    ln "$scratch/a4.pbm" "$scratch/a4/$i.pbm"
done

# batch FOLDER PROCESSES: the recipe, as the guide prints it; the child
# shell expands its own $1 and $converter.
# shellcheck disable=SC2016
batch() {
    find "$1" -name '*.pbm' -print0 | xargs -0 -P "$2" -n 1 sh -c \
        '"$converter" "$1" > "$1.part" && mv "$1.part" "${1%.pbm}.mac" || { rm -f "$1.part"; echo "$1: not converted" >&2; exit 1; }' sh
}

printf '%-30s %10s %10s %10s\n' "200 files, pages a second" "-P 1" "-P 4" "-P $(nproc)"
for folder in page a4; do
    case $folder in
    page) printf '%-30s' "576 x 720 P4" ;;
    a4) printf '%-30s' "2480 x 3508 P4 (A4, 300 dpi)" ;;
    esac
    for processes in 1 4 "$(nproc)"; do
        best=
        for _ in 1 2 3; do
            rm -f "$scratch/$folder"/*.mac
            start=$(date +%s%N)
            batch "$scratch/$folder" "$processes"
            took=$(($(date +%s%N) - start))
            [ -n "$best" ] && [ "$best" -le "$took" ] || best=$took
        done
        [ "$(find "$scratch/$folder" -name '*.mac' | wc -l)" = 200 ] || {
            echo "bench/many.sh: not every bitmap was converted" >&2
            exit 1
        }
        printf ' %10d' $((200 * 1000000000 / best))
    done
    echo
done
