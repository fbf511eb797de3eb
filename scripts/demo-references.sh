#!/usr/bin/env bash
# Writes the demo's reference images, demo/reference/demo-SIZE.png: what the
# demo renders on x86_64 with llvmpipe after its default rounds, at the sizes
# the demo and its tests use (the ABI table's demo sizes, and 32 for the
# tests). Run it after a deliberate change to the demo's passes, look at the
# images, and commit them; the demo's image check compares against them.
# usage: demo-references.sh   (after make ABI=x86_64)
set -euo pipefail
cd "$(dirname "$0")/.."
demo=build/x86_64/demo/run-demo-llvmpipe.sh
[ -x "$demo" ] || { echo "demo-references: no $demo; run make ABI=x86_64 first" >&2; exit 1; }
sizes=$( { echo 32; scripts/table.sh cmake/abis.txt - demo_size; } | sort -un)
for size in $sizes; do
    "$demo" --reference "demo/reference/demo-$size.png" "$size" >/dev/null ||
        { echo "demo-references: the demo failed at $size" >&2; exit 1; }
    echo "demo/reference/demo-$size.png"
done
