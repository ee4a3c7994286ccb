#!/usr/bin/env bash
# Times mac-disk on a large disk and a full floppy, each against its peer,
# side by side in one run, with GNU time's peak resident memory:
# - --add of one document to a 1 GiB HFS image (hformat on a sparse file,
#   then 300 files of seeded noise of 4 to 64 KiB with hcopy), against cp
#   of the image beside it, on the same file system, and against cp
#   followed by sync of the copy, a copy that is on the storage as the
#   disk that --add leaves is, and then mv of that copy over the image,
#   which frees the old image's blocks as --add's rename does; and --list
#   of it;
# - --list of a 1440 KiB disk of 27 documents, against hmount, hls -l and
#   humount, the hfsutils commands that list a disk, with mac-disk
#   --version, the cost of starting the program, as its floor.
# Prints the median of RUNS runs of each, in milliseconds of wall time.
#   bash bench/large.sh [RUNS [MIB [MAC_DISK [PBM2PNTG]]]]
# (default 5 runs, 1024 MiB, and build/bench's programs, which
# cmake --workflow --preset bench builds); it needs hfsutils and GNU time.
set -euo pipefail
. "$(dirname "$0")/../tests/random.sh"
runs=${1:-5}
mib=${2:-1024}
mac_disk=$(realpath "${3:-build/bench/mac-disk}")
converter=$(realpath "${4:-build/bench/pbm2pntg}")
# Beside the build, on the file system where the project is, not in a
# memory-backed /tmp.
scratch=$(mktemp -d "$(dirname "$mac_disk")/bench-large.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
HOME=$scratch/home
export HOME
mkdir "$HOME"
cd "$scratch"

truncate -s "${mib}M" large.hfs
hformat -l Large large.hfs >/dev/null
for i in $(seq 1 300); do
    noise $((4096 + i * 200)) "$i" >file
    hcopy -r file ":File $i"
done
humount >/dev/null
{ printf 'P4\n576 720\n' && noise $((72 * 720)) 1; } | "$converter" >page.mac
pages=()
for i in $(seq 1 27); do
    { printf 'P4\n576 720\n' && noise $((72 * 720)) "$i"; } | "$converter" >"page$i.mac"
    pages+=("page$i.mac")
done
"$mac_disk" -s 1440 -l Pages full.dsk "${pages[@]}" >/dev/null

# us WORDS...: the wall time of one run, in microseconds, by bash's clock,
# once the file system has settled, so that no run pays for the writes and
# the freed blocks that the run before it left to the file system.
us() {
    local start end
    sync -f .
    start=${EPOCHREALTIME/[.,]/}
    "$@" >/dev/null
    end=${EPOCHREALTIME/[.,]/}
    echo $((end - start))
}
median() {
    sort -n | sed -n "$(((runs + 1) / 2))p"
}
add_one() {
    "$mac_disk" --add large.hfs "page.mac:Page $1"
}
list_large() {
    "$mac_disk" --list large.hfs
}
list_full() {
    "$mac_disk" --list full.dsk
}
# The hfsutils way to list a disk: mount it, list it, unmount it.
hls_full() {
    hmount full.dsk && hls -l && humount
}
# A copy that is on the storage (coreutils' sync of a file is its fsync).
cp_sync() {
    cp large.hfs copy.hfs && sync copy.hfs
}
cp_sync_mv() {
    cp_sync && mv copy.hfs large.hfs
}
: >cp.times
: >sync.times
: >mv.times
: >add.times
: >list.times
: >ours.times
: >hls.times
: >version.times
for r in $(seq 1 "$runs"); do
    rm -f copy.hfs
    us cp large.hfs copy.hfs >>cp.times
    rm -f copy.hfs
    us cp_sync >>sync.times
    rm -f copy.hfs
    us cp_sync_mv >>mv.times
    us add_one "$r" >>add.times
    us list_large >>list.times
    for _ in 1 2 3; do
        us list_full >>ours.times
        us hls_full >>hls.times
        us "$mac_disk" --version >>version.times
    done
done
peak() {
    /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1
}
add_peak=$(peak "$mac_disk" --add large.hfs "page.mac:Last page")
list_peak=$(peak "$mac_disk" --list large.hfs)
cp_us=$(median <cp.times)
sync_us=$(median <sync.times)
mv_us=$(median <mv.times)
add_us=$(median <add.times)
list_us=$(median <list.times)
runs=$((runs * 3))
ours_us=$(median <ours.times)
hls_us=$(median <hls.times)
version_us=$(median <version.times)
"$mac_disk" --list large.hfs | grep -c '^PNTG/MPNT' | grep -qx $((${1:-5} + 1)) ||
    { echo "bench/large.sh: the large disk does not list its pages" >&2; exit 1; }

ms() {
    awk "BEGIN { printf \"%.1f\", $1 / 1000 }"
}
ratio() {
    awk "BEGIN { printf \"%.3f\", $1 / $2 }"
}
printf '%-52s %10s %8s %9s\n' "$mib MiB HFS image of 300 files, median of ${1:-5}" ms ratio 'peak MiB'
printf '%-52s %10s %8s %9s\n' "cp of the image" "$(ms "$cp_us")" 1.000 ''
printf '%-52s %10s %8s %9s\n' "cp, then sync of the copy" "$(ms "$sync_us")" "$(ratio "$sync_us" "$cp_us")" ''
printf '%-52s %10s %8s %9s\n' "cp, sync, then mv over the image" "$(ms "$mv_us")" "$(ratio "$mv_us" "$cp_us")" ''
printf '%-52s %10s %8s %9s\n' "mac-disk --add of one document" "$(ms "$add_us")" "$(ratio "$add_us" "$cp_us")" \
    "$(awk "BEGIN { printf \"%.1f\", $add_peak / 1024 }")"
printf '%-52s %10s %8s\n' "  the same, against cp and sync" '' "$(ratio "$add_us" "$sync_us")"
printf '%-52s %10s %8s %9s\n' "mac-disk --list" "$(ms "$list_us")" '' \
    "$(awk "BEGIN { printf \"%.1f\", $list_peak / 1024 }")"
printf '%-52s %10s %8s\n' "1440 KiB disk of 27 documents, median of $runs" ms ratio
printf '%-52s %10s %8s\n' "hfsutils: hmount, hls -l, humount" "$(ms "$hls_us")" 1.000
printf '%-52s %10s %8s\n' "mac-disk --list" "$(ms "$ours_us")" "$(ratio "$ours_us" "$hls_us")"
printf '%-52s %10s %8s\n' "mac-disk --version, the floor" "$(ms "$version_us")" "$(ratio "$version_us" "$hls_us")"
