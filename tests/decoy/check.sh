#!/usr/bin/env bash
# The suppression files cannot hide the library or the log layer, and each
# suppression keeps its reason.
# usage: check.sh tsan|memcheck SUPPRESSION_FILE... -- COMMAND...
# COMMAND runs the decoys (decoy_*.cpp) under TSan, or under valgrind with
# the files: one race, one leak and one invalid read in each of two frames
# named like the library's and the log layer's. Every one must be reported.
set -u
# shellcheck source=tests/lib/checks.sh
source "$(dirname "$0")/../lib/checks.sh"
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
case $mode in
tsan)
    for name in IsEglKHRFenceSyncSupported __velmar_log_print; do
        grep -qE "SUMMARY: ThreadSanitizer: data race .* in $name" <<<"$output" &&
            pass "TSan reports the race in $name, with ${files[*]##*/}" ||
            fail "TSan, with ${files[*]##*/}, does not report the race in $name: a suppression hides it"
    done
    ;;
memcheck)
    # A leak and an invalid read in each decoy, from each of two threads:
    # eight, each in a context of its own.
    summary=$(grep -oE 'ERROR SUMMARY: [0-9]+ errors from [0-9]+ contexts' <<<"$output")
    expect "memcheck's errors, with ${files[*]##*/}" "$summary" "ERROR SUMMARY: 8 errors from 8 contexts"
    for name in IsEglKHRFenceSyncSupported __velmar_log_print; do
        [ "$(grep -cE "by 0x[0-9A-F]+: $name|at 0x[0-9A-F]+: $name" <<<"$output")" -ge 2 ] &&
            pass "memcheck reports the leak and the invalid read in $name" ||
            fail "memcheck does not report both the leak and the invalid read in $name"
    done
    ;;
*)
    echo "$usage" >&2
    exit 2
    ;;
esac
[ -n "${VERBOSE:-}" ] && printf '%s\n' "$output"
checks_finish "the suppressions"
