#!/usr/bin/env bash
# Two builds of the same sources, from two checkouts at paths of different
# lengths and under different umasks (022, 077), must give the same bytes:
# the libraries, the check tool and the release archives.
# The checkouts hold the files git tracks, as they are in the work tree, and
# nothing else: no build tree of any name, and no file of the user's.
# usage: reproducible.sh SOURCE_DIR ABI LIBRARY_FILE WORK_DIR
#   LIBRARY_FILE is the library's file name, from the build.
set -euo pipefail
[ $# -eq 4 ] || { echo "usage: reproducible.sh SOURCE_DIR ABI LIBRARY_FILE WORK_DIR" >&2; exit 2; }
source_dir=$1 abi=$2 library=build/$2/src/$3 work=$4
# shellcheck source=testing/shell/checks.sh
source "$(dirname "$0")/../../testing/shell/checks.sh"
git -C "$source_dir" rev-parse --git-dir >/dev/null 2>&1 ||
    { echo "FAIL: $source_dir is not a git checkout: its tracked files are what is copied"; exit 1; }
tracked() {  # the tracked files that the work tree still holds, NUL-separated
    git -C "$source_dir" ls-files -z --cached | while IFS= read -r -d '' file; do
        if [ -e "$source_dir/$file" ]; then printf '%s\0' "$file"; fi
    done
}
rm -rf "$work"
for copy in a "bb/checkout-at-a-longer-path"; do
    tree=$work/$copy mask=022
    [ "$copy" = a ] || mask=077
    mkdir -p "$tree"
    (umask "$mask" && tracked | tar -C "$source_dir" --null -T - -cf - | tar -C "$tree" --no-same-permissions -xf -)
    (umask "$mask" && cd "$tree" && LUMARIX_ABI=$abi cmake --preset abi -DBUILD_TESTING=OFF >/dev/null &&
        cmake --build "build/$abi" --target eglfence velmar_log lumarix-eglfence-check >/dev/null &&
        SOURCE_DATE_EPOCH=1700000000 scripts/dist.sh "build/$abi" "$tree/dist" >/dev/null) ||
        { echo "FAIL: cannot build in $tree"; exit 1; }
done
# dist warns of uncommitted changes, SOURCE_DATE_EPOCH or not: the copy made
# a commit of its own, then a tracked file changed.
(cd "$work/a" && git init -q && git add -A && git -c user.name=test -c user.email=test@invalid commit -qm copy &&
    echo >>README.md && SOURCE_DATE_EPOCH=1700000000 scripts/dist.sh "build/$abi" "$work/a/dist-dirty" >/dev/null 2>"$work/a/dist-dirty.log") ||
    fail "cannot make a commit of the copy and run dist on it"
grep -q "dist: warning: tracked files have uncommitted changes" "$work/a/dist-dirty.log" &&
    pass "dist warns of uncommitted changes, though SOURCE_DATE_EPOCH is set" ||
    fail "dist, with SOURCE_DATE_EPOCH set, does not warn of uncommitted changes: $(cat "$work/a/dist-dirty.log")"
a=$work/a b="$work/bb/checkout-at-a-longer-path"
tool=build/$abi/check/lumarix-eglfence-check
for file in "$library" "$tool" "build/$abi/liblog/liblog.so" $(cd "$a" && ls dist/*.tar.gz); do
    if cmp -s "$a/$file" "$b/$file"; then
        pass "$file is the same: $(sha256sum <"$a/$file" | cut -c1-16)"
    else
        fail "$file differs between the two checkouts"
    fi
done
for tree in "$a" "$b"; do
    if grep -qaF "$tree" "$tree/$library"; then fail "the library names its checkout $tree"; fi
    if grep -qaF "$tree" "$tree/$tool"; then fail "the check tool names its checkout $tree"; fi
done
checks_finish reproducible
