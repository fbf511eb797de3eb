#!/usr/bin/env bash
# What scripts/server.sh promises of a server's and a client's lives, each
# shown the way it must end:
#   - the watcher stops the server and removes its folder within 3 s of its
#     owner's end (docs: about 1.5 s), the owner killed by SIGKILL;
#   - a watcher whose folder a later start took (another token) leaves that
#     start's server alone when its own owner ends;
#   - a stop kills the whole session of a wedged server (stopped: SIGTERM
#     waits), not only its first process;
#   - a sweep that probed a dead run's folder leaves alone a later start's
#     server at the same path;
#   - a server's folder is private, and one slow to be ready is waited for;
#   - a stop of another PID namespace's folder kills nothing of this one;
#   - a client dies with whoever ran it (its death signal), a window
#     platform's and a driver server's (whose client runs in a namespace of
#     its own), the runner killed by SIGKILL.
# usage: server-promises.sh SOURCE_DIR PLATFORM [DRIVER]
#   PLATFORM has a server (x11, wayland); DRIVER, where given, a server too.
set -uo pipefail
[ $# -ge 2 ] || { echo "usage: server-promises.sh SOURCE_DIR PLATFORM [DRIVER]" >&2; exit 2; }
source_dir=$1 platform=$2 driver=${3:-}
# shellcheck source=testing/shell/checks.sh
source "$(dirname "$0")/../../testing/shell/checks.sh"
server=$source_dir/scripts/server.sh
dir=/tmp/lumarix-promises-$$
owner=
trap 'kill -KILL $owner 2>/dev/null; bash "$server" stop "$platform" "$dir" >/dev/null 2>&1' EXIT

# The platform's server, which stand-ins first on the PATH replace.
case $platform in x11) binary=Xvfb ;; wayland) binary=weston ;; *) binary= ;; esac
stand_in() {  # FOLDER NAME: an executable NAME in FOLDER (put first on PATH), its script from stdin
    mkdir -p "$1"
    { echo '#!/usr/bin/env bash'; cat; } >"$1/$2"
    chmod +x "$1/$2"
}
no_folder() { [ ! -e "$dir" ]; }
server_gone() { gone "$pid" && no_folder; }
start() {  # OWNER: the server started, owned by OWNER; its pid in $pid
    LUMARIX_SERVER_OWNER=$1 bash "$server" start "$platform" "$dir" >"$dir.log" 2>&1 &&
        pid=$(cat "$dir/pid") || { fail "the $platform server did not start: $(tail -n 2 "$dir.log")"; return 1; }
}

# The owner's end.
sleep 600 &
owner=$!
disown
if start "$owner"; then
    # Its runtime folder is private: weston's XDG_RUNTIME_DIR must be, and
    # the servers' sockets are there.
    expect "the $platform server's folder is private" "$(stat -c %a "$dir")" 700
    kill -KILL "$owner"
    within 3 server_gone &&
        pass "its owner killed, the watcher stopped the $platform server and removed its folder ($took s)" ||
        fail "its owner killed, the $platform server or its folder is left after 3 s"
fi

# A later start's folder: another token.
sleep 600 &
owner=$!
disown
if start "$owner"; then
    echo "a later start's" >"$dir/token"
    kill -KILL "$owner"
    sleep 1.5
    ! gone "$pid" && [ -d "$dir" ] &&
        pass "a watcher whose folder another start took left that start's server alone" ||
        fail "a watcher whose folder another start took stopped that start's server"
    bash "$server" stop "$platform" "$dir" >/dev/null 2>&1
fi

# A folder of another PID namespace's server (a run's own namespace, a
# root's): its pids mean nothing here, where the same numbers may be others'
# processes. Stop removes the folder and kills none, here a session of its
# own whose pid the folder names for the server and its watcher.
setsid sleep 600 </dev/null >/dev/null 2>&1 &
bystander=$!
disown
leads_its_session() { [ "$(ps -o sid= -p "$bystander" | tr -d ' ')" = "$bystander" ]; }
within 3 leads_its_session || fail "a session of its own: $bystander leads none"
mkdir -m 700 "$dir"
echo 'pid:[1]' >"$dir/namespace"
echo "$bystander" >"$dir/pid"
echo "$bystander" >"$dir/watcher"
bash "$server" stop "$platform" "$dir" >/dev/null 2>&1
sleep 0.5
! gone "$bystander" && no_folder &&
    pass "a folder of another namespace's server: removed, and the process its pids name here left alone" ||
    fail "a folder of another namespace's server: $(gone "$bystander" && echo "the process its pid names here was killed")$(no_folder || echo ", the folder is left")"
kill -KILL "$bystander" 2>/dev/null

# A wedged server (its processes stopped, so that SIGTERM waits): stop
# kills its whole session.
# Its server's stand-in ignores SIGTERM and SIGHUP, and lives on past the
# real one: the kernel wakes a stopped group that its leader's death
# orphans, and sends it SIGHUP, which a server may outlive.
wedged=$dir.wedged
printf 'trap "" HUP TERM\n%q "$@" &\nwhile :; do sleep 1; done\n' "$(command -v "$binary")" | stand_in "$wedged" "$binary"
if PATH=$wedged:$PATH start "$$"; then
    session=$(ps -o pid= -s "$pid" | tr -d ' ')
    # shellcheck disable=SC2086
    kill -STOP $session
    bash "$server" stop "$platform" "$dir" >/dev/null 2>&1
    all_gone() { local one; for one in $session; do gone "$one" || return 1; done; }
    within 5 all_gone &&
        pass "a wedged $platform server's session, $(wc -w <<<"$session") processes, all killed by stop ($took s)" ||
        { fail "a wedged $platform server's session outlived its stop: $(ps -o pid=,stat=,comm= -p "${session//$'\n'/,}")"
          # shellcheck disable=SC2086
          kill -KILL $session 2>/dev/null; }
fi
rm -rf "$wedged"

# A sweep that probed a dead run's folder as a later start took its path
# (a second checkout's sweep, beside this one's stop and start): its flock
# stand-in makes that start happen between the probe and the lock. The
# sweep leaves the later start's server and folder alone.
if start "$$"; then
    # The run dead: its server and its watcher killed. Its lock is held by
    # a stand-in of them until this sweep's probe, so that no other
    # checkout's sweep takes the folder first.
    bash -c 'exec 9<"$1" && flock -s 9 && exec sleep 600' - "$dir/alive" &
    holder=$!
    kill -KILL -- "-$pid" "$(cat "$dir/watcher")" 2>/dev/null
    within 5 gone "$pid"
    stubs=$dir.stubs
    # Its values quoted for the shell: the checkout's path may hold a
    # space, a $ or a quote.
    {
        printf 'dir=%q stubs=%q server=%q platform=%q owner=%q flock=%q holder=%q\n' \
            "$dir" "$stubs" "$server" "$platform" "$$" "$(command -v flock)" "$holder"
        # shellcheck disable=SC2016
        echo 'if [ "$1 $2" = "-n -x" ] && [ "/proc/self/fd/$3" -ef "$dir/alive" ] && mkdir "$stubs/once" 2>/dev/null; then
    kill -KILL "$holder"
    while kill -0 "$holder" 2>/dev/null; do sleep 0.05; done
    bash "$server" stop "$platform" "$dir" >/dev/null 2>&1
    LUMARIX_SERVER_OWNER=$owner bash "$server" start "$platform" "$dir" >"$stubs/start.log" 2>&1
fi
exec "$flock" "$@"'
    } | stand_in "$stubs" flock
    PATH=$stubs:$PATH LUMARIX_SERVER_OWNER=$$ bash "$server" start "$platform" "$dir.other" >"$dir.log" 2>&1
    later=$(cat "$dir/pid" 2>/dev/null)
    [ -d "$stubs/once" ] && [ -n "$later" ] && [ "$later" != "$pid" ] && ! gone "$later" && [ -f "$dir/alive" ] &&
        pass "a sweep that probed a dead run's folder left the later start's $platform server at its path alone" ||
        fail "a sweep that probed a dead run's folder: the later start's server [${later:-none}] or its folder is gone (the stand-in ran: $([ -d "$stubs/once" ] && echo yes || echo no))"
    kill -KILL "$holder" 2>/dev/null
    bash "$server" stop "$platform" "$dir.other" >/dev/null 2>&1
    bash "$server" stop "$platform" "$dir" >/dev/null 2>&1
    rm -rf "$stubs"
fi

# A server slow to be ready (a loaded machine's: its stand-in waits 3 s
# before it starts the real one) is waited for.
if [ -n "$binary" ]; then
    slow=$dir.slow
    printf 'sleep 3\nexec %q "$@"\n' "$(command -v "$binary")" | stand_in "$slow" "$binary"
    PATH=$slow:$PATH LUMARIX_SERVER_OWNER=$$ bash "$server" start "$platform" "$dir" >"$dir.log" 2>&1 &&
        pass "the $platform server, 3 s slow to be ready, is waited for" ||
        fail "the $platform server, 3 s slow to be ready: $(tail -n 2 "$dir.log" | tr '\n' ' ')"
    bash "$server" stop "$platform" "$dir" >/dev/null 2>&1
    rm -rf "$slow"
fi

# A client's runner killed: the client goes with it.
client_dies_with_its_runner() {  # NAME
    local name=$1 runner client
    LUMARIX_SERVER_OWNER=$$ bash "$server" start "$name" "$dir" >"$dir.log" 2>&1 ||
        { fail "the $name server did not start: $(tail -n 2 "$dir.log")"; return; }
    bash -c 'bash "$1" run "$2" "$3" sleep 600 & echo $! >"$3.client"; wait' - "$server" "$name" "$dir" &
    runner=$!
    disown
    within 5 test -s "$dir.client" || { fail "$name: no client started"; return; }
    client=$(cat "$dir.client")
    sleep 0.5
    kill -KILL "$runner"
    within 3 gone "$client" && pass "$name's client died with its runner ($took s)" ||
        { fail "$name's client outlived its runner by 3 s"; kill -KILL "$client" 2>/dev/null; }
    bash "$server" stop "$name" "$dir" >/dev/null 2>&1
    rm -f "$dir.client"
}
client_dies_with_its_runner "$platform"
[ -z "$driver" ] || client_dies_with_its_runner "$driver"
rm -f "$dir.log"
checks_finish "the servers' promises"
