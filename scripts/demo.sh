#!/usr/bin/env bash
# Runs the demo as make demo does: on ABI's JVM and DRIVER, on PLATFORM,
# as the client of a server of its own of each that has one
# (scripts/server.sh with), writing out/demo.png at the ABI's demo size;
# in a Debian root, it names the image's path on the host.
# usage: demo.sh ABI DRIVER PLATFORM
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -eq 3 ] || { echo "usage: demo.sh ABI DRIVER PLATFORM" >&2; exit 2; }
abi=$1 driver=$2 platform=$3
demo=build/$abi/demo/run-demo-$driver.sh
[ -x "$demo" ] || { echo "demo: no $demo; build the ABI first (make ABI=$abi)" >&2; exit 1; }
size=$(scripts/table.sh cmake/abis.txt "$abi" demo_size)
system=$(scripts/table.sh cmake/platforms.txt "$platform" system)
# What it starts, said once: the window's server, and the driver's GPU
# server; each stops when the demo ends.
client=()
server=$(scripts/table.sh cmake/drivers.txt "$driver" server)
if [ "$server" != none ]; then
    echo "demo: starting $driver's GPU server ($server), stopped when the demo ends"
    client=(bash scripts/server.sh with "$driver")
fi
[ "$system" = surfaceless ] ||
    echo "demo: starting $platform's server ($(scripts/table.sh cmake/platforms.txt "$platform" server)), stopped when the demo ends"
status=0
scripts/server.sh with "$platform" ${client[@]+"${client[@]}"} \
    "$demo" --platform="$system" out/demo.png "$size" || status=$?
# make demo HOST=: the image is in the root's copy of the checkout, which
# the host sees under the root.
[ -z "${LUMARIX_ROOT:-}" ] || [ ! -e out/demo.png ] || echo "On the host, the image is $LUMARIX_ROOT$PWD/out/demo.png"
exit $status
