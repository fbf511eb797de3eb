#!/usr/bin/env bash
# The check tool of an ABI's archives, run on this machine as an app
# developer runs it before a device (docs/check.md, "On a development
# machine"): the runtime and dev archives unpacked afresh, the dev archive's
# log stand-in on the loader's path, the ABI's emulator and the CPU it is
# told, the driver's environment, and a server where the platform or the
# driver has one (scripts/server.sh). It prints the command it runs, which a
# developer may run by hand, then the tool's report; its exit is the tool's.
# usage: check-device.sh BUILD_DIR DIST_DIR ABI DRIVER PLATFORM [ARGUMENT...]
#   BUILD_DIR is the ABI's configured tree (its check-device/DRIVER.words),
#   DIST_DIR holds the ABI's archives (scripts/dist.sh); the ARGUMENTs go to
#   the tool.
set -euo pipefail
[ $# -ge 5 ] || { echo "usage: check-device.sh BUILD_DIR DIST_DIR ABI DRIVER PLATFORM [ARGUMENT...]" >&2; exit 64; }
build=$1 dist=$2 abi=$3 driver=$4 platform=$5
shift 5
here=$(cd "$(dirname "$0")" && pwd)
words=$build/check-device/$driver.words
[ -f "$words" ] || { echo "check-device: no $words: $driver does not run on $abi here, or $build is not configured" >&2; exit 2; }
system=$("$here/table.sh" "$here/../cmake/platforms.txt" "$platform" system) || exit 2
archives=("$dist"/*-"$abi".tar.gz)
[ -f "${archives[0]}" ] && [ ${#archives[@]} -eq 1 ] ||
    { echo "check-device: no single runtime archive of $abi in $dist (make dist ABI=$abi)" >&2; exit 2; }
runtime=${archives[0]} develop=${archives[0]%.tar.gz}-dev.tar.gz
[ -f "$develop" ] || { echo "check-device: no dev archive $develop" >&2; exit 2; }

# A folder beside the archives, named as docs/check.md names it.
folder=$(cd "$dist/.." && pwd)/check-$abi
rm -rf "$folder"
mkdir -p "$folder"
tar -xzf "$runtime" -C "$folder"
tar -xzf "$develop" -C "$folder"
emulator=() environment=()
while IFS=$'\t' read -r key word; do
    case $key in
    emulator) emulator+=("$word") ;;
    environment) environment+=("$word") ;;
    esac
done <"$words"
command=(env "${environment[@]}" "LD_LIBRARY_PATH=$folder/lib:$folder/lib/lumarix_eglfence/host-liblog-standin"
    "${emulator[@]}" "$folder/bin/lumarix-eglfence-check" --platform "$system" "$@")
# The driver's server first, the platform's around it: each started, its
# environment given to the command, and stopped after it.
server=$("$here/table.sh" "$here/../cmake/drivers.txt" "$driver" server)
[ "${server%%:*}" = none ] || command=(bash "$here/server.sh" with "$driver" "${command[@]}")
[ "$system" = surfaceless ] || command=(bash "$here/server.sh" with "$platform" "${command[@]}")
servers=()
[ "${server%%:*}" = none ] || servers+=("$driver's server (${server%%:*})")
[ "$system" = surfaceless ] || servers+=("the $platform server")
started=
[ ${#servers[@]} -eq 0 ] || started=", starting ${servers[0]}${servers[1]+ and ${servers[1]}} for the run, stopped after it"
echo "check-device: $abi's tool from $(basename "$runtime"), on $driver, $platform$started:"
printf '%q ' "${command[@]}"
echo
status=0
"${command[@]}" || status=$?
exit "$status"
