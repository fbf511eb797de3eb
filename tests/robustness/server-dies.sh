#!/usr/bin/env bash
# A driver's server that dies under its clients: the client running then, and
# one started after, each end within 10 s, failing with the driver's reason,
# and the stop then leaves nothing. Decoy clients (one hanging, one failing
# for another reason, one killed by another signal, one passing) are each
# judged so.
# usage: server-dies.sh SOURCE_DIR DRIVER WORK_DIR CLIENT...
#   CLIENT is a GL program that runs for seconds (the check tool's full run),
#   started through server.sh run with the driver's environment set.
set -uo pipefail
[ $# -ge 4 ] || { echo "usage: server-dies.sh SOURCE_DIR DRIVER WORK_DIR CLIENT..." >&2; exit 2; }
source_dir=$1 driver=$2 work=$3
shift 3
# shellcheck source=testing/shell/checks.sh
source "$(dirname "$0")/../../testing/shell/checks.sh"
server=$source_dir/scripts/server.sh
dir=/tmp/lumarix-$(printf '%s' "$work" | sha256sum | cut -c1-12)-dies
rm -rf "$work"
mkdir -p "$work"
# How a client of each kind of server ends as it loses it: virgl's vtest
# client dies of SIGPIPE on a write (Mesa 22.3 says "Connection reset by
# peer" first, Mesa 25.0 nothing; the check tool names the signal its
# driver's process died of), or aborts on a read, saying so.
kind=$("$source_dir/scripts/table.sh" "$source_dir/cmake/drivers.txt" "$driver" server)
case ${kind%%:*} in
vtest) reasons='Connection reset by peer|lost connection to rendering server|killed by signal 13 \(SIGPIPE' signal=PIPE ;;
*) echo "FAIL: $driver: no client's reason known for its server '${kind%%:*}'"; exit 1 ;;
esac

# Runs CLIENT... against the server, whose session is killed SECONDS after
# the client starts (none: before it), for 10 s more at most: its exit in
# $status (137: still running, killed), the seconds it took in $took, its
# output in $work/NAME.log.
client_of_a_dying_server() {  # NAME SECONDS CLIENT...
    local name=$1 delay=$2 start killer=
    shift 2
    bash "$server" start "$driver" "$dir" >"$work/$name-start.log" 2>&1 ||
        { fail "$name: $driver's server did not start: $(tail -n 3 "$work/$name-start.log" | tr '\n' ';')"; return 1; }
    if [ "$delay" = none ]; then
        kill -KILL -- "-$(cat "$dir/pid")"
        while ps -o stat= -s "$(cat "$dir/pid")" 2>/dev/null | grep -qv '^Z'; do sleep 0.05; done
        delay=0
    else
        (sleep "$delay" && kill -KILL -- "-$(cat "$dir/pid")") &
        killer=$!
    fi
    start=$EPOCHREALTIME status=0
    timeout -s KILL "$(awk -v d="$delay" 'BEGIN { print d + 10 }')" \
        bash "$server" run "$driver" "$dir" "$@" >"$work/$name.log" 2>&1 || status=$?
    took=$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }')
    [ -z "$killer" ] || wait "$killer"
    bash "$server" stop "$driver" "$dir"
    [ ! -e "$dir" ] || fail "$name: the stop left $dir"
}

# How a client of the dying server ended: hangs, needs-no-server (exit 0),
# no-reason, or the reason it gave (the signal it died of, or its words).
ending() {  # NAME
    if [ "$status" -eq 137 ]; then
        echo hangs
    elif [ "$status" -eq 0 ]; then
        echo needs-no-server
    elif [ "$status" -eq $((128 + $(kill -l "$signal"))) ]; then
        echo "killed by SIG$signal"
    else
        grep -oE "$reasons" "$work/$1.log" | head -n 1 | grep . || echo no-reason
    fi
}
check_ending() {  # NAME DESCRIPTION
    local ended
    ended=$(ending "$1")
    case $ended in
    hangs | needs-no-server | no-reason)
        fail "$2: $ended (exit $status after $took s): $(tail -n 3 "$work/$1.log" | tr '\n' ';')" ;;
    *) pass "$2: exit $status after $took s, saying \"$ended\"" ;;
    esac
}

# The run's client, its server killed 3 s in; and one started after it died.
client_of_a_dying_server running 3 "$@" && check_ending running "the client running as $driver's server dies 3 s in"
client_of_a_dying_server after none "$@" && check_ending after "a client started after $driver's server died"
# Decoys, each judged as it is: one that never talks to its server, one
# that fails saying something else, one killed by another signal, one that
# passes without it.
client_of_a_dying_server hanging 1 sleep 30 &&
    expect "a decoy client that ignores its dying server" "$(ending hanging)" hangs
client_of_a_dying_server unexplained 1 sh -c 'echo "some other failure"; exit 1' &&
    expect "a decoy client that fails giving another reason" "$(ending unexplained)" no-reason
client_of_a_dying_server terminated 1 sh -c 'kill -TERM $$' &&
    expect "a decoy client killed by another signal" "$(ending terminated)" no-reason
client_of_a_dying_server serverless 1 true &&
    expect "a decoy client that passes without its server" "$(ending serverless)" needs-no-server
checks_finish "$driver's server dying under its clients"
