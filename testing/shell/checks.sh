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
# Polls for up to LIMIT s until COMMAND... holds; the seconds it took in $took.
# shellcheck disable=SC2034  # took is the caller's
within() {  # LIMIT COMMAND...
    local limit=$1 start=$EPOCHREALTIME
    shift
    while ! "$@"; do
        if (($(awk -v s="$start" -v n="$EPOCHREALTIME" -v l="$limit" 'BEGIN { print (n - s > l) }'))); then
            took=$(awk -v s="$start" -v n="$EPOCHREALTIME" 'BEGIN { printf "%.1f", n - s }')
            return 1
        fi
        sleep 0.05
    done
    took=$(awk -v s="$start" -v n="$EPOCHREALTIME" 'BEGIN { printf "%.1f", n - s }')
}
gone() {  # PID: gone, or a zombie that its new parent has yet to reap
    ! kill -0 "$1" 2>/dev/null || [ "$(ps -o stat= -p "$1" 2>/dev/null | cut -c1)" = Z ]
}
