# shellcheck shell=bash
# The shell tests' checks, sourced by each: every check prints one line, ok
# or FAIL (which the tests' FAIL_REGULAR_EXPRESSION catches), and
# checks_finish ends the script with the count.
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok:   $*"; }
expect() {  # DESCRIPTION ACTUAL WANTED
    if [ "$2" = "$3" ]; then pass "$1"; else fail "$1: got [$2], want [$3]"; fi
}
checks_finish() {  # WHAT: says how many checks of WHAT failed, and fails if any did
    echo "$1: $failures failure(s)"
    [ "$failures" -eq 0 ]
}
re() {  # TEXT: TEXT as an extended regex that matches it alone (a path may hold a $, a . or a +)
    printf '%s' "$1" | sed 's/[][\.*^$+?(){}|/]/\\&/g'
}
