#!/usr/bin/env bash
# What the check tool promises of its ends, each shown the way it could
# break:
#   - a picture it cannot write whole (its .partial beside it cannot be
#     made) leaves the one already there as it was, and says so;
#   - the child that does the driver's work dies with the tool, however the
#     tool ends: SIGKILL to the tool while a wait hangs in the child.
# The environment preloads the EGL spy (LUMARIX_SPY_HANG_WAIT is set here).
# usage: tool-ends.sh TOOL
set -u
[ $# -eq 1 ] || { echo "usage: tool-ends.sh TOOL" >&2; exit 2; }
tool=$1
# shellcheck source=testing/shell/checks.sh
source "$(dirname "$0")/../../testing/shell/checks.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "the picture before" >"$work/plot.svg"
mkdir "$work/plot.svg.partial"
said=$("$tool" --quick --step-limit 10 --plot "$work/plot.svg" 2>&1 | grep '^plot: ')
[ "$(cat "$work/plot.svg")" = "the picture before" ] &&
    pass "a picture that cannot be written whole left the one there as it was" ||
    fail "a picture that cannot be written whole replaced the one there: $(head -c 80 "$work/plot.svg")"
[[ $said == "plot: cannot write $work/plot.svg: "* ]] && pass "and the tool says so: $said" ||
    fail "the tool said '$said', not that it cannot write the picture"

LUMARIX_SPY_HANG_WAIT=3 "$tool" --quick --step-limit 60 >/dev/null 2>&1 &
tool_pid=$!
child_started() { child=$(pgrep -P "$tool_pid" | head -n 1) && [ -n "$child" ]; }
if ! within 10 child_started; then
    fail "the tool started no child in 10 s"
    kill -KILL "$tool_pid"
else
    sleep 1  # the child at its third wait, which hangs
    kill -KILL "$tool_pid"
    wait "$tool_pid" 2>/dev/null
    if within 2 gone "$child"; then
        pass "the tool's child, its wait hanging, died with the tool's SIGKILL ($took s)"
    else
        fail "the tool's child outlived the tool's SIGKILL by 2 s"
        kill -KILL "$child"
    fi
fi
checks_finish "the tool's ends"
