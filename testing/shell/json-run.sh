#!/usr/bin/env bash
# Runs a command that prints one JSON object, prints what it printed, then
# whether that is whole and valid UTF-8 ("json: whole, valid UTF-8"), and
# exits with the command's own status, for expect-run.sh to judge.
# usage: json-run.sh COMMAND...
set -u
[ $# -gt 0 ] || { echo "usage: json-run.sh COMMAND..." >&2; exit 2; }
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$@" >"$out"
status=$?
cat "$out"
# jq takes bytes that are not UTF-8, so iconv holds it to UTF-8 first.
if ! iconv -f UTF-8 -t UTF-8 "$out" >/dev/null 2>&1; then
    echo "json: not valid UTF-8"
elif ! jq -e 'type == "object"' "$out" >/dev/null 2>&1; then
    echo "json: not one whole object"
else
    echo "json: whole, valid UTF-8"
fi
exit $status
