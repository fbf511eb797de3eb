#!/usr/bin/env bash
# Installs, on a Debian release of cmake/hosts.txt, what one layer of the work needs, and does nothing
# when all of it is already there. The ABIs and their Debian architectures
# come from cmake/abis.txt, the Mesa drivers' packages from cmake/drivers.txt,
# the window platforms' from cmake/platforms.txt.
# usage: ensure-deps.sh build                 compilers for every ABI, EGL headers, the JDK (make)
#        ensure-deps.sh demo ABI [PLATFORM [DRIVER]]   the above, GLES and window system headers,
#                                             and what running the demo on ABI (and on PLATFORM's
#                                             server, and DRIVER's) needs (make demo)
#        ensure-deps.sh test                  the above for every ABI and platform, and the test and
#                                             benchmark tools (make test)
# Prints one line a step; the package manager's own output goes to
# out/deps.log, whose tail is shown when a step fails. Without root (or
# sudo), names what is missing and how to install it, then fails.
set -euo pipefail
cd "$(dirname "$0")/.."
# The run's keeper (scripts/one-run.sh) did this layer's set-up already, or
# test's, which holds build's.
[ -z "${LUMARIX_DEPS_DONE:-}" ] || [ "$LUMARIX_DEPS_DONE" = "$*" ] ||
    { [ "$LUMARIX_DEPS_DONE" = test ] && [ "$*" = build ]; } || LUMARIX_DEPS_DONE=
[ -z "${LUMARIX_DEPS_DONE:-}" ] || exit 0
abis=$(scripts/table.sh cmake/abis.txt)
platforms=$(scripts/table.sh cmake/platforms.txt)
drivers=$(scripts/table.sh cmake/drivers.txt)
usage() {
    echo "usage: ensure-deps.sh build | demo ABI [PLATFORM [DRIVER]] | test   (ABIs: $(tr '\n' ' ' <<<"$abis");" \
        "platforms: $(tr '\n' ' ' <<<"$platforms"); drivers: $(tr '\n' ' ' <<<"$drivers"))" >&2
    exit 2
}
field() { scripts/table.sh cmake/abis.txt "$1" "$2"; }  # ABI COLUMN -> that cell of its row
layer=${1:-}
case $layer in
    build | test) [ $# -eq 1 ] || usage ;;
    demo) [ $# -ge 2 ] && [ $# -le 4 ] && grep -qx "$2" <<<"$abis" &&
        { [ $# -eq 2 ] || grep -qx "$3" <<<"$platforms"; } &&
        { [ $# -le 3 ] || grep -qx "$4" <<<"$drivers"; } || usage ;;
    *) usage ;;
esac

native=$(dpkg --print-architecture)
# The library's headers, per architecture: EGL, sys/sdt.h for its trace
# points, and GLES2 for the check tool that ships beside it. The window
# platforms' client headers (and the host's Wayland protocol files and
# scanner) are for the demo and the tests only.
library_headers=(libegl-dev libgles-dev systemtap-sdt-dev)
mapfile -t gl_headers < <(scripts/table.sh cmake/platforms.txt - packages | tr ' ' '\n' | sed '/^$/d' | sort -u)
# procps: ps and pgrep, with which a display server is stopped and a run watched.
arches=() packages=(cmake make g++ pkg-config binutils default-jdk-headless procps)
# A package of the ABI's architecture: unqualified for the host's own.
of() { local arch=$1; shift; for name in "$@"; do [ "$arch" = "$native" ] && echo "$name" || echo "$name:$arch"; done; }
for abi in $abis; do
    arch=$(field "$abi" debian) compiler=$(field "$abi" compiler)
    [ "$arch" = "$native" ] || arches+=("$arch")
    [ -z "$compiler" ] || packages+=("gcc-$compiler" "g++-$compiler" "binutils-$compiler")
    mapfile -t -O "${#packages[@]}" packages < <(of "$arch" "${library_headers[@]}")
done
gl_deps() {  # ABI...: their GL and window headers, and the host's Wayland scanner
    packages+=(wayland-protocols libwayland-bin)
    for abi in "$@"; do
        mapfile -t -O "${#packages[@]}" packages < <(of "$(field "$abi" debian)" "${gl_headers[@]}")
    done
}
# The packages of every driver in cmake/drivers.txt.
driver_packages=$(scripts/table.sh cmake/drivers.txt - packages | tr ' ' '\n' | sort -u)
# The OpenJDKs of this release (its row of cmake/hosts.txt, by VERSION_ID):
# every one for test, and for demo the default or LUMARIX_JDK (make's JDK=).
jdks_of_release() {
    local host
    host=$(scripts/this-host.sh) || exit 1
    scripts/table.sh cmake/hosts.txt "$host" jdks
}
jres=
jres_of() {  # LAYER: the JRE packages it needs
    local jdks
    jdks=$(jdks_of_release)
    if [ "$1" = demo ] && [ -n "${LUMARIX_JDK:-}" ]; then
        grep -qw -- "$LUMARIX_JDK" <<<"$jdks" || {
            echo "deps: LUMARIX_JDK=$LUMARIX_JDK: not an OpenJDK of this release, which offers $jdks (cmake/hosts.txt)" >&2
            exit 2
        }
        jdks=$LUMARIX_JDK
    elif [ "$1" = demo ]; then
        jdks=${jdks%% *}
    fi
    jres=$(for jdk in $jdks; do echo "openjdk-$jdk-jre-headless"; done)
}
run_deps() {  # ABI: what running on it needs, on every driver
    local arch
    arch=$(field "$1" debian)
    # shellcheck disable=SC2086
    mapfile -t -O "${#packages[@]}" packages < <(of "$arch" $jres $driver_packages)
    [ -z "$(field "$1" emulator)" ] || packages+=(qemu-user)
}
servers() {  # TABLE NAME...: the host's packages of the servers of those platforms or drivers
    local table=$1
    shift
    for name in "$@"; do
        scripts/table.sh "$table" "$name" host | tr ' ' '\n' | sed '/^$/d'
    done
}
[ "$layer" = build ] || jres_of "$layer"
case $layer in
    demo)
        gl_deps "$2"
        run_deps "$2"
        [ $# -lt 3 ] || mapfile -t -O "${#packages[@]}" packages < <(servers cmake/platforms.txt "$3")
        [ $# -lt 4 ] || mapfile -t -O "${#packages[@]}" packages < <(servers cmake/drivers.txt "$4")
        ;;
    test)
        # shellcheck disable=SC2086
        gl_deps $abis
        for abi in $abis; do
            run_deps "$abi"
            mapfile -t -O "${#packages[@]}" packages < <(of "$(field "$abi" debian)" libgtest-dev)
        done
        # shellcheck disable=SC2086
        mapfile -t -O "${#packages[@]}" packages < <(servers cmake/platforms.txt $platforms)
        # shellcheck disable=SC2086
        mapfile -t -O "${#packages[@]}" packages < <(servers cmake/drivers.txt $drivers)
        # JOGL, a Java GL framework, for the jogl tests of the host; libabigail
        # for the release suite's check of the interface; gdb, perf and
        # bpftrace, which read the library's trace points; shellcheck and
        # clang-format for lint; jq, which parses the check tool's JSON.
        packages+=(libbenchmark-dev valgrind libjogl2-java libjogl2-jni abigail-tools gdb linux-perf
            bpftrace shellcheck clang-format jq)
        ;;
esac
mapfile -t packages < <(printf '%s\n' "${packages[@]}" | sort -u)

# Each command's output is read whole before grep -q looks at it: with
# pipefail, grep leaving early would fail the writer with SIGPIPE, and a
# present architecture or package would count as missing.
installed() {
    local name=${1%%:*} arch=${1#*:}
    [ "$arch" != "$1" ] || arch=$native
    grep -qE "^($arch|all) installed$" <<<"$(dpkg-query -W -f='${Architecture} ${db:Status-Status}\n' "$name" 2>/dev/null)"
}
find_missing() {
    local foreign
    missing_arches=() foreign=$(dpkg --print-foreign-architectures)
    for arch in "${arches[@]}"; do
        grep -qx "$arch" <<<"$foreign" || missing_arches+=("$arch")
    done
    missing=()
    for package in "${packages[@]}"; do
        installed "$package" || missing+=("$package")
    done
}
find_missing
all_present() {
    [ ${#missing_arches[@]} -eq 0 ] && [ ${#missing[@]} -eq 0 ] || return 1
    echo "deps ($layer${2:+ $2}${3:+ $3}${4:+ $4}): all ${#packages[@]} packages present"
}
all_present "$@" && exit 0

# In a root of scripts/debian-root.sh, what is said names the host's paths
# and the command that opens a shell in the root.
shown() { echo "${LUMARIX_ROOT:-}$1"; }  # PATH: as the host sees it
how() {
    if [ -n "${LUMARIX_ROOT:-}" ]; then
        echo "This is the Debian root at $LUMARIX_ROOT (an install cut short there is finished by the" \
            "next run); for a shell in it, run on the host: $LUMARIX_ROOT_SHELL" >&2
    fi
    echo "Install them as root${LUMARIX_ROOT:+, in that shell,} with:" >&2
    for arch in "${missing_arches[@]}"; do echo "  dpkg --add-architecture $arch" >&2; done
    echo "  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
}
if [ "$(id -u)" -eq 0 ]; then
    as_root=()
elif command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
    as_root=(sudo)
else
    echo "deps ($layer): missing ${missing_arches[*]:+architectures ${missing_arches[*]} and }packages ${missing[*]}" >&2
    how
    exit 1
fi

# One set-up at a time on the machine, and in its roots, whose /run/lock is
# the host's: apt's own locks wait (DPkg::Lock::Timeout) for dpkg's, but not
# for the package lists'. The next set-up then installs what is still missing,
# read again once it holds the lock: another may have come and gone since.
lock=${LUMARIX_DEPS_LOCK:-/run/lock/lumarix-eglfence-deps.lock}
[ -w "$(dirname "$lock")" ] || lock=/tmp/lumarix-eglfence-deps.lock
# A lock's file another user made may be read-only here: flock takes either.
{ exec {serial}>>"$lock"; } 2>/dev/null || exec {serial}<"$lock"
if ! flock -n "$serial"; then
    echo "deps: waiting for another set-up on this machine to end ($(cat "$lock" 2>/dev/null))"
    flock "$serial"
fi
find_missing  # again: what another set-up left missing
all_present "$@" && exit 0
{ echo "ensure-deps.sh $*, process $$ in $PWD, since $(date '+%F %T')" >"$lock"; } 2>/dev/null || true

mkdir -p out
log=$PWD/out/deps.log
: >"$log"
step() {  # DESCRIPTION COMMAND...: one line for the step, its output to the log
    local what=$1 start=$SECONDS
    shift
    printf 'deps: %s ... ' "$what"
    echo "== $what: $*" >>"$log"
    if "$@" >>"$log" 2>&1 </dev/null; then
        echo "done ($((SECONDS - start)) s)"
    else
        echo "failed"
        echo "--- last lines of $(shown "$log"):" >&2
        tail -n 20 "$log" >&2
        echo "--- the whole output is in $(shown "$log")" >&2
        ! grep -q 'No space left on device' "$log" ||
            echo "deps: the disk is full (\"No space left on device\"): $(df -h --output=avail /var/cache/apt | tail -n 1 | tr -d ' ') left for /var/cache/apt: free some, and run it again" >&2
        how
        exit 1
    fi
}
echo "deps ($layer${2:+ $2}): ${#missing[@]} of ${#packages[@]} packages missing: ${missing[*]}"
for arch in "${missing_arches[@]}"; do
    step "adding the $arch architecture" "${as_root[@]}" dpkg --add-architecture "$arch"
done
step "updating the package lists" "${as_root[@]}" apt-get -o DPkg::Lock::Timeout=600 update
# Another run's apt (a second clone's, in the same root) is waited for.
step "installing ${#missing[@]} package(s)" "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends "${missing[@]}"
