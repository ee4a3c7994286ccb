#!/usr/bin/env bash
# Times mac-disk --extract of every file of a 1440 KiB disk of 27 documents
# (pages of seeded noise, 53,072 bytes each, the largest a document can be)
# into an empty folder, against hfsutils doing the same: hmount, then
# hcopy -m of each document, then humount. The two take turns, each run
# starting once the file system has settled, and it prints the median of
# RUNS runs of each in milliseconds of wall time, after checking that both
# wrote the same 27 MacBinary files.
#   bash bench/extract.sh [RUNS [MAC_DISK [PBM2PNTG]]]
# (default 15 runs, and build/bench's programs, which
# cmake --workflow --preset bench builds); it needs hfsutils.
set -euo pipefail
. "$(dirname "$0")/../tests/random.sh"
runs=${1:-15}
mac_disk=$(realpath "${2:-build/bench/mac-disk}")
converter=$(realpath "${3:-build/bench/pbm2pntg}")
# Beside the build, on the file system where the project is, not in a
# memory-backed /tmp.
scratch=$(mktemp -d "$(dirname "$mac_disk")/bench-extract.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
HOME=$scratch/home
export HOME
mkdir "$HOME"
cd "$scratch"

pages=()
for i in $(seq 1 27); do
    { printf 'P4\n576 720\n' && noise $((72 * 720)) "$i"; } | "$converter" >"page$i.mac"
    pages+=("page$i.mac")
done
"$mac_disk" -s 1440 -l Pages full.dsk "${pages[@]}" >/dev/null

# us WORDS...: the wall time of one run, in microseconds, by bash's clock,
# once the file system has settled, into an empty folder out.
us() {
    local start end
    rm -rf out && mkdir out
    sync -f .
    start=${EPOCHREALTIME/[.,]/}
    "$@" >/dev/null
    end=${EPOCHREALTIME/[.,]/}
    echo $((end - start))
}
median() {
    sort -n | sed -n "$(((runs + 1) / 2))p"
}
ours() {
    "$mac_disk" --extract -C out full.dsk
}
# The hfsutils way: mount the disk, copy each file out as MacBinary, unmount.
theirs() {
    hmount full.dsk && for i in $(seq 1 27); do hcopy -m ":page$i" "out/page$i.bin"; done && humount
}
: >ours.times
: >theirs.times
for _ in $(seq 1 "$runs"); do
    us ours >>ours.times
    us theirs >>theirs.times
done
rm -rf ours-out out && mkdir out && ours >/dev/null && mv out ours-out
rm -rf out && mkdir out && theirs >/dev/null
for i in $(seq 1 27); do
    cmp -s "ours-out/page$i.bin" "out/page$i.bin" ||
        { echo "bench/extract.sh: page$i.bin differs from hcopy -m's" >&2; exit 1; }
done
ours_us=$(median <ours.times)
theirs_us=$(median <theirs.times)

ms() {
    awk "BEGIN { printf \"%.1f\", $1 / 1000 }"
}
ratio() {
    awk "BEGIN { printf \"%.3f\", $1 / $2 }"
}
printf '%-52s %10s %8s\n' "27 documents from a 1440 KiB disk, median of $runs" ms ratio
printf '%-52s %10s %8s\n' "hfsutils: hmount, hcopy -m of each, humount" "$(ms "$theirs_us")" 1.000
printf '%-52s %10s %8s\n' "mac-disk --extract" "$(ms "$ours_us")" "$(ratio "$ours_us" "$theirs_us")"
