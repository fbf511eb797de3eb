#!/usr/bin/env bash
# The lint (scripts/lint.sh) shown a tree it must fail: a script with a
# warning of shellcheck's (a cd that may fail, SC2164) and a C++ file out of
# the tree's layout. It must name both, and exit non-zero.
# usage: lint-decoy.sh SOURCE_DIR
set -u
# shellcheck source=testing/shell/checks.sh
source "$(dirname "$0")/../../testing/shell/checks.sh"
source_dir=$1
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
cp "$source_dir/.clang-format" "$tree/"
printf '#!/usr/bin/env bash\ncd "$1"\nls\n' >"$tree/decoy.sh"
printf 'int  decoy( ) {return 1;}\n' >"$tree/decoy.cpp"
output=$(bash "$source_dir/scripts/lint.sh" "$tree" 2>&1)
status=$?
[ "$status" -ne 0 ] && pass "the lint fails the decoy tree (status $status)" || fail "the lint passes a tree with a shellcheck warning and a misformatted file"
for finding in "SC2164" "^FAIL: shellcheck" "decoy.cpp" "^FAIL: clang-format"; do
    grep -qE -- "$finding" <<<"$output" && pass "the lint names /$finding/" ||
        fail "the lint does not name /$finding/: $(tail -n 5 <<<"$output" | tr '\n' ' ')"
done
checks_finish "the lint's decoy"
