#!/usr/bin/env bash
# Checks the built library against the ELF contract it ships under.
# usage: check-elf.sh READELF ABI LIBRARY OBJECT
#   ABI is a row of cmake/abis.txt; OBJECT is the library's own object file.
set -u
[ $# -eq 4 ] || { echo "usage: check-elf.sh READELF ABI LIBRARY OBJECT"; exit 2; }
readelf=$1 abi=$2 lib=$3 obj=$4
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok:   $*"; }
expect() {  # expect DESCRIPTION ACTUAL WANTED
    if [ "$2" = "$3" ]; then pass "$1"; else fail "$1: got [$2], want [$3]"; fi
}

header=$("$readelf" -hW "$lib") || { echo "cannot read $lib"; exit 1; }
dynamic=$("$readelf" -dW "$lib")
segments=$("$readelf" -lW "$lib")
field() { sed -n "s/^ *$1: *//p" <<<"$header"; }

# Class, machine and the oldest glibc the library must load on: the ABI's row
# of cmake/abis.txt.
table() { "$(dirname "$0")/../scripts/table.sh" "$(dirname "$0")/../cmake/abis.txt" "$abi" "$1"; }
table 1 >/dev/null || { echo "unknown ABI $abi (not in cmake/abis.txt)"; exit 1; }
class=$(table 8) machine=$(table 9) glibc=$(table 10)
expect "class" "$(field Class)" "$class"
expect "machine" "$(field Machine)" "$machine"
expect "type (position-independent shared object)" "$(field Type | cut -d' ' -f1)" "DYN"
if [ "$abi" = armv7a ]; then
    attributes=$("$readelf" -A "$lib")
    expect "Tag_CPU_arch" "$(sed -n 's/^ *Tag_CPU_arch: *//p' <<<"$attributes")" "v7"
    expect "Tag_CPU_arch_profile" "$(sed -n 's/^ *Tag_CPU_arch_profile: *//p' <<<"$attributes")" "Application"
    expect "Tag_ABI_VFP_args (hard float)" "$(sed -n 's/^ *Tag_ABI_VFP_args: *//p' <<<"$attributes")" "VFP registers"
fi

expect "soname" "$(sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p' <<<"$dynamic")" "libjni_lumarix_eglfence.so"
needed=$(sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' <<<"$dynamic" | sort | tr '\n' ' ')
expect "NEEDED" "$needed" "libEGL.so.1 libc.so.6 liblog.so "
grep -qE '\((RPATH|RUNPATH)\)' <<<"$dynamic" && fail "has RPATH or RUNPATH" || pass "no RPATH or RUNPATH"
grep -qE '\(TEXTREL\)|TEXTREL' <<<"$dynamic" && fail "has TEXTREL" || pass "no TEXTREL"
grep -qE '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW' <<<"$dynamic" && pass "BIND_NOW" || fail "not BIND_NOW"
grep -qE '^ *GNU_RELRO ' <<<"$segments" && pass "RELRO segment" || fail "no RELRO segment"
stack=$(awk '$1 == "GNU_STACK" { print $(NF-1) }' <<<"$segments")
expect "stack flags (non-executable)" "$stack" "RW"

# Defined dynamic symbols: columns Num Value Size Type Bind Vis Ndx Name.
symbols=$("$readelf" --dyn-syms -W "$lib" | awk '$1 ~ /^[0-9]+:$/ && $7 != "UND" && $4 != "SECTION" && $8 != "" { print $8 }' | sed 's/@.*//' | sort | tr '\n' ' ')
expect "exported symbols" "$symbols" "Java_com_velmar_lumarix_photoeditor_FilterStack_nativeEglSetFenceAndWait _Z26IsEglKHRFenceSyncSupportedv "
imports=$("$readelf" --dyn-syms -W "$lib" | awk '$1 ~ /^[0-9]+:$/ && $7 == "UND" && $8 != "" { print $8 }' | sed 's/@.*//')
heap=$(grep -xE 'malloc|calloc|realloc|free|posix_memalign|aligned_alloc|_Zn[wa][jm].*|_Zd[la]Pv.*|__cxa_.*alloc.*' <<<"$imports" | tr '\n' ' ')
expect "no heap allocation imported" "$heap" ""

versions=$("$readelf" -VW "$lib" | grep -oE 'Name: GLIBC_[0-9.]+' | sed 's/Name: GLIBC_//' | sort -uV)
newest=$(tail -n 1 <<<"$versions")
if [ -z "$newest" ]; then
    fail "no GLIBC symbol version needed: cannot read the version needs"
elif [ "$(printf '%s\n%s\n' "$glibc" "$newest" | sort -V | tail -n 1)" = "$glibc" ]; then
    pass "needs GLIBC_$newest at most (baseline GLIBC_$glibc)"
else
    fail "needs GLIBC_$newest, newer than the baseline GLIBC_$glibc: $(grep -oE '[^ ]+@GLIBC_[0-9.]+' <<<"$("$readelf" --dyn-syms -W "$lib")" | sort -u | tr '\n' ' ')"
fi

# The C runtime's own frame_dummy is the one constructor a library has; any
# other one, from the object or from a static helper linked in, runs code at load.
pointer=$([ "$class" = ELF32 ] && echo 4 || echo 8)
init_size=$("$readelf" -SW "$lib" | awk '$2 == ".init_array" { print $6 }' | sed 's/^0*//')
expect "one .init_array entry, the C runtime's (bytes)" "$((16#${init_size:-0}))" "$pointer"

sections=$("$readelf" -SW "$obj")
grep -qE '\.(init_array|ctors|preinit_array)' <<<"$sections" && fail "object has a static initialiser" || pass "object has no static initialiser"

echo "$failures failure(s) in the ELF contract of $lib"
[ "$failures" -eq 0 ]
