#!/usr/bin/env bash
# Runs mac-disk built for another processor, under its emulator, beside this
# machine's and compares them, with SOURCE_DATE_EPOCH set: the disks they
# make, replace and add to are the same byte for byte (800 KiB and 1440 KiB,
# one document to catalogs of three levels, documents of every size, Mac
# Roman names), and so are the MacBinary files, the listings of disks of
# other sizes, and the refusals, each bad disk of tests/data/bad-disks
# among them.
#   bash tests/cross_disk.sh NATIVE_MAC_DISK PBM2PNTG COMMAND...
# PBM2PNTG (this machine's) makes the documents; COMMAND is the words that
# start the other build's mac-disk, for instance
#   bash tests/cross_disk.sh build/test/mac-disk build/test/pbm2pntg \
#       qemu-s390x -L /usr/s390x-linux-gnu build/s390x/mac-disk
set -uo pipefail
if [ $# -lt 3 ]; then
    echo "usage: bash tests/cross_disk.sh NATIVE_MAC_DISK PBM2PNTG COMMAND..." >&2
    exit 2
fi
if [ ! -x "$1" ] || [ ! -x "$2" ]; then
    echo "cross_disk.sh: no native mac-disk at $1 or converter at $2 (cmake --workflow --preset test builds them)" >&2
    exit 2
fi
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/tests/tally.sh"
. "$top/tests/needs.sh"
# The emulator, the first word of COMMAND.
needs qemu-user "$3"
. "$top/tests/apple.sh"
needs_apple_checker
. "$top/tests/compare.sh"
. "$top/tests/random.sh"
converter=$(realpath "$2")
emulated_builds "$1" "${@:3}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 2
export LC_ALL=C.UTF-8
export SOURCE_DATE_EPOCH=1700000000
unset MAC_DISK_TEST_WAIT

# The documents: the samples, a white page, and pages of seeded noise, the
# largest a document can be.
"$converter" "$top/examples/sample.pbm" >sample.mac
"$converter" "$top/examples/f.pbm" >f.mac
printf 'P1\n2 2\n0 0 0 0\n' | "$converter" >white.mac
for i in $(seq 1 16); do
    { printf 'P4\n576 720\n' && noise $((72 * 720)) "$i"; } | "$converter" >"noise$i.mac"
done
cp f.mac 'Café.mac'
head -c 4000 /dev/zero >zeros.mac
"${reference[@]}" -l 'Old Disk' base.dsk sample.mac:Old >/dev/null
"${reference[@]}" --macbinary sample.mac:'From MacBinary' >wrapped.bin
cp "$top/tests/data/disks/small.dsk" small.dsk
cp "$top/tests/data/disks/small-mfs.dsk" small-mfs.dsk
cp -r "$top/tests/data/bad-disks" bad-disks
# Enough names for a catalog of three levels on a 1440 KiB disk.
many=()
for i in $(seq 1 50); do
    many+=("white.mac:P$i")
done
noise=()
for i in $(seq 1 13); do
    noise+=("noise$i.mac")
done

same_file '' new.dsk new.dsk sample.mac:'Œuvre — π' f.mac 'Café.mac'
same_file '' new.dsk -s 1440 -l 'Éléments' new.dsk wrapped.bin f.mac:'Ünder' white.mac
same_file '' new.dsk -s 1440 new.dsk "${many[@]}"
same_file '' new.dsk new.dsk "${noise[@]}"
same_file '' new.dsk --stdin=f.mac new.dsk -:Piped sample.mac
same_file base.dsk new.dsk --add new.dsk f.mac:Added 'Café.mac' "${noise[@]:0:5}"
same_file base.dsk new.dsk --add new.dsk "${many[@]:0:20}"
same_file small.dsk new.dsk --add new.dsk f.mac:Added
same_file base.dsk new.dsk --replace new.dsk f.mac
# MFS: a new 400 KiB disk, and adding to the small MFS volume of
# tests/data/disks, whose desktop file gives folders.
same_file '' new.dsk -s 400 -l 'Première' new.dsk sample.mac:'Œuvre — π' f.mac "${noise[@]:0:5}"
same_file small-mfs.dsk new.dsk --add new.dsk f.mac:Added 'Café.mac'
same_text --list small-mfs.dsk
same_failure -s 400 new.dsk "${noise[@]}"
# Refusals leave the disk as it was, the same under both.
same_file base.dsk new.dsk new.dsk f.mac
same_file base.dsk new.dsk --add new.dsk f.mac:OLD
same_file base.dsk new.dsk --add new.dsk "${noise[@]}" noise14.mac noise15.mac noise16.mac
same_file small.dsk new.dsk --add new.dsk "${noise[@]:0:2}"
same_file bad-disks/ids_used_up.dsk new.dsk --add new.dsk f.mac
for bad in bad-disks/*.dsk; do
    # This one is good, and full: it lists, and takes nothing.
    [ "$bad" = bad-disks/ids_used_up.dsk ] || same_failure --list "$bad"
    same_file "$bad" new.dsk --add new.dsk f.mac
done
same_document --macbinary sample.mac:'Café page'
same_document --macbinary wrapped.bin
same_document --stdin=f.mac --macbinary -:Piped
same_text --list base.dsk
same_text --list small.dsk
same_text --list bad-disks/ids_used_up.dsk
same_failure --list zeros.mac
same_failure new.dsk missing.mac
same_failure new.dsk sample.mac:Pic f.mac:PIC
same_failure new.dsk "${noise[@]}" noise14.mac noise15.mac noise16.mac
same_failure -s 720 new.dsk sample.mac
same_text --help
same_text --version
SOURCE_DATE_EPOCH=soon same_failure new.dsk sample.mac

report cross_disk
