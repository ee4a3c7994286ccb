# shellcheck shell=bash
# Sourced by the test scripts that check disks with Apple's own checker,
# fsck.hfs of Debian's hfsprogs, beside tally.sh.
#   needs_apple_checker  finds the checker, or ends the script with status
#                        2, saying what to do: FSCK_HFS names it (ctest sets
#                        it), else tests/apple_checker.sh takes it into the
#                        source tree's build/apple-checker (once: later
#                        runs find it there). It is never skipped.
#   apple_check IMAGE    fsck.hfs -n -f IMAGE: passes where its status is 0,
#                        its verdict "appears to be OK" and it says nothing
#                        else; fails with its whole output otherwise, and
#                        returns 1.
#   apple_repair IMAGE   fsck.hfs -y IMAGE, as a Mac's Disk First Aid leaves
#                        a disk: an hfsutils disk comes out with the reserved
#                        fields zero, as real Macs write them.

needs_apple_checker() {
    local tests
    tests=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
    if [ -z "${FSCK_HFS:-}" ]; then
        FSCK_HFS=$(bash "$tests/apple_checker.sh" "$tests/../build/apple-checker") || FSCK_HFS=''
    fi
    if [ -z "$FSCK_HFS" ] || [ ! -x "$FSCK_HFS" ]; then
        echo "$(basename "$0"): needs Apple's checker fsck.hfs (Debian: hfsprogs, component non-free)," \
            "${FSCK_HFS:+not at $FSCK_HFS;} run bash tests/apple_checker.sh DIR with network access to" \
            "a Debian mirror and set FSCK_HFS to the path it prints" >&2
        exit 2
    fi
    export FSCK_HFS
}

apple_check() {
    local output status
    output=$("$FSCK_HFS" -n -f "$1" 2>&1)
    status=$?
    # Every line but the headings ("** ", the version, the volume's name)
    # is a problem, even under a verdict of OK and status 0.
    if [ "$status" = 0 ] && [[ $output == *"appears to be OK"* ]] &&
        ! grep -v -e '^\*\* ' -e '^   Executing fsck_hfs' -e '^   The volume name is ' <<<"$output" >/dev/null; then
        pass
        return 0
    fi
    fail "Apple's checker, status $status, on $1:"$'\n'"$output"
    return 1
}

apple_repair() {
    "$FSCK_HFS" -y "$1" >/dev/null 2>&1
    return 0
}
