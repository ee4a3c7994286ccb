#!/usr/bin/env bash
# Runs the Windows build of mac-disk under Wine beside the Linux build and
# compares them, with SOURCE_DATE_EPOCH set: the same disks byte for byte,
# new, replaced and added to, the same MacBinary files and listings (into a
# file, a pipe and the NUL device), and the same refusals, with names and
# file names outside the ANSI code page.
#   bash tests/wine_disk.sh LINUX_MAC_DISK WINDOWS_MAC_DISK.exe PBM2PNTG
# PBM2PNTG (this machine's) makes the documents. Needs Wine (apt-get install
# wine64 wine); it uses a private prefix that it removes at the end.
set -uo pipefail
if [ $# -ne 3 ]; then
    echo "usage: bash tests/wine_disk.sh LINUX_MAC_DISK WINDOWS_MAC_DISK.exe PBM2PNTG" >&2
    exit 2
fi
if [ ! -x "$1" ] || [ ! -x "$3" ]; then
    echo "wine_disk.sh: no Linux mac-disk at $1 or converter at $3 (cmake --workflow --preset test builds them)" >&2
    exit 2
fi
if [ ! -f "$2" ]; then
    echo "wine_disk.sh: no Windows program at $2 (cmake --workflow --preset windows builds it)" >&2
    exit 2
fi
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/tests/tally.sh"
. "$top/tests/needs.sh"
needs "wine64 wine" wine wineserver
. "$top/tests/apple.sh"
needs_apple_checker
. "$top/tests/compare.sh"
builds "$(realpath "$1")" -- wine "$(realpath "$2")"
converter=$(realpath "$3")

work=$(mktemp -d)
export WINEPREFIX="$work/prefix" WINEDEBUG=-all
# Wine takes the words and file names in the locale's character set.
export LC_ALL=C.UTF-8
export SOURCE_DATE_EPOCH=1700000000
unset MAC_DISK_TEST_WAIT
trap 'wineserver -k 2>/dev/null; rm -rf "$work"' EXIT
wine wineboot -i >/dev/null 2>&1
wineserver -w
wineserver -p
cd "$work" || exit 2

"$converter" "$top/examples/sample.pbm" >sample.mac
"$converter" "$top/examples/f.pbm" >f.mac
cp f.mac 'Café.mac'
cp f.mac '日本.mac'
cp sample.mac 'a picture.PNTG'
head -c 4000 /dev/zero >zeros.mac
cp "$top/tests/data/disks/small-mfs.dsk" small-mfs.dsk
"${reference[@]}" -l 'Old Disk' base.dsk sample.mac:Old >/dev/null
"${reference[@]}" --macbinary sample.mac:'From MacBinary' >wrapped.bin

same_file '' new.dsk new.dsk sample.mac:'Œuvre — π' f.mac 'Café.mac' 'a picture.PNTG'
same_file '' new.dsk -s 1440 -l 'Éléments' new.dsk wrapped.bin f.mac:'Ünder'
same_file '' new.dsk --stdin=f.mac new.dsk -:Piped sample.mac
same_file base.dsk new.dsk --add new.dsk f.mac:Added 'Café.mac'
same_file base.dsk new.dsk --replace new.dsk f.mac
same_file '' new.dsk -s 400 -l 'Première' new.dsk sample.mac:'Œuvre — π' f.mac
same_file small-mfs.dsk new.dsk --add new.dsk f.mac:Added 'Café.mac'
# Refusals leave the disk as it was, the same under both.
same_file base.dsk new.dsk new.dsk f.mac
same_file base.dsk new.dsk --add new.dsk f.mac:OLD
same_file base.dsk new.dsk --add new.dsk 日本.mac
same_file base.dsk new.dsk new.dsk zeros.mac
same_document --macbinary sample.mac:'Café page'
same_document --macbinary wrapped.bin
same_document --stdin=f.mac --macbinary -:Piped
same_document --out-pipe --macbinary sample.mac:Page
# Standard output on the NUL device, which is no terminal.
same_on_null --macbinary sample.mac:Page
same_text --list base.dsk
same_failure --list zeros.mac
same_failure new.dsk missing.mac
same_failure new.dsk 見つからない.mac
same_failure new.dsk sample.mac:Pic f.mac:PIC
same_failure -s 720 new.dsk sample.mac
# The same for programs: the listing and refusals as JSON, names outside
# the ANSI code page among them.
same_text --list --json base.dsk
same_failure --json --list zeros.mac
same_failure --json new.dsk 見つからない.mac
same_failure --json new.dsk sample.mac:'日本' f.mac
same_failure --json new.dsk sample.mac:Pic f.mac:PIC
same_text --help
same_text --version
SOURCE_DATE_EPOCH=soon same_failure new.dsk sample.mac
if [ -z "$(find . -maxdepth 1 -name '.*.tmp' -o -maxdepth 1 -name '.*.lock')" ]; then
    pass
else
    fail "a temporary or lock file was left: $(ls -A)"
fi

report wine_disk
