#!/usr/bin/env bash
# Writes abi/ABI.abi, the libabigail baseline of the released interface, for
# each built ABI (or those named): abidw of the stripped library, with the
# types from the debug archive, as the release suite's abi step reads them.
# After a deliberate change of the interface (a new export, another type),
# run it, read `git diff abi/`, and commit the baselines with the change and
# a new version: the release suite compares every build with them.
# usage: abi-baseline.sh [ABI...]   (after make, or make test)
set -euo pipefail
cd "$(dirname "$0")/.."
command -v abidw >/dev/null || { echo "abi-baseline: abidw is missing (apt-get install abigail-tools)" >&2; exit 1; }
abis=("$@")
[ ${#abis[@]} -gt 0 ] || mapfile -t abis < <(scripts/table.sh cmake/abis.txt)
# No locations, compilation folders or corpus paths: a baseline changes only
# when the interface does, not with a version bump, a header moving or a JDK
# update.
ABIDW_OPTIONS=(--no-corpus-path --no-comp-dir-path --no-show-locs)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for abi in "${abis[@]}"; do
    scripts/table.sh cmake/abis.txt "$abi" abi >/dev/null
    [ -f "build/$abi/CMakeCache.txt" ] || { echo "abi-baseline: build/$abi is not built (make ABI=$abi)" >&2; exit 1; }
    SOURCE_DATE_EPOCH=0 scripts/dist.sh "build/$abi" "$work/$abi" >/dev/null
    mkdir -p "$work/$abi/prefix" "$work/$abi/debug"
    for archive in "$work/$abi"/*.tar.gz; do
        case $archive in
        *-debug.tar.gz) tar -xzf "$archive" -C "$work/$abi/debug" ;;
        *) tar -xzf "$archive" -C "$work/$abi/prefix" ;;
        esac
    done
    library=lib$(sed -n 's/^LUMARIX_LIBRARY:INTERNAL=//p' "build/$abi/CMakeCache.txt").so
    abidw "${ABIDW_OPTIONS[@]}" --debug-info-dir "$work/$abi/debug/lib/debug" \
        --out-file "abi/$abi.abi" "$work/$abi/prefix/lib/$library"
    echo "abi/$abi.abi"
done
