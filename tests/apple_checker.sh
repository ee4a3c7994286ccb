#!/usr/bin/env bash
# Takes Apple's volume checker, fsck.hfs, from Debian's hfsprogs package
# into DIR and prints the path of the program:
#   bash tests/apple_checker.sh DIR
# hfsprogs is in Debian's non-free component, which a machine's package
# sources often leave out. The machine's sources stay as they are: apt
# reads a sources list of this script's own, in DIR, of one line naming
# the machine's own Debian mirror (the first one its sources list for the
# system's release) with the component non-free, and keeps its lists and
# cache in DIR too, so neither root nor the machine's apt state is
# touched. The package is unpacked with dpkg -x, never installed.
# A DIR that already holds the checker is used as it is; two runs at once
# both end with it.
set -euo pipefail
if [ $# -ne 1 ]; then
    echo "usage: bash tests/apple_checker.sh DIR" >&2
    exit 2
fi
mkdir -p "$1"
dir=$(cd "$1" && pwd)
checker=$dir/fsck.hfs

# fail MESSAGE...: ends the script, saying what to do.
fail() {
    echo "apple_checker.sh: $*" >&2
    echo "apple_checker.sh: Apple's checker fsck.hfs (Debian package hfsprogs, component non-free) is needed;" \
        "install it and set FSCK_HFS to its path, or let this script fetch it with network access to a Debian mirror" >&2
    exit 1
}

# works PROGRAM: whether PROGRAM runs as Apple's checker.
works() {
    local usage
    [ -x "$1" ] || return 1
    usage=$("$1" 2>&1) || true
    [[ $usage == *"usage: "*special-device* ]]
}

if works "$checker"; then
    echo "$checker"
    exit 0
fi

for tool in apt-get dpkg; do
    command -v "$tool" >/dev/null 2>&1 || fail "needs $tool, which is not on the PATH"
done

# The mirror: the first URI of the machine's sources that serves the
# system's release (deb822 .sources files first, then the one-line form).
suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
[ -n "$suite" ] || fail "/etc/os-release names no VERSION_CODENAME"
mirror=''
for sources in /etc/apt/sources.list.d/*.sources; do
    [ -f "$sources" ] || continue
    # One stanza a paragraph: its URIs, if its Suites name the release.
    mirror=$(awk -v suite="$suite" '
        function stanza() {
            if (uris != "" && types ~ /(^| )deb( |$)/ && (" " suites " ") ~ (" " suite " ")) {
                split(uris, u, " "); print u[1]; found = 1; exit
            }
            uris = ""; suites = ""; types = ""
        }
        /^[[:space:]]*$/ { stanza(); next }
        /^#/ { next }
        tolower($1) == "uris:" { $1 = ""; uris = $0; sub(/^ +/, "", uris) }
        tolower($1) == "suites:" { $1 = ""; suites = $0; sub(/^ +/, "", suites) }
        tolower($1) == "types:" { $1 = ""; types = $0; sub(/^ +/, "", types) }
        END { if (!found) stanza() }
    ' "$sources")
    [ -z "$mirror" ] || break
done
if [ -z "$mirror" ]; then
    for sources in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$sources" ] || continue
        mirror=$(awk -v suite="$suite" '
            $1 == "deb" {
                i = 2
                if ($i ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
                if ($(i + 1) == suite) { print $i; exit }
            }
        ' "$sources")
        [ -z "$mirror" ] || break
    done
fi
[ -n "$mirror" ] || fail "no Debian source for $suite in /etc/apt/sources.list.d/*.sources or /etc/apt/sources.list"

# Everything apt keeps goes into a folder of this run, which keeps only the
# unpacked package at the end; the link to its checker is replaced at once,
# so that a run that is stopped or one that runs beside it leaves no
# half-made checker.
work=$(mktemp -d "$dir/hfsprogs.XXXXXX")
chmod 755 "$work"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/parts" "$work/unpacked"
echo "deb $mirror $suite non-free" >"$work/sources.list"
options=(-o "Dir::Etc::SourceList=$work/sources.list" -o "Dir::Etc::SourceParts=$work/parts"
    -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache" -o "Debug::NoLocking=1")
apt-get "${options[@]}" -qq update >"$work/update.log" 2>&1 ||
    fail "apt-get update of '$mirror $suite non-free' failed: $(cat "$work/update.log")"
(cd "$work" && apt-get "${options[@]}" -qq download hfsprogs >"$work/download.log" 2>&1) ||
    fail "apt-get download hfsprogs from '$mirror $suite non-free' failed: $(cat "$work/download.log")"
package=$(ls "$work"/hfsprogs_*.deb)
dpkg -x "$package" "$work/unpacked"
found=$(cd "$work/unpacked" && find . -name fsck.hfs | head -n 1)
[ -n "$found" ] || fail "$(basename "$package") holds no fsck.hfs"
works "$work/unpacked/$found" || fail "fsck.hfs of $(basename "$package") does not run: $("$work/unpacked/$found" 2>&1 | head -n 3)"
rm -rf "$work/lists" "$work/cache" "$work/parts" "$work"/*.log "$work/sources.list" "$package"
ln -s "$(basename "$work")/unpacked/${found#./}" "$work/link"
mv -T "$work/link" "$checker"
trap - EXIT
works "$checker" || fail "$checker does not run"
echo "$checker"
