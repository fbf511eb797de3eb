#!/usr/bin/env bash
# The suppression files cannot hide the library or the log layer, and each
# suppression keeps its reason.
# usage: check.sh tsan|memcheck SUPPRESSION_FILE... -- COMMAND...
# COMMAND runs the decoys (decoy_*.cpp) under TSan, or under valgrind with
# the files, from two threads: the faults of faults.h, in each of two frames
# named like the library's and the log layer's. Every one must be reported.
set -u
# shellcheck source=testing/shell/checks.sh
source "$(dirname "$0")/../../testing/shell/checks.sh"
usage="usage: check.sh tsan|memcheck SUPPRESSION_FILE... -- COMMAND..."
mode=${1:-}
shift
files=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do
    files+=("$1")
    shift
done
[ "${1:-}" = -- ] && [ ${#files[@]} -gt 0 ] && [ $# -gt 1 ] || { echo "$usage" >&2; exit 2; }
shift

# A reason: every suppression follows a comment, directly or through the
# suppressions before it.
for file in "${files[@]}"; do
    bare=$(awk '
        /^[[:space:]]*#/ { reason = 1; next }
        /^[[:space:]]*$/ { if (!inside) reason = 0; next }
        /^[[:space:]]*\{/ { inside = 1 }
        { if (!reason) print FILENAME ":" FNR ": " $0; reason = reason || inside }
        /^[[:space:]]*\}/ { inside = 0 }' "$file")
    expect "suppressions with no comment giving their reason, in $file" "$bare" ""
done

output=$("$@" 2>&1)
status=$?
names=(IsEglKHRFenceSyncSupported __velmar_log_print)
# Each finding as KIND|NAME|COUNT: how many reports of KIND name NAME in
# their frames. FINDER, an awk program, sets kind from a report's lines and
# calls flush() at its end.
findings() {  # FINDER
    awk -v names="${names[*]}" '
        BEGIN { count = split(names, list, " ") }
        function flush(   n) { if (kind != "") for (n in seen) print kind "|" n; kind = ""; delete seen }
        { for (i = 1; i <= count; i++) if ($0 ~ ("[: ]" list[i] "[ (]")) seen[list[i]] = 1 }
        END { flush() }'"$1" <<<"$output" | sort | uniq -c | awk '{ c = $1; sub(/^ *[0-9]+ /, ""); print $0 "|" c }'
}
# Each kind reported in each name at least COUNT times.
check_findings() {  # WHAT COUNT KIND...
    local what=$1 count=$2 found reports
    shift 2
    found=$(findings "$finder")
    for name in "${names[@]}"; do
        for kind in "$@"; do
            reports=$(grep -F "$kind|$name|" <<<"$found" | sed 's/.*|//')
            [ "${reports:-0}" -ge "$count" ] &&
                pass "$what reports the $kind in $name, with ${files[*]##*/}" ||
                fail "$what, with ${files[*]##*/}, reports the $kind in $name ${reports:-0} times, not $count: a suppression hides it"
        done
    done
}
case $mode in
tsan)
    # A report for each size at least: the race is the same line in both threads.
    finder='/WARNING: ThreadSanitizer: data race/ { flush(); racing = 1 }
        racing && /(Read|Write) of size [0-9]+/ { match($0, /size [0-9]+/); kind = "race on " substr($0, RSTART + 5, RLENGTH - 5) " bytes"; racing = 0 }
        /^SUMMARY:/ { flush() }'
    check_findings TSan 1 "race on 1 bytes" "race on 2 bytes" "race on 4 bytes" "race on 8 bytes"
    # The verdict of every TSan test is its status too: a race fails it,
    # with TSan's exit code (66, unless TSAN_OPTIONS sets another).
    exitcode=$(sed -n 's/.*\bexitcode=\([0-9]*\).*/\1/p' <<<"${TSAN_OPTIONS:-}")
    expect "TSan's status, with races found" "$status" "${exitcode:-66}"
    ;;
memcheck)
    finder='/^==[0-9]+== [^ ]/ && kind == "" {
            line = $0; sub(/^==[0-9]+== /, "", line)
            if (line ~ /^Invalid (read|write) of size [0-9]+/) { split(line, w, " "); kind = w[2] " of " w[5] " bytes" }
            else if (line ~ /^Conditional jump or move depends on uninitialised/) kind = "branch on uninitialised memory"
            else if (line ~ /definitely lost/) kind = "definite leak"
        }
        /^==[0-9]+== *$/ { flush() }'
    # Once from each thread: its stack differs.
    check_findings memcheck 2 "read of 1 bytes" "read of 2 bytes" "read of 4 bytes" "read of 8 bytes" \
        "write of 8 bytes" "branch on uninitialised memory" "definite leak"
    # And nothing else: seven findings in each decoy, from each of two threads.
    summary=$(grep -oE 'ERROR SUMMARY: [0-9]+ errors from [0-9]+ contexts' <<<"$output")
    expect "memcheck's errors, with ${files[*]##*/}" "$summary" "ERROR SUMMARY: 28 errors from 28 contexts"
    # COMMAND is valgrind as every memcheck twin runs it: its status, not
    # only its output, must say that it found errors.
    exitcode=$(printf '%s\n' "$@" | sed -n 's/^--error-exitcode=//p')
    [ -n "$exitcode" ] && [ "$exitcode" != 0 ] ||
        fail "memcheck runs with no --error-exitcode: a memcheck twin with errors would pass"
    expect "memcheck's status, with errors found (--error-exitcode=${exitcode:-none})" "$status" "${exitcode:-a failure}"
    ;;
*)
    echo "$usage" >&2
    exit 2
    ;;
esac
[ -n "${VERBOSE:-}" ] && printf '%s\n' "$output"
checks_finish "the suppressions"
