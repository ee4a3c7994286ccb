# shellcheck shell=bash
# Counts the checks of a test script and prints its closing line; sourced by
# the scripts in this folder.
passed=0
failed=0
pass() {
    passed=$((passed + 1))
}
fail() {
    echo "FAILED: $*"
    failed=$((failed + 1))
}
# report NAME: prints "NAME: N passed, N failed"; fails where any check did.
report() {
    echo "$1: $passed passed, $failed failed"
    [ "$failed" = 0 ]
}
