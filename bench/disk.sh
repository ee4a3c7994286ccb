#!/usr/bin/env bash
# Times writing 25 documents onto a new 1440 KiB disk: one run of mac-disk,
# against the hfsutils commands that do the same (dd for the empty image,
# hformat, then hcopy and hattrib -t PNTG -c MPNT for each document, and
# humount), with a scratch HOME for hfsutils' state. The documents are pages
# of seeded noise, the largest a document can be. Prints the median of
# RUNS runs of each, in milliseconds of wall time, and their ratio; both
# disks are checked to hold the 25 documents.
#   bash bench/disk.sh [RUNS [MAC_DISK [PBM2PNTG]]]
# (default 11 runs, and build/bench's programs, which sh bench/run.sh builds)
set -euo pipefail
. "$(dirname "$0")/../tests/random.sh"
runs=${1:-11}
mac_disk=$(realpath "${2:-build/bench/mac-disk}")
converter=$(realpath "${3:-build/bench/pbm2pntg}")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
HOME=$scratch/home
export HOME
mkdir "$HOME" "$scratch/pages"
cd "$scratch/pages"
for i in $(seq 1 25); do
    { printf 'P4\n576 720\n' && noise $((72 * 720)) "$i"; } | "$converter" >"Page $i.mac"
done

# The hfsutils way: every command a process of its own, as a script would.
hfsutils() {
    dd if=/dev/zero of="$scratch/theirs.dsk" bs=1024 count=1440 2>/dev/null
    hformat -l Pages "$scratch/theirs.dsk" >/dev/null
    for i in $(seq 1 25); do
        hcopy -r "Page $i.mac" ":Page $i"
        hattrib -t PNTG -c MPNT ":Page $i"
    done
    humount >/dev/null
}
pages=()
for i in $(seq 1 25); do
    pages+=("Page $i.mac")
done
ours() {
    "$mac_disk" -s 1440 -l Pages "$scratch/ours.dsk" "${pages[@]}" >/dev/null
}

# The runs take turns, one of each in every round, so that both meet the
# same load on a shared machine; each is timed by bash's own clock, which
# starts no process.
: >"$scratch/hfsutils.times"
: >"$scratch/ours.times"
for _ in $(seq 1 "$runs"); do
    for way in hfsutils ours; do
        rm -f "$scratch/ours.dsk"
        start=${EPOCHREALTIME/[.,]/}
        "$way"
        end=${EPOCHREALTIME/[.,]/}
        echo $((end - start)) >>"$scratch/$way.times"
    done
done
# median FILE: the median of the times in FILE, in microseconds.
median() {
    sort -n "$1" | sed -n "$(((runs + 1) / 2))p"
}
theirs_us=$(median "$scratch/hfsutils.times")
ours_us=$(median "$scratch/ours.times")

# Both disks hold the 25 documents, typed for MacPaint.
for disk in theirs ours; do
    hmount "$scratch/$disk.dsk" >/dev/null
    listed=$(hls -l | grep -c 'PNTG/MPNT')
    humount >/dev/null
    if [ "$listed" != 25 ]; then
        echo "bench/disk.sh: $disk.dsk lists $listed documents, not 25" >&2
        exit 1
    fi
done

ms() {
    printf '%d.%d' $(($1 / 1000)) $(($1 % 1000 / 100))
}
printf '%-50s %10s %8s\n' "25 documents of 53072 bytes, 1440 KiB, median of $runs" ms ratio
printf '%-50s %10s %8s\n' "hfsutils: hformat, hcopy and hattrib each" "$(ms "$theirs_us")" 1.000
printf '%-50s %10s %8s\n' "mac-disk, one run" "$(ms "$ours_us")" \
    "$(awk "BEGIN { printf \"%.3f\", $ours_us / $theirs_us }")"
