#!/usr/bin/env bash
# Checks the built library against the ELF contract it ships under.
# usage: check-elf.sh READELF ABI SONAME LIBRARY OBJECT
#   ABI is a row of cmake/abis.txt; SONAME the library's file name, from the
#   build; OBJECT is the library's own object file.
set -u
[ $# -eq 5 ] || { echo "usage: check-elf.sh READELF ABI SONAME LIBRARY OBJECT"; exit 2; }
readelf=$1 abi=$2 soname=$3 lib=$4 obj=$5
# shellcheck source=testing/shell/checks.sh
source "$(dirname "$0")/../../testing/shell/checks.sh"

header=$("$readelf" -hW "$lib") || { echo "cannot read $lib"; exit 1; }
dynamic=$("$readelf" -dW "$lib")
segments=$("$readelf" -lW "$lib")
field() { sed -n "s/^ *$1: *//p" <<<"$header"; }

# Class and machine: the ABI's row of cmake/abis.txt.
table() { "$(dirname "$0")/../../scripts/table.sh" "$(dirname "$0")/../../cmake/abis.txt" "$abi" "$1"; }
class=$(table elf_class) && machine=$(table elf_machine) && triplet=$(table triplet) || exit 1
expect "class" "$(field Class)" "$class"
expect "machine" "$(field Machine)" "$machine"
expect "type (position-independent shared object)" "$(field Type | cut -d' ' -f1)" "DYN"
if [ "$machine" = ARM ]; then
    # The platform's CPU, fixed here rather than read from the table that
    # holds the flags, so that no change of flags can move it: ARMv7-A with a
    # VFPv3-D16 unit and no NEON, hard-float calls. The FPU is read from the
    # library's own object: the linked library's attributes merge in those of
    # the C runtime's start files.
    attribute() { sed -n "s/^ *$1: *//p" <<<"$2"; }
    for file in "$obj" "$lib"; do
        attributes=$("$readelf" -A "$file")
        what=$([ "$file" = "$obj" ] && echo object || echo library)
        expect "$what Tag_CPU_arch" "$(attribute Tag_CPU_arch "$attributes")" "v7"
        expect "$what Tag_CPU_arch_profile" "$(attribute Tag_CPU_arch_profile "$attributes")" "Application"
        expect "$what Tag_ABI_VFP_args (hard float)" "$(attribute Tag_ABI_VFP_args "$attributes")" "VFP registers"
    done
    attributes=$("$readelf" -A "$obj")
    expect "object Tag_FP_arch" "$(attribute Tag_FP_arch "$attributes")" "VFPv3-D16"
    expect "object Tag_Advanced_SIMD_arch (no NEON)" "$(attribute Tag_Advanced_SIMD_arch "$attributes")" ""
fi

expect "soname" "$(sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p' <<<"$dynamic")" "$soname"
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
# What src/exports.map exports, and nothing else.
exports=$("$(dirname "$0")/../../scripts/exports.sh" | sort | tr '\n' ' ')
expect "exported symbols (src/exports.map)" "$symbols" "$exports"
imports=$("$readelf" --dyn-syms -W "$lib" | awk '$1 ~ /^[0-9]+:$/ && $7 == "UND" && $8 != "" { print $8 }' | sed 's/@.*//')
heap=$(grep -xE 'malloc|calloc|realloc|free|posix_memalign|aligned_alloc|_Zn[wa][jm].*|_Zd[la]Pv.*|__cxa_.*alloc.*' <<<"$imports" | tr '\n' ' ')
expect "no heap allocation imported" "$heap" ""

# The oldest glibc the library loads on is the oldest that its ABI's libc
# defines (testing/shell/glibc.sh): the library needs no symbol version newer
# than that.
# shellcheck source=testing/shell/glibc.sh
source "$(dirname "$0")/../../testing/shell/glibc.sh"
libc=/usr/lib/$triplet/libc.so.6
glibc=$(oldest_glibc "$readelf" "$libc")
versions=$("$readelf" -VW "$lib" | sed -n '/Version needs/,$p' | grep -oE 'Name: GLIBC_[0-9.]+' |
    sed 's/Name: GLIBC_//' | sort -uV)
newest=$(tail -n 1 <<<"$versions")
if [ -z "$glibc" ]; then
    fail "cannot read the oldest GLIBC version that $libc defines"
elif [ -z "$newest" ]; then
    fail "no GLIBC symbol version needed: cannot read the version needs"
elif [ "$(printf '%s\n%s\n' "$glibc" "$newest" | sort -V | tail -n 1)" = "$glibc" ]; then
    pass "needs GLIBC_$newest at most (the oldest of $libc: GLIBC_$glibc)"
else
    fail "needs GLIBC_$newest, newer than GLIBC_$glibc, the oldest of $libc: $(grep -oE '[^ ]+@GLIBC_[0-9.]+' <<<"$("$readelf" --dyn-syms -W "$lib")" | sort -u | tr '\n' ' ')"
fi

# No code runs at load or unload: no constructor or destructor, and no
# DT_INIT or DT_FINI. The library links without the C runtime's start
# files, so not even their frame_dummy is there.
lib_sections=$("$readelf" -SW "$lib")
grep -qE '\.(init_array|fini_array|preinit_array|ctors|dtors|init|fini) ' <<<"$lib_sections" &&
    fail "the library has a constructor, destructor or init section" || pass "no constructor, destructor or init section"
grep -qE '\((INIT|FINI|INIT_ARRAY|FINI_ARRAY|PREINIT_ARRAY)\)' <<<"$dynamic" &&
    fail "the library has DT_INIT, DT_FINI or their arrays" || pass "no DT_INIT, DT_FINI or their arrays"
sections=$("$readelf" -SW "$obj")
grep -qE '\.(init_array|ctors|preinit_array)' <<<"$sections" && fail "object has a static initialiser" || pass "object has no static initialiser"

# The trace points: four stapsdt notes of provider lumarix_eglfence, each
# with its number of arguments, and no semaphore.
notes=$("$readelf" -nW "$lib" | awk '
    /Provider:/ { provider = $0; sub(/.*Provider: */, "", provider) }
    /Name:/ { name = $0; sub(/.*Name: */, "", name) }
    /Semaphore:/ { semaphore = $NF }
    /Arguments:/ { sub(/^ *Arguments: */, ""); print provider ":" name "/" NF "/" (semaphore ~ /^0x0+$/ ? "none" : semaphore) }' |
    sort | tr '\n' ' ')
expect "trace points (provider:name/arguments/semaphore)" "$notes" \
    "lumarix_eglfence:create_failed/0/none lumarix_eglfence:probed/1/none lumarix_eglfence:wait_begin/1/none lumarix_eglfence:wait_end/2/none "

# Sections: the ones a linked library of this kind has, those the ABI's
# toolchain adds (its row's sections), the trace points' .note.stapsdt and
# .stapsdt.base, and, until stripped, the debug information. Anything else
# is new and must be looked at.
allowed=".note.gnu.property .note.gnu.build-id .gnu.hash .dynsym .dynstr .gnu.version .gnu.version_r
    .rela.dyn .rela.plt .rel.dyn .rel.plt .plt .plt.got .plt.sec .text .rodata .eh_frame_hdr .eh_frame
    .dynamic .got .got.plt .data .bss .comment .shstrtab .note.stapsdt .stapsdt.base .symtab .strtab
    $(table sections)"
unknown=$(sed -n 's/^ *\[ *[0-9]*\] \([^ ]*\) .*/\1/p' <<<"$lib_sections" | grep -v -e '^\.debug_' -e '^NULL$' -e '^$' |
    grep -vxF -f <(tr -s ' \n' '\n' <<<"$allowed") | tr '\n' ' ')
expect "sections (none but the allowed)" "$unknown" ""

# Hardening. No executable segment maps the ELF header (separate-code).
header_segment=$(awk '$1 == "LOAD" && $2 ~ /^0x0+$/ { flags = $7; for (i = 8; i < NF; i++) flags = flags $i; print flags }' <<<"$segments")
[ -n "$header_segment" ] && [[ $header_segment != *E* ]] &&
    pass "the ELF header's segment is not executable ($header_segment)" ||
    fail "the ELF header is in an executable segment ($header_segment)"
# Control-flow protection, from the ABI's row: the property note, and a
# landing pad at the start of every function an indirect branch can reach,
# which is every exported one (through the PLT, or JNI's pointer). Local
# functions that are only called directly need none, and GCC gives them none
# on x86_64.
note=$(table feature_note) pads=$(table entry_pad)
if [ -n "$note" ]; then
    grep -qF "$note" <<<"$("$readelf" -nW "$lib")" && pass "note: $note" || fail "no note '$note'"
fi
objdump=${readelf%readelf}objdump
exported_functions() {  # address, size and name of each function the library exports
    "$readelf" --dyn-syms -W "$lib" |
        awk '$1 ~ /^[0-9]+:$/ && $4 == "FUNC" && $7 != "UND" { sub(/@.*/, "", $8); print $2, $3, $8 }'
}
if [ -n "$pads" ]; then
    command -v "$objdump" >/dev/null || { fail "no $objdump to read the function entries"; objdump=; }
    pattern="^($(sed 's/, */|/g' <<<"$pads"))\$"
    while read -r address name; do
        [ -n "$objdump" ] || break
        first=$("$objdump" -d --no-show-raw-insn --start-address=$((16#$address)) \
            --stop-address=$((16#$address + 16)) "$lib" |
            awk '/^ *[0-9a-f]+:\t/ { sub(/^ *[0-9a-f]+:\t/, ""); gsub(/\t/, " "); sub(/ +$/, ""); print; exit }')
        grep -qE "$pattern" <<<"$first" && pass "$name begins with $first" ||
            fail "$name begins with [$first], not a landing pad ($pads)"
    done < <(exported_functions | awk '{ print $1, $3 }')
fi

# The first call's memory order, from the built code (the ABI's row): the
# cached path's load of the probed flag is an acquire in each export, and
# the store that publishes it a release. A relaxed one leaves out a barrier
# that a weakly ordered CPU needs, while every test under the emulator still
# passes, since qemu runs them with the host's stronger order.
acquire=$(table acquire) release=$(table release)
mnemonics() {  # objdump's arguments -> the mnemonics in order, on one line
    "$objdump" -d --no-show-raw-insn "$@" | awk -F'\t' '/^ *[0-9a-f]+:\t/ { split($2, m, " "); printf "%s ", m[1] }'
}
if [ -z "$acquire" ] && [ -z "$release" ]; then
    pass "no barrier instruction to look for: the ABI's plain loads and stores are acquires and releases"
elif ! command -v "$objdump" >/dev/null; then
    fail "no $objdump to read the memory order"
else
    while read -r address size name; do
        start=$((16#$address & ~1))  # a Thumb function's symbol has bit 0 set
        code=$(mnemonics --start-address=$start --stop-address=$((start + size)) "$lib")
        grep -qE "(^| )($acquire) " <<<"$code" &&
            pass "$name loads the probed flag with acquire order ($acquire)" ||
            fail "$name has no acquire load of the probed flag ($acquire): $code"
    done < <(exported_functions)
    # The first call's own function publishes the flag, and its other first
    # callers wait for it there.
    first=$("$objdump" -t "$obj" | awk '$NF ~ /probeOnceAndAnswer/ { print $NF; exit }')
    code=$([ -n "$first" ] && mnemonics --disassemble="$first" "$obj")
    grep -qE "(^| )($release) " <<<"$code" &&
        pass "$first publishes the probed flag with release order ($release)" ||
        fail "no release store publishes the probed flag in ${first:-probeOnceAndAnswer} ($release): $code"
    grep -qE "(^| )($acquire) " <<<"$code" &&
        pass "$first waits for the flag with acquire loads ($acquire)" ||
        fail "the other first callers wait in ${first:-probeOnceAndAnswer} with no acquire load ($acquire): $code"
fi

checks_finish "the ELF contract of $lib"
