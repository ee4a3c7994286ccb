#!/usr/bin/env bash
# Runs every command that the README and the manual page print, as printed,
# so that the documents cannot drift from the program.
#   bash tests/docs.sh
#
# README.md: each ```console block holds commands after "$ " (a line ending
# in "\" goes on in the next one) and, below a command, the output it must
# print, standard error included. Every command must exit with status 0. They
# run in order from the top of the repository, with HOME in a scratch folder.
#
# doc/pbm2pntg.1: every line between .EX and .EE is a command, run in a
# scratch folder with the release build first on PATH and, beside it,
# scan.pbm, a 2000 x 3000 bitmap, photo.jpg, the README's drawing, line.pbm,
# a bitmap 1 pixel wide and 6 high, and a folder scans of two bitmaps. Every
# command must exit with status 0.
#
# Last, every document that the commands wrote (*.mac) must decode to a
# whole page.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/home" "$scratch/man"

. "$(dirname "$0")/tally.sh"

# check DIRECTORY COMMAND EXPECTED
check() {
    local output status
    echo "\$ $2"
    output=$(cd "$1" && HOME="$scratch/home" bash -c "$2" </dev/null 2>&1)
    status=$?
    if [ "$status" -ne 0 ]; then
        printf '%s\n' "$output" | tail -n 30
        fail "exit status $status"
    elif [ -n "$3" ] && [ "$output" != "$3" ]; then
        fail "it printed"
        printf '%s\n' "$output" | head -n 30
        echo "instead of"
        printf '%s\n' "$3"
    else
        pass
    fi
}

# The README's console blocks.
command='' expected='' in_block=false continued=false
flush() {
    [ -n "$command" ] && check "$top" "$command" "$expected"
    command='' expected=''
}
while IFS= read -r line; do
    if ! $in_block; then
        [ "$line" = '```console' ] && in_block=true
        continue
    fi
    if [ "$line" = '```' ]; then
        flush
        in_block=false
    elif $continued; then
        command="$command"$'\n'"$line"
    elif [ "${line#\$ }" != "$line" ]; then
        flush
        command=${line#\$ }
    else
        expected=${expected:+$expected$'\n'}$line
    fi
    case $line in *\\) continued=true ;; *) continued=false ;; esac
done <"$top/README.md"

# The manual page's examples.
export PATH="$top/build/release:$PATH"
{
    printf 'P4\n2000 3000\n'
    head -c $((250 * 3000)) /dev/zero | tr '\000' '\125'
} >"$scratch/man/scan.pbm"
gm convert "$top/doc/drawing.png" "$scratch/man/photo.jpg"
printf 'P1\n1 6\n1 0 1 1 0 1\n' >"$scratch/man/line.pbm"
mkdir "$scratch/man/scans"
cp "$scratch/man/scan.pbm" "$scratch/man/scans/page1.pbm"
cp "$top/examples/sample.pbm" "$scratch/man/scans/page2.pbm"
in_example=false
while IFS= read -r line; do
    case $line in
    .EX) in_example=true ;;
    .EE) in_example=false ;;
    *)
        if $in_example; then
            line=${line//\\-/-}
            line=${line//\\(aq/\'}
            line=${line//\\e/\\}
            check "$scratch/man" "$line" ""
        fi
        ;;
    esac
done <"$top/doc/pbm2pntg.1"

# The documents written, in the repository's top and beside the manual's
# examples.
checker="$top/build/test/tests/check_document"
for document in "$top"/*.mac "$scratch"/man/*.mac "$scratch"/man/scans/*.mac; do
    if [ ! -x "$checker" ]; then
        fail "no $checker to check the documents: the README's test command builds it"
        break
    fi
    if "$checker" "$document" >/dev/null; then
        pass
    else
        fail "$("$checker" "$document")"
    fi
done

report documents
