#!/usr/bin/env bash
# The tree's own lint, as the lint test runs it: shellcheck (warnings and
# worse) on every shell script, and clang-format's layout (.clang-format) on
# every C and C++ file. Lists what it checked, and fails on any finding.
# usage: lint.sh [SOURCE_DIR]
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"
for tool in shellcheck clang-format; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (apt-get install $tool)"; exit 1; }
done
files() {  # PATTERN...: the tree's files of those names, from git where it can
    if git rev-parse --git-dir >/dev/null 2>&1; then
        git ls-files -- "$@"
    else
        local names=()
        for pattern in "$@"; do names+=(-o -name "$pattern"); done
        find . -path ./build -prune -o -path ./out -prune -o -type f \( -false "${names[@]}" \) -print | sed 's|^\./||'
    fi
}
mapfile -t scripts < <(files '*.sh' '.ci/*')
mapfile -t sources < <(files '*.c' '*.cpp' '*.h')
status=0
echo "shellcheck -S warning: ${#scripts[@]} scripts"
shellcheck -S warning -x "${scripts[@]}" || { echo "FAIL: shellcheck"; status=1; }
echo "clang-format --dry-run --Werror: ${#sources[@]} C and C++ files"
clang-format --dry-run --Werror "${sources[@]}" || { echo "FAIL: clang-format"; status=1; }
exit $status
