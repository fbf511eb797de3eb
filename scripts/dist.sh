#!/usr/bin/env bash
# Writes the release archives of built ABIs into OUT_DIR, for each ABI:
#   PREFIX-VERSION-ABI.tar.gz        the stripped library, the one file an app ships
#   PREFIX-VERSION-ABI-dev.tar.gz    header, CMake package, pkg-config file, host log stand-in
#   PREFIX-VERSION-ABI-debug.tar.gz  the split debug file, under lib/debug/.build-id
# PREFIX, VERSION and ABI are the build tree's (LUMARIX_ARCHIVE_PREFIX,
# CMAKE_PROJECT_VERSION and LUMARIX_ABI in its cache).
# The bytes depend only on the commit: sorted names, owner 0, fixed modes, and
# every time set to SOURCE_DATE_EPOCH (the commit's time unless given).
# A sanitized build is refused: its library needs the sanitizer's runtime.
# usage: dist.sh BUILD_DIR... OUT_DIR
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: dist.sh BUILD_DIR... OUT_DIR" >&2; exit 2; }
builds=("${@:1:$#-1}") out=${!#}
for tool in cmake tar gzip; do
    command -v "$tool" >/dev/null || { echo "dist: $tool is missing (apt-get install $tool)" >&2; exit 1; }
done
cached() { sed -n "s/^$2:[A-Z]*=//p" "$1/CMakeCache.txt"; }  # BUILD_DIR VARIABLE
for build in "${builds[@]}"; do
    [ -f "$build/CMakeCache.txt" ] || { echo "dist: $build is not a configured build tree" >&2; exit 1; }
    [ -n "$(cached "$build" CMAKE_PROJECT_VERSION)" ] && [ -n "$(cached "$build" LUMARIX_ABI)" ] &&
        [ -n "$(cached "$build" LUMARIX_ARCHIVE_PREFIX)" ] ||
        { echo "dist: no version, ABI or archive prefix in $build/CMakeCache.txt" >&2; exit 1; }
    sanitizer=$(cached "$build" LUMARIX_SANITIZER)
    [ -z "$sanitizer" ] ||
        { echo "dist: $build is a sanitized build (-fsanitize=$sanitizer), which is not for release" >&2; exit 1; }
done

# One word when the archives are not a commit's bytes: uncommitted changes
# to tracked files (untracked files are not built), or no git checkout.
# SOURCE_DATE_EPOCH sets the dates alone; it does not quiet this. Unset, it
# is the commit's time.
source=$(cached "${builds[0]}" CMAKE_HOME_DIRECTORY)
if commit_time=$(git -C "$source" log -1 --format=%ct 2>/dev/null); then
    if [ -n "$(git -C "$source" status --porcelain --untracked-files=no 2>/dev/null)" ]; then
        echo "dist: warning: tracked files have uncommitted changes, so these archives are not from a clean commit" >&2
    fi
else
    commit_time=$(date +%s)
    echo "dist: warning: not a git checkout, so these archives are not from a clean commit" >&2
fi
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$commit_time}

# The staging folder is in OUT_DIR, not TMPDIR: a run killed before its
# trap leaves it where the next run removes it.
mkdir -p "$out"
stage=$out/.stage
rm -rf "$stage"
mkdir "$stage"
trap 'rm -rf "$stage"' EXIT
for build in "${builds[@]}"; do
    name=$(cached "$build" LUMARIX_ARCHIVE_PREFIX)-$(cached "$build" CMAKE_PROJECT_VERSION)-$(cached "$build" LUMARIX_ABI)
    for component in runtime dev debug; do
        strip=--strip
        [ "$component" = debug ] && strip=
        rm -rf "${stage:?}/$component"
        cmake --install "$build" --component "$component" --prefix "$stage/$component" $strip >/dev/null
        archive=$name
        [ "$component" = runtime ] || archive=$name-$component
        tar -C "$stage/$component" --sort=name --owner=0 --group=0 --numeric-owner \
            --mtime="@$SOURCE_DATE_EPOCH" --mode=u=rwX,go=rX --format=gnu -cf - . |
            gzip -9n >"$out/.$archive.tar.gz.partial"
        # Under its name only when whole: a run stopped half-way leaves no
        # archive that looks finished.
        mv "$out/.$archive.tar.gz.partial" "$out/$archive.tar.gz"
        echo "$out/$archive.tar.gz"
    done
done
