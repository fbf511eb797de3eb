#!/usr/bin/env bash
# The ELF contract (check-elf.sh) shown libraries that each break it one
# way: it must fail each, by its exit status and by FAIL lines, which must
# be those of the checks that the decoy breaks, every one of them: so the
# contract names what is wrong, and no check of it can be loosened unseen.
# usage: check-elf-decoys.sh READELF ABI SONAME {NAME LIBRARY OBJECT CHECKS}...
#   CHECKS: the checks' failures, as extended regexes joined by |: each must
#   match a FAIL line of the decoy, and each FAIL line one of them.
set -u
[ $# -ge 7 ] && [ $((($# - 3) % 4)) -eq 0 ] ||
    { echo "usage: check-elf-decoys.sh READELF ABI SONAME {NAME LIBRARY OBJECT CHECKS}..."; exit 2; }
readelf=$1 abi=$2 soname=$3
shift 3
# shellcheck source=testing/shell/checks.sh
source "$(dirname "$0")/../../testing/shell/checks.sh"
while [ $# -gt 0 ]; do
    name=$1 lib=$2 obj=$3 checks=$4
    shift 4
    output=$(bash "$(dirname "$0")/check-elf.sh" "$readelf" "$abi" "$soname" "$lib" "$obj" 2>&1)
    status=$?
    # The decoy's own lines are quoted, so that they are not this test's.
    failed=$(sed -n 's/^FAIL: /  - /p' <<<"$output")
    others=$(grep -vE "^  - .*($checks)" <<<"$failed")
    missing=
    IFS='|' read -ra wanted <<<"$checks"
    for check in "${wanted[@]}"; do
        grep -qE "^  - .*$check" <<<"$failed" || missing+=" /$check/"
    done
    if [ "$status" -eq 0 ]; then
        fail "the $name decoy: the ELF contract exits 0, though it says:"$'\n'"${failed:-  (nothing)}"
    elif [ -z "$failed" ]; then
        fail "the $name decoy: the ELF contract exits $status with no failure named"
    elif [ -n "$missing" ]; then
        fail "the $name decoy: the ELF contract does not fail$missing; it says:"$'\n'"$failed"
    elif [ -n "$others" ]; then
        fail "the $name decoy: the ELF contract fails checks other than /$checks/:"$'\n'"$others"
    else
        pass "the $name decoy fails the ELF contract, by name:"$'\n'"$failed"
    fi
done
checks_finish "the ELF contract's decoys"
