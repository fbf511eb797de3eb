#!/usr/bin/env bash
# The check tool under its emulator as a developer runs it, not as the
# suite does: with the cross toolchain's sysroot (qemu -L SYSROOT, which
# docs/shipping.md uses for a consumer), twice in a row with the default
# shader cache of a new HOME; and told another processor's /proc/cpuinfo.
# Each run ends with a result of the tool's table (docs/check.md), and a
# cannot-run says why, never a bare crash.
# usage: check-emulated.sh EMULATOR SYSROOT TOOL WORK_DIR
set -uo pipefail
[ $# -eq 4 ] || { echo "usage: check-emulated.sh EMULATOR SYSROOT TOOL WORK_DIR" >&2; exit 2; }
emulator=$1 sysroot=$2 tool=$3 work=$4
# shellcheck source=testing/shell/checks.sh
source "$(dirname "$0")/../../testing/shell/checks.sh"
rm -rf "$work"
mkdir -p "$work/home" "$work/other-cpu/proc"
# A processor the tool is not built for, as qemu-user 7.2 passes the host's.
printf 'processor\t: 0\nvendor_id\t: AuthenticAMD\nmodel name\t: AMD EPYC\nflags\t\t: fpu sse2\n' \
    >"$work/other-cpu/proc/cpuinfo"
# The cross toolchain's loader before the system's libraries, told an ARM
# processor: the loader and the C library of two installs.
mkdir -p "$work/other-loader/proc" "$work/other-loader/lib"
printf 'processor\t: 0\nmodel name\t: ARMv7 Processor rev 0 (v7l)\nFeatures\t: half thumb fastmult vfp edsp vfpv3 tls\nCPU architecture: 7\n' \
    >"$work/other-loader/proc/cpuinfo"
for loader in "$sysroot"/lib/ld-linux*.so.*; do ln -s "$loader" "$work/other-loader/lib/"; done
why='describes no ARM processor|are of two installs'
ended() {  # WHAT ARGUMENT...: one run, judged
    local what=$1 status=0 out
    shift
    out=$(HOME=$work/home timeout 600 "$emulator" "$@" "$tool" --quick 2>&1) || status=$?
    result=$(grep -m1 '^result: ' <<<"$out")
    if [ -z "$result" ] || [[ $status != [0123] ]]; then
        fail "$what: exit $status and no result of the table: $(tail -n 3 <<<"$out" | tr '\n' ' ')"
    elif [[ $result == "result: cannot-run: "* ]] && ! grep -qE "$why" <<<"$result"; then
        fail "$what: cannot-run, not saying why: $result"
    else
        pass "$what: exit $status, ${result:0:160}"
    fi
}
ended "with the sysroot (-L $sysroot)" -L "$sysroot"
ended "with the sysroot again, after the first (the same shader cache)" -L "$sysroot"
ended "with the cross toolchain's loader and the system's libraries" -L "$work/other-loader"
ended "told another processor's /proc/cpuinfo" -L "$work/other-cpu"
# qemu 8 and later give the program a /proc/cpuinfo of their own, of the CPU
# they model, whatever -L holds: the tool runs there. qemu 7.2 reads -L's.
major=$("$emulator" --version | sed -n 's/.* version \([0-9]*\)\..*/\1/p;q')
if [ "${major:-0}" -ge 8 ]; then
    [[ $result == "result: cannot-run: "* ]] &&
        fail "told another processor's /proc/cpuinfo under qemu $major, which gives its own, it did not run: $result" ||
        pass "under qemu $major, which gives its own /proc/cpuinfo, -L's other processor is never seen: the tool runs"
else
    grep -q 'describes no ARM processor' <<<"$result" &&
        pass "under qemu $major, told another processor's /proc/cpuinfo, it refused at once" ||
        fail "told another processor's /proc/cpuinfo, it did not refuse at once: $result"
fi
[ ! -e "$work/home/.cache/mesa_shader_cache" ] || fail "the runs filled Mesa's shader cache in $work/home/.cache"
checks_finish "the check tool under its emulator, as a developer runs it"
