#!/usr/bin/env bash
# Writes the release archives of one built ABI into OUT_DIR:
#   lumarix-eglfence-VERSION-ABI.tar.gz        the stripped library, the one file an app ships
#   lumarix-eglfence-VERSION-ABI-dev.tar.gz    header, CMake package, pkg-config file, host log stand-in
#   lumarix-eglfence-VERSION-ABI-debug.tar.gz  the split debug file, under lib/debug/.build-id
# The bytes depend only on the commit: sorted names, owner 0, fixed modes, and
# every time set to SOURCE_DATE_EPOCH (the commit's time unless given).
# usage: dist.sh BUILD_DIR OUT_DIR
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: dist.sh BUILD_DIR OUT_DIR" >&2; exit 2; }
build=$1 out=$2
for tool in cmake tar gzip; do
    command -v "$tool" >/dev/null || { echo "dist: $tool is missing (apt-get install $tool)" >&2; exit 1; }
done
cache=$build/CMakeCache.txt
[ -f "$cache" ] || { echo "dist: $build is not a configured build tree" >&2; exit 1; }
cached() { sed -n "s/^$1:[A-Z]*=//p" "$cache"; }
version=$(cached CMAKE_PROJECT_VERSION) abi=$(cached LUMARIX_ABI) source=$(cached CMAKE_HOME_DIRECTORY)
[ -n "$version" ] && [ -n "$abi" ] || { echo "dist: no version or ABI in $cache" >&2; exit 1; }

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    if SOURCE_DATE_EPOCH=$(git -C "$source" log -1 --format=%ct 2>/dev/null); then
        if [ -n "$(git -C "$source" status --porcelain 2>/dev/null)" ]; then
            echo "dist: warning: the tree has uncommitted changes, so these archives are not from a clean commit" >&2
        fi
    else
        SOURCE_DATE_EPOCH=$(date +%s)
        echo "dist: warning: not a git checkout, so these archives are not from a clean commit" >&2
    fi
fi

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir -p "$out"
for component in runtime dev debug; do
    strip=--strip
    [ "$component" = debug ] && strip=
    cmake --install "$build" --component "$component" --prefix "$stage/$component" $strip >/dev/null
    name=lumarix-eglfence-$version-$abi
    [ "$component" = runtime ] || name=$name-$component
    tar -C "$stage/$component" --sort=name --owner=0 --group=0 --numeric-owner \
        --mtime="@$SOURCE_DATE_EPOCH" --mode=u=rwX,go=rX --format=gnu -cf - . |
        gzip -9n >"$out/$name.tar.gz"
    echo "$out/$name.tar.gz"
done
