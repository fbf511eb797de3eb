#!/usr/bin/env bash
# The library's trace points, seen by real tracers on the host.
# usage: trace-probes.sh gdb RUN FAKE [DOC APP...]
#                                          gdb stops at each probe and reads its arguments:
#                                          RUN (trace_run) on Mesa, FAKE (trace_fake) over the fake
#                                          EGL; and DOC's gdb command file, as written, on APP (a JVM)
#        trace-probes.sh perf RUN LIBRARY  perf probe and perf record count the probes of a run,
#                                          or the test is skipped, saying why perf cannot run here
set -uo pipefail
# shellcheck source=testing/shell/checks.sh
source "$(dirname "$0")/../../testing/shell/checks.sh"
expect_count() {  # DESCRIPTION PATTERN WANTED TEXT
    local got
    got=$(grep -cE "$2" <<<"$4")
    [ "$got" = "$3" ] && pass "$1: $got" || fail "$1: $got, want $3"
}

# gdb, stopping at every probe of provider lumarix_eglfence and printing its
# arguments, on PROGRAM ARGS...
under_gdb() {
    local script
    script=$(mktemp)
    cat >"$script" <<'EOF'
set breakpoint pending on
set confirm off
set debuginfod enabled off
break -probe-stap lumarix_eglfence:probed
commands
silent
printf "probe probed %d\n", $_probe_arg0
continue
end
break -probe-stap lumarix_eglfence:create_failed
commands
silent
printf "probe create_failed\n"
continue
end
break -probe-stap lumarix_eglfence:wait_begin
commands
silent
printf "probe wait_begin %#lx\n", $_probe_arg0
continue
end
break -probe-stap lumarix_eglfence:wait_end
commands
silent
printf "probe wait_end %#lx %#x\n", $_probe_arg0, $_probe_arg1
continue
end
run
EOF
    gdb -nx -batch -x "$script" --args "$@" 2>&1
    rm -f "$script"
}

case ${1:-} in
gdb)
    [ $# -eq 3 ] || [ $# -ge 5 ] || { echo "usage: trace-probes.sh gdb RUN FAKE [DOC APP...]" >&2; exit 2; }
    command -v gdb >/dev/null || { echo "FAIL: gdb is missing (apt-get install gdb)"; exit 1; }
    calls=3
    out=$(under_gdb "$2" "$calls")
    grep -E '^probe|trace_run' <<<"$out"
    expect_count "on Mesa, probed with 1" '^probe probed 1$' 1 "$out"
    expect_count "on Mesa, wait_begin" '^probe wait_begin 0x[0-9a-f]+$' "$calls" "$out"
    expect_count "on Mesa, wait_end with EGL_CONDITION_SATISFIED_KHR (0x30f6)" '^probe wait_end 0x[0-9a-f]+ 0x30f6$' "$calls" "$out"
    # Each wait_end names the sync its wait_begin named.
    pairs=$(awk '$2 == "wait_begin" { begin = $3 } $2 == "wait_end" { print (begin == $3 ? "same" : "other") }' <<<"$out" | sort | uniq -c | tr -s ' ')
    [ "$pairs" = " $calls same" ] && pass "each wait_end has its wait_begin's sync" || fail "syncs of begin and end: $pairs"

    out=$(under_gdb "$3" wait-fails)
    grep -E '^probe' <<<"$out"
    expect_count "a failed wait: wait_end with 0" '^probe wait_end 0x[0-9a-f]+ 0$' 1 "$out"
    # probed's argument is the answer, not a constant.
    out=$(under_gdb "$3" unsupported)
    grep -E '^probe' <<<"$out"
    expect_count "an EGL without the extension: probed with 0" '^probe probed 0$' 1 "$out"
    expect_count "an EGL without the extension: no wait_begin or wait_end" '^probe wait_' 0 "$out"
    out=$(under_gdb "$3" create-fails)
    grep -E '^probe' <<<"$out"
    expect_count "a failed create: create_failed" '^probe create_failed$' 1 "$out"
    expect_count "a failed create: no wait_begin or wait_end" '^probe wait_' 0 "$out"
    if [ $# -ge 5 ]; then
        # The document's command file and command, as written, on a JVM,
        # which takes SIGSEGV on purpose: one wait_end for each fence.
        doc=$4
        shift 4
        # shellcheck source=testing/shell/markdown.sh
        source "$(dirname "$0")/../../testing/shell/markdown.sh"
        # The command file names no library: LIB stays as it is.
        block=$(md_block "$doc" sh "^cat >waits.gdb" | md_fill LIB "$@")
        [ -n "$block" ] || fail "no gdb block (cat >waits.gdb) in $doc"
        work=$(mktemp -d)
        out=$(cd "$work" && bash -c "$block" 2>&1 | tr -d '\0')
        rm -rf "$work"
        fences=$(sed -n 's/^Fences waited on: *//p' <<<"$out")
        waits=$(grep -cE '^sync 0x[0-9a-f]+ status 0x30f6$' <<<"$out")
        [ -n "$fences" ] && [ "$fences" -gt 0 ] && [ "$waits" = "$fences" ] &&
            pass "on the JVM, ${doc##*/}'s gdb command file: $waits wait_end of $fences fences" ||
            fail "on the JVM, ${doc##*/}'s gdb command file: $waits wait_end lines, the app waited on ${fences:-no} fences: $(grep -E 'SIGSEGV|rror' <<<"$out" | head -n 3 | tr '\n' ' ')"
    fi
    ;;
perf)
    [ $# -eq 3 ] || { echo "usage: trace-probes.sh perf RUN LIBRARY" >&2; exit 2; }
    run=$2 library=$3
    command -v perf >/dev/null || { echo "FAIL: perf is missing (apt-get install linux-perf)"; exit 1; }
    # shellcheck source=testing/shell/uprobes.sh
    source "$(dirname "$0")/../../testing/shell/uprobes.sh"
    perf_lock
    work=$(mktemp -d)
    # A build-id cache of the run's own: perf refuses a probe of a library
    # whose build-id its cache holds under another path, which a second tree,
    # a clone or an unpacked archive of this reproducible build always is.
    perf() { command perf --buildid-dir "$work/buildid" "$@"; }
    trap 'perf probe -q -d "sdt_lumarix_eglfence:*" >/dev/null 2>&1; rm -rf "$work"' EXIT
    # A uprobe per probe: needs the kernel's uprobes and tracefs, and root.
    # Events a killed run left go first: perf names them after the probe.
    perf probe -q -d "sdt_lumarix_eglfence:*" >/dev/null 2>&1
    library=$(uprobe_path "$library" "$work") || { echo "$library"; exit 0; }
    for probe in probed wait_begin wait_end; do
        if ! why=$(perf probe -x "$library" "sdt_lumarix_eglfence:$probe" 2>&1); then
            echo "SKIPPED: perf cannot place a uprobe here (kernel or privileges): $why"
            exit 0
        fi
    done
    calls=5
    if ! why=$(perf record -q -o "$work/perf.data" -e 'sdt_lumarix_eglfence:*' -- "$run" "$calls" 2>&1); then
        echo "SKIPPED: perf cannot record here (kernel or privileges): $why"
        exit 0
    fi
    events=$(perf script -i "$work/perf.data" 2>/dev/null)
    expect_count "perf: probed" 'sdt_lumarix_eglfence:probed' 1 "$events"
    expect_count "perf: wait_begin" 'sdt_lumarix_eglfence:wait_begin' "$calls" "$events"
    expect_count "perf: wait_end" 'sdt_lumarix_eglfence:wait_end' "$calls" "$events"
    ;;
*)
    echo "usage: trace-probes.sh gdb RUN FAKE | perf RUN LIBRARY" >&2
    exit 2
    ;;
esac
checks_finish "trace probes"
