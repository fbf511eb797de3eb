#!/usr/bin/env bash
# Runs the demo as make demo does: on ABI's JVM and DRIVER, on PLATFORM,
# whose server it starts first and stops after (scripts/server.sh), and
# DRIVER's server where it has one, writing out/demo.png at the ABI's demo
# size.
# usage: demo.sh ABI DRIVER PLATFORM
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -eq 3 ] || { echo "usage: demo.sh ABI DRIVER PLATFORM" >&2; exit 2; }
abi=$1 driver=$2 platform=$3
demo=build/$abi/demo/run-demo-$driver.sh
[ -x "$demo" ] || { echo "demo: no $demo; build the ABI first (make ABI=$abi)" >&2; exit 1; }
size=$(scripts/table.sh cmake/abis.txt "$abi" demo_size)
system=$(scripts/table.sh cmake/platforms.txt "$platform" system)
served=$(scripts/table.sh cmake/drivers.txt "$driver" server)
server=$(mktemp -d /tmp/lumarix-demo-XXXXXX)
trap 'scripts/server.sh stop "$platform" "$server"; scripts/server.sh stop "$driver" "$server-$driver"' EXIT
if [ "$system" != surfaceless ]; then
    scripts/server.sh start "$platform" "$server" >/dev/null
fi
client=()
if [ "$served" != none ]; then
    scripts/server.sh start "$driver" "$server-$driver" >/dev/null
    client=(scripts/server.sh run "$driver" "$server-$driver")
fi
"${client[@]}" scripts/server.sh run "$platform" "$server" \
    "$demo" --platform="$system" out/demo.png "$size"
