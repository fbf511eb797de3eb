#!/usr/bin/env bash
# The servers that clients of the real stack talk to: the display server of
# a window platform of cmake/platforms.txt, or the GPU server of a driver of
# cmake/drivers.txt that has one (virgl's), for the tests (as CTest
# fixtures) and the demo. NAME is the platform or the driver.
# usage: server.sh start NAME DIR    start it, with DIR its own runtime folder
#        server.sh sweep             remove what the servers of runs that are gone left
#        server.sh stop NAME DIR     stop it and what it started; remove DIR
#        server.sh run NAME DIR COMMAND...   COMMAND as the server's client,
#                                         killed if the process that ran this ends first
#        server.sh with NAME COMMAND...      COMMAND as the client of a server of its own,
#                                         started first and stopped after (the demo, the benchmarks)
# start waits until the server takes clients, at most 20 s, and writes the
# client's environment to DIR/env (one NAME=VALUE a line). The server has a
# socket of its own, so two suites can run at once, and a session of its
# own, so that stop ends its helpers too. It lives no longer than the run
# that started it: a watcher stops it, and removes DIR, within about 1.5 s of
# its owner's end, however that ends (the owner is the process that ran
# start, ctest for the tests' fixtures, or LUMARIX_SERVER_OWNER). The server
# and its watcher hold DIR/alive (a shared lock) while they live, so that a
# run that is gone, whatever namespace it ran in, is told from one that goes
# on: start, and sweep, remove what a dead run left behind. As a last resort
# the server ends by itself after an hour.
# virgl's clients connect to a fixed path, /tmp/.virgl_test (Mesa 22.3 and
# 25.0): run gives its command a mount namespace whose /tmp is the run's own
# folder DIR/tmp, which holds the run's socket, with every entry of the
# machine's /tmp bound into it, so that paths there still reach the same
# files. What the command makes at the top of /tmp stays in DIR/tmp.
set -euo pipefail
[ $# -ge 3 ] || [ "${1:-}" = sweep ] ||
    { echo "usage: server.sh start|stop|run NAME DIR [COMMAND...] | with NAME COMMAND... | sweep" >&2; exit 2; }
action=$1 name=${2:-} dir=${3:-}
shift $(($# < 3 ? $# : 3))
here=$(cd "$(dirname "$0")" && pwd)
# What NAME serves: a window system (surfaceless, x11, wayland), or a
# driver's server (vtest). stop needs nothing of the tables, and runs as fast
# as it can: a watcher runs it on a loaded machine, against the clock of a
# run that has ended.
if [ "$action" != stop ] && [ "$action" != enter ] && [ "$action" != sweep ]; then
    platforms=$("$here/../scripts/table.sh" "$here/../cmake/platforms.txt")
    if grep -qx -- "$name" <<<"$platforms"; then
        system=$("$here/../scripts/table.sh" "$here/../cmake/platforms.txt" "$name" system)
    elif drivers=$("$here/../scripts/table.sh" "$here/../cmake/drivers.txt") &&
        grep -qx -- "$name" <<<"$drivers"; then
        system=$("$here/../scripts/table.sh" "$here/../cmake/drivers.txt" "$name" server)
        system=${system%%:*}
        [ "$system" != none ] || { echo "server: the driver $name has no server" >&2; exit 2; }
    else
        served=
        for driver in $drivers; do
            [ "$("$here/../scripts/table.sh" "$here/../cmake/drivers.txt" "$driver" server)" = none ] ||
                served+=" $driver"
        done
        echo "server: unknown platform or driver '$name'; the platforms are:" $platforms \
            "and the drivers with a server:$served" >&2
        exit 2
    fi
fi
lifetime=3600

environment() {  # the platform's environment cell, @NAME@ filled from the arguments NAME=VALUE
    local cell
    cell=$("$here/../scripts/table.sh" "$here/../cmake/platforms.txt" "$name" environment)
    for pair in "$@"; do cell=${cell//@${pair%%=*}@/${pair#*=}}; done
    [[ $cell != *@*@* ]] || { echo "server: $name: unfilled $cell" >&2; exit 1; }
    tr ' ' '\n' <<<"$cell" | sed '/^$/d'
}

wait_for() {  # WHAT TEST...: polls TEST for 20 s
    local what=$1
    shift
    for _ in $(seq 200); do
        "$@" && return 0
        kill -0 "$(cat "$dir/pid")" 2>/dev/null || { echo "server: $what exited; its log:" >&2; cat "$dir/log" >&2; return 1; }
        sleep 0.1
    done
    echo "server: $what did not start within 20 s; its log:" >&2
    cat "$dir/log" >&2
    return 1
}

# True while a process of the session SID is still running: a zombie (one
# that has ended and that no parent has reaped yet) does not count.
session_runs() {
    ps -o stat= -s "$1" 2>/dev/null | grep -qv '^Z'
}

# The PID namespace this runs in: a server's pids mean something only in the
# namespace that started it.
pid_namespace() { readlink /proc/self/ns/pid 2>/dev/null || echo none; }
ours() { [ "$(cat "$dir/namespace" 2>/dev/null)" = "$(pid_namespace)" ]; }

# The server first, the folder next, the watcher last: a stop that ends early,
# however, leaves the watcher to finish it once the owner is gone. A folder of
# another namespace's server, which has ended with it, is only removed.
stop() {
    local pid watcher=
    [ ! -f "$dir/watcher" ] || watcher=$(cat "$dir/watcher")
    ours || watcher=
    if [ -f "$dir/pid" ] && ours; then
        pid=$(cat "$dir/pid")
        # The session's processes: the server and the helpers it started.
        kill -TERM -- "-$pid" 2>/dev/null || true
        for _ in $(seq 40); do
            session_runs "$pid" || break
            sleep 0.05
        done
        kill -KILL -- "-$pid" 2>/dev/null || true
    fi
    # A client of a driver's server that was binding /tmp's entries into
    # DIR/tmp as its run ended may add one as it dies: again, briefly.
    for _ in 1 2 3 4 5; do
        rm -rf "$dir" 2>/dev/null
        [ -e "$dir" ] || break
        sleep 0.1
    done
    # The watcher stops the server through this script, as itself; it ends
    # by itself once the folder is gone.
    [ -z "$watcher" ] || [ "$watcher" = "$$" ] || kill "$watcher" 2>/dev/null || true
}

# Stops the server when OWNER is gone: polls it, then runs this script's
# stop in its own process, in a session of its own that no terminal's signal
# reaches.
# It watches DIR while DIR holds its token: a folder of the same name that a
# later start made is that start's, and its watcher's.
watch() {  # OWNER
    local token=$$-$RANDOM$RANDOM
    echo "$1" >"$dir/owner"
    echo "$token" >"$dir/token"
    setsid bash -c 'mine() { local token; read -r token 2>/dev/null <"$4/token" && [ "$token" = "$5" ]; }
        while kill -0 "$1" 2>/dev/null && mine "$@"; do sleep 0.2; done
        ! mine "$@" || exec bash "$2" stop "$3" "$4"' \
        watcher "$1" "$here/server.sh" "$name" "$dir" "$token" </dev/null >/dev/null 2>&1 &
    echo $! >"$dir/watcher"
}

# The runtime folders of servers that are gone (their run's namespace
# killed, or their watcher): no process holds their lock. Their servers, in
# this namespace, are stopped, and the folders removed. A folder with no lock
# file is one that its start is still making, or one of no server's. A
# folder whose lock file is no longer the one locked is a later start's at
# the same path (a second checkout's sweep probed the first); the one still
# locked is moved aside before it is stopped, so that no start takes its path
# meanwhile.
sweep() {
    local stale probe name swept
    for stale in /tmp/lumarix-*/; do
        { exec {probe}<"$stale/alive"; } 2>/dev/null || continue
        swept=${stale%/}.swept-$$
        if flock -n -x "$probe" && [ "$stale/alive" -ef "/proc/self/fd/$probe" ] &&
            mv -T "${stale%/}" "$swept" 2>/dev/null; then
            read -r name 2>/dev/null <"$swept/platform" || name=unknown
            echo "server: removing the $name server's folder of a run that ended, ${stale%/}"
            bash "$here/server.sh" stop "$name" "$swept" || true
        fi
        exec {probe}<&-
    done
}

case $action in
start)
    stop
    sweep
    mkdir -p "$(dirname "$dir")"
    mkdir -m 700 "$dir"
    # Held by the server and its watcher, which inherit it, while they live
    # (surfaceless has neither); locked before a sweep can see it.
    if [ "$system" != surfaceless ]; then
        : >"$dir/.alive"
        exec {alive}<"$dir/.alive"
        flock -s "$alive"
        mv "$dir/.alive" "$dir/alive"
    fi
    pid_namespace >"$dir/namespace"
    echo "$name" >"$dir/platform"
    # The watcher first: a run that ends while its server starts leaves none.
    # The server is the window system's; a platform is any row of one.
    [ "$system" = surfaceless ] || watch "${LUMARIX_SERVER_OWNER:-$PPID}"
    case $system in
    surfaceless) : >"$dir/env" ;;
    x11)
        command -v Xvfb >/dev/null || { echo "server: Xvfb is missing (apt-get install xvfb)" >&2; exit 1; }
        # -displayfd: the server picks a free display and writes its number.
        setsid timeout "$lifetime" Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp -noreset \
            3>"$dir/display" >"$dir/log" 2>&1 </dev/null &
        echo $! >"$dir/pid"
        wait_for Xvfb test -s "$dir/display"
        # A runtime folder too: libraries that look for Wayland first want one.
        environment DISPLAY=":$(tr -d '\n' <"$dir/display")" RUNTIME_DIR="$dir" >"$dir/env"
        ;;
    wayland)
        command -v weston >/dev/null || { echo "server: weston is missing (apt-get install weston)" >&2; exit 1; }
        XDG_RUNTIME_DIR=$dir setsid timeout "$lifetime" weston --backend=headless-backend.so \
            --socket=wayland-lumarix --idle-time=0 --use-pixman --no-config \
            >"$dir/log" 2>&1 </dev/null &
        echo $! >"$dir/pid"
        wait_for weston test -S "$dir/wayland-lumarix"
        environment RUNTIME_DIR="$dir" SOCKET=wayland-lumarix >"$dir/env"
        ;;
    vtest)
        command -v virgl_test_server >/dev/null ||
            { echo "server: virgl_test_server is missing (apt-get install virgl-server)" >&2; exit 1; }
        # The clients' /tmp, as /tmp is made; the server on the host's
        # llvmpipe, with a shader cache of its own, not the user's.
        mkdir -m 1777 "$dir/tmp"
        GALLIUM_DRIVER=llvmpipe MESA_SHADER_CACHE_DIR=$dir/shader-cache setsid timeout "$lifetime" \
            virgl_test_server --use-egl-surfaceless --socket-path="$dir/tmp/.virgl_test" \
            >"$dir/log" 2>&1 </dev/null &
        echo $! >"$dir/pid"
        wait_for virgl_test_server test -S "$dir/tmp/.virgl_test"
        echo "LUMARIX_VTEST_SOCKET=$dir/tmp/.virgl_test" >"$dir/env"
        ;;
    *)
        echo "server: $name: no window system or server '$system' here (surfaceless, x11, wayland, vtest)" >&2
        exit 2
        ;;
    esac
    echo "server: $name ready: $(tr '\n' ' ' <"$dir/env")"
    ;;
sweep)
    sweep
    ;;
stop)
    # A signal to the stop's group (a Ctrl-C, a closed terminal, a cancelled
    # job) does not cut it short: it ends in a second or two anyway.
    trap '' HUP INT TERM
    stop
    ;;
with)
    # DIR is the command's first word here.
    set -- "$dir" "$@"
    dir=$(mktemp -d /tmp/lumarix-with-XXXXXX)
    trap 'bash "$here/server.sh" stop "$name" "$dir"' EXIT
    bash "$here/server.sh" start "$name" "$dir" >/dev/null
    bash "$here/server.sh" run "$name" "$dir" "$@"
    ;;
run)
    [ $# -ge 1 ] || { echo "server: run needs a command" >&2; exit 2; }
    vars=()
    if [ "$system" != surfaceless ]; then
        [ -f "$dir/env" ] || { echo "server: no $name server in $dir (start it first)" >&2; exit 1; }
        mapfile -t vars <"$dir/env"
    fi
    if [ "$system" = vtest ]; then
        [ -S "$dir/tmp/.virgl_test" ] || { echo "server: $name's server in $dir has no socket (it ended)" >&2; exit 1; }
        # A mount namespace needs CAP_SYS_ADMIN: root's, or a user
        # namespace's of its own.
        user=()
        [ "$(id -u)" = 0 ] || user=(--map-root-user)
        # Killed with whoever ran this from here on, while it binds too: an
        # orphan would go on filling DIR/tmp after a stop removed it.
        exec setpriv --pdeathsig KILL unshare "${user[@]}" --mount --propagation unchanged \
            bash "$here/server.sh" enter "$name" "$dir" "$PPID" env ${vars[@]+"${vars[@]}"} "$@"
    fi
    # The command dies with whoever ran this (ctest, for a test), however
    # that ends: a client left running would outlive its server.
    exec setpriv --pdeathsig KILL env ${vars[@]+"${vars[@]}"} "$@"
    ;;
enter)
    # In run's namespace. Nothing mounted here may reach the machine's own
    # (where systemd makes every mount shared): the mount that holds /tmp,
    # and all below it, is made private first. In a chroot whose / is no
    # mount point (a root of debian-root.sh), that is its /tmp's, not /.
    holder=$(findmnt -n -o TARGET -T /tmp 2>/dev/null || echo /)
    mount --make-rprivate "$holder" ||
        { echo "server: cannot make $holder private in the namespace of $name's client" >&2; exit 1; }
    # Each entry of /tmp, bound to its name in DIR/tmp (one that ends
    # meanwhile is left out), and DIR/tmp made /tmp. A runner that ended
    # before run armed its death signal leaves this orphaned: it stops at
    # once, not to refill DIR/tmp as the runner's stop removes it.
    runner=$1
    shift
    shopt -s dotglob nullglob
    for entry in /tmp/*; do
        kill -0 "$runner" 2>/dev/null || exit 1
        into=$dir/tmp/${entry#/tmp/}
        [ "$entry" != /tmp/.virgl_test ] && [ "$entry" != "$dir" ] || continue
        if [ -L "$entry" ]; then
            [ -L "$into" ] || cp -P "$entry" "$into" 2>/dev/null || true
            continue
        elif [ -d "$entry" ]; then
            # Never mkdir -p: a stop that removed DIR meanwhile is not undone.
            # Another client may have made it a moment before.
            mkdir "$into" 2>/dev/null || [ -d "$into" ] || continue
        else
            [ -e "$into" ] || { : >>"$into"; } 2>/dev/null || continue
        fi
        mount --bind "$entry" "$into" 2>/dev/null || true
    done
    mount --rbind "$dir/tmp" /tmp
    kill -0 "$runner" 2>/dev/null || exit 1
    exec setpriv --pdeathsig KILL "$@"
    ;;
*)
    echo "usage: server.sh start|stop|run NAME DIR [COMMAND...] | with NAME COMMAND..." >&2
    exit 2
    ;;
esac
