#!/usr/bin/env bash
# The commands and figures of the documents, against the build they document.
# usage: docs-test.sh tables SOURCE_DIR [TABLES_DIR]
#          each row of cmake/'s tables (or TABLES_DIR's) is in the docs'
#          lists of it: ABIs, drivers, platforms, labels, faults, hosts;
#          and CONTRIBUTING.md's map (CONTRIBUTING names another copy) has
#          a row for each folder of the tree and the suites' folders, no more
#        docs-test.sh figures SOURCE_DIR READELF
#          the figures the code or a table defines: docs/shipping.md's glibc
#          floors (each ABI's libc), docs/check.md's exit of each result (the
#          check tool's decoys, which run it) and README.md's exit 0
#          (docs/check.md's covered), and its size of a Debian root (scripts/debian-root.sh's);
#          the proof's rounds, bounds and work said only in docs/check.md's
#          figures block, which the others name; the tool's round limit, the
#          watchdogs' limit, the emulator's time-outs and the image check's
#          limits, each read from the code that defines it;
#          CHECK_DOC, DRIVERS_DOC, TESTING_DOC, README and SHIPPING name other copies
#        docs-test.sh points SOURCE_DIR LIB READELF
#          docs/tracing.md's table of trace points names the library's, with
#          their arguments
#        docs-test.sh commands SOURCE_DIR
#          every command of README.md's sh blocks exists, and each make
#          command parses and plans (make -n), as each make command of the
#          docs' sentences does; README names another copy
#        docs-test.sh tracing SOURCE_DIR LIB APP...
#          docs/tracing.md's perf and bpftrace blocks, run as written, with
#          LIB the library and `java ... your app ...` the command APP...
#          (its gdb block runs in trace_gdb)
#        docs-test.sh symbolicate SOURCE_DIR LIB ADDR2LINE READELF CC
#          docs/shipping.md's recipe names the function it says on the
#          library built here, and its figures are those of a build by the
#          release's compiler, which it names
# A runner of our own: the blocks are Markdown a reader copies, with
# placeholders (LIB, the app) that a transcript tool such as cram cannot fill,
# and what they print (addresses, times) differs from run to run.
set -uo pipefail
# shellcheck source=testing/shell/checks.sh
source "$(dirname "$0")/../../testing/shell/checks.sh"
# shellcheck source=testing/shell/markdown.sh
source "$(dirname "$0")/../../testing/shell/markdown.sh"
mode=${1:-} source_dir=${2:-}
[ -d "$source_dir" ] || { echo "usage: docs-test.sh tables|commands|tracing|symbolicate SOURCE_DIR ..." >&2; exit 2; }

case $mode in
tables)
    # Each row of the tables that a document lists, in that list: a row
    # added to a table and not to the docs fails here.
    tables=${3:-$source_dir/cmake}
    q='`'
    names() { "$source_dir/scripts/table.sh" "$tables/$1"; }
    listed() {  # DOC WHAT PATTERN: PATTERN (an extended regex) is in DOC
        grep -qE -- "$3" "$source_dir/$1" && pass "$1 lists $2" || fail "$1 does not list $2 (no line matching $3)"
    }
    for abi in $(names abis.txt); do
        compiler=$("$source_dir/scripts/table.sh" "$tables/abis.txt" "$abi" compiler)
        listed README.md "the ABI $abi in its table, built with its compiler" \
            "^\| $q$abi$q.*\| $q${compiler:+$compiler-}gcc$q \|"
        listed docs/shipping.md "the ABI $abi's glibc floor" "glibc at least .* on $abi\b"
        listed docs/testing.md "the ABI $abi's artifacts" "^\| ${q}out/$abi/lib/"
    done
    for driver in $(names drivers.txt); do
        listed docs/drivers.md "the driver $driver in what an app gets" "^\| $driver( on [a-z0-9_]+)? \|"
    done
    for platform in $(names platforms.txt); do
        listed docs/testing.md "the platform $platform in its table" "^\| $q$platform$q \|"
    done
    for label in $(names labels.txt); do
        listed docs/testing.md "the label $label in its table" "^\| $q$label$q \|"
    done
    for fault in $("$source_dir/scripts/table.sh" "$tables/driver-faults.txt" - fault | sort -u); do
        listed docs/drivers.md "the fault $fault in its table" "^\| $q$fault$q \|"
    done
    # Each known row's evidence, under its id.
    for id in $(names driver-faults.txt); do
        listed docs/drivers.md "the evidence of the row $id, under its id" "^### $id\$"
    done
    # CONTRIBUTING.md's map: a row for each folder of the tree, and in the
    # tests' row each suite's folder; and no row for a folder that is gone.
    map=${CONTRIBUTING:-$source_dir/CONTRIBUTING.md}
    folders=$(git -C "$source_dir" ls-files | awk -F/ 'NF > 1 { print $1 }' | sort -u)
    [ -n "$folders" ] || fail "no folder of the tree read (git ls-files in $source_dir)"
    for folder in $folders; do
        grep -qE "^\| $q$folder/$q \|" "$map" && pass "CONTRIBUTING.md's map has the folder $folder/" ||
            fail "CONTRIBUTING.md's map has no row for the folder $folder/"
    done
    for folder in $(awk -F'|' '/^\| `[^`]+\/` \|/ { gsub(/[ `\/]/, "", $2); print $2 }' "$map"); do
        grep -qxF "$folder" <<<"$folders" && pass "CONTRIBUTING.md's folder $folder/ is in the tree" ||
            fail "CONTRIBUTING.md's map has a row for $folder/, which the tree has not"
    done
    suites=$(git -C "$source_dir" ls-files tests | awk -F/ 'NF > 2 { print $2 }' | sort -u)
    tests_row=$(grep -E "^\| ${q}tests/$q \|" "$map")
    for suite in $suites; do
        grep -qF "$q$suite/$q" <<<"$tests_row" && pass "CONTRIBUTING.md's tests/ row names $suite/" ||
            fail "CONTRIBUTING.md's tests/ row does not name the folder tests/$suite/"
    done
    releases=()
    for host in $(names hosts.txt); do
        version=$("$source_dir/scripts/table.sh" "$tables/hosts.txt" "$host" version)
        listed README.md "the host $host (Debian $version)" "Debian $version\b"
        # The Java section's table of native access: a row for each OpenJDK.
        for jdk in $("$source_dir/scripts/table.sh" "$tables/hosts.txt" "$host" jdks); do
            listed README.md "the OpenJDK $jdk of $host in its native access table" "^\| $jdk \(Debian $version\b"
        done
        releases+=("Debian $version")
    done
    # Where the docs say which releases set-up works on, they name the rows
    # of cmake/hosts.txt, all and only those: "On Debian 12 or Debian 13, as root".
    wanted="On ${releases[0]}"
    for ((i = 1; i < ${#releases[@]}; i++)); do
        wanted+="$([ "$i" -eq $((${#releases[@]} - 1)) ] && echo " or" || echo ",") ${releases[i]}"
    done
    for doc in README.md docs/testing.md; do
        expect "$doc names the releases of cmake/hosts.txt where it says how to set up" \
            "$(grep -oE '^On Debian [0-9]+((, | or )Debian [0-9]+)*, as root' "$source_dir/$doc")" "$wanted, as root"
    done
    ;;
figures)
    [ $# -eq 3 ] || { echo "usage: docs-test.sh figures SOURCE_DIR READELF" >&2; exit 2; }
    readelf=$3 check_doc=${CHECK_DOC:-$source_dir/docs/check.md} readme=${README:-$source_dir/README.md}
    shipping=${SHIPPING:-$source_dir/docs/shipping.md}
    # shellcheck source=testing/shell/glibc.sh
    source "$(dirname "$0")/../../testing/shell/glibc.sh"
    floors=$(grep -oE 'glibc at least .*' "$shipping")
    for abi in $("$source_dir/scripts/table.sh" "$source_dir/cmake/abis.txt"); do
        triplet=$("$source_dir/scripts/table.sh" "$source_dir/cmake/abis.txt" "$abi" triplet)
        libc=/usr/lib/$triplet/libc.so.6
        [ -f "$libc" ] || { fail "no $libc to read $abi's glibc floor from"; continue; }
        expect "docs/shipping.md's glibc floor on $abi (the oldest version $libc defines)" \
            "$(grep -oE "[0-9.]+[0-9] on $abi\b" <<<"$floors" | cut -d' ' -f1)" "$(oldest_glibc "$readelf" "$libc")"
    done
    # What a Debian root takes on disk: README.md says what debian-root.sh
    # says when the disk is full.
    size() { tr '\n' ' ' <"$1" | grep -oE 'takes about [0-9.]+ GB[^.]*, and [0-9.]+ GB more' | head -n 1 | grep -oE '[0-9.]+ GB' | tr '\n' ' '; }
    [ -n "$(size "$source_dir/scripts/debian-root.sh")" ] || fail "scripts/debian-root.sh says no size of a root"
    expect "README.md's size of a Debian root (scripts/debian-root.sh's)" "$(size "$readme")" "$(size "$source_dir/scripts/debian-root.sh")"
    # docs/check.md's verdicts: result -> exit, a row each.
    documented=$(md_verdicts "$check_doc")
    [ -n "$documented" ] || fail "no verdict table in $check_doc"
    # The tool's own: each decoy of tests/check/lying-drivers.txt runs it and
    # holds its exit to the result its line names.
    decoys=$source_dir/tests/check/lying-drivers.txt
    while read -r decoy; do
        line=$("$source_dir/scripts/table.sh" "$decoys" "$decoy" line)
        result=$(sed -n 's/^\^result: \([a-z-]*\).*/\1/p' <<<"$line")
        exit=$("$source_dir/scripts/table.sh" "$decoys" "$decoy" exit)
        if [ -z "$result" ]; then
            grep -qE "^\| $exit \|" "$check_doc" && pass "${check_doc##*/} has the exit $exit (decoy $decoy)" ||
                fail "${check_doc##*/} has no row of the exit $exit, which the check tool gives (decoy $decoy)"
            continue
        fi
        expect "${check_doc##*/}'s exit of $result (the check tool's, decoy $decoy)" \
            "$(awk -v r="$result" '$1 == r { print $2 }' <<<"$documented")" \
            "$exit"
    done < <("$source_dir/scripts/table.sh" "$decoys")
    # The figures that the code defines, where the docs give them: each
    # occurrence of a phrase says the code's figure, and one at least is there.
    figure() {  # DOC WHAT WANT REGEX: REGEX (an extended regex whose one group is the figure)
        local found
        found=$(tr '\n' ' ' <"$1" | tr -s ' ' | grep -oE -- "$4" | sed -E "s/^$4\$/\\1/")
        if [ -z "$found" ]; then
            fail "${1#"$source_dir"/} gives no figure for $2 (no text matching /$4/)"
        elif grep -vqxF -- "$3" <<<"$found"; then
            fail "${1#"$source_dir"/} gives $(grep -vxF -- "$3" <<<"$found" | head -n 1) for $2, where its source has $3"
        else
            pass "${1#"$source_dir"/} gives $3 for $2, as its source has it ($(wc -l <<<"$found") time(s))"
        fi
    }
    code() {  # FILE SED_PATTERN: the figure the code defines
        sed -n "s/$2/\\1/p" "$source_dir/$1" | head -n 1
    }
    rate=$(code proof/wait_proof.h '^constexpr int kRateRounds = \([0-9]*\);')
    quick=$(code proof/wait_proof.h '^constexpr int kQuickRounds = \([0-9]*\);')
    wait_limit=$(code cmake/testing.cmake '^set(LUMARIX_WAIT_LIMIT \([0-9]*\))')
    slowdown=$(code cmake/testing.cmake '^set(LUMARIX_EMULATED_SLOWDOWN \([0-9]*\))')
    image=demo/java/com/velmar/lumarix/photoeditor/demo/ImageCheck.java
    mean=$(code $image '.*double MAX_MEAN_DIFF = \([0-9.]*\);')
    largest=$(code $image '.*int MAX_DIFF = \([0-9]*\);')
    # The bound at 95 % that N rounds with none early put on the rate, as
    # proof::upperBoundOfNone computes it; its confidence read from there too.
    confidence=$(code proof/wait_proof.cpp '.*upperBoundOfNone(int n) { return 1 - std::pow(\([0-9.]*\), 1.0 \/ n); }')
    bound() { awk -v n="$1" -v p="$confidence" 'BEGIN { printf "%.1f", 100 * (1 - exp(log(p) / n)) }'; }
    numbers=(zero one two three four five six seven eight nine ten)
    for value in rate quick wait_limit slowdown mean largest confidence; do
        [ -n "${!value}" ] || fail "the code's figure '$value' cannot be read: its definition moved"
    done
    drivers=${DRIVERS_DOC:-$source_dir/docs/drivers.md} testing=${TESTING_DOC:-$source_dir/docs/testing.md}
    # The proof's rounds, bounds and work are figures of docs/check.md's
    # rendered block alone: the prose of the others names the block, and
    # says none of them (a figure there would go stale when the code moves).
    # The rows' evidence says what was measured, with the rounds it had.
    for doc in "$drivers" "$testing" "$readme"; do
        said=$(awk '/^## The rows on record$/ { skip = 1; next } /^## / { skip = 0 } !skip' "$doc" |
            tr '\n' ' ' | tr -s ' ' | grep -oE -- "(runs?|of|quick proof of) ($rate|$quick) rounds|below ($(bound "$rate")|$(bound "$quick")) %|[0-9]+ ms or more" | head -n 1)
        [ -z "$said" ] && pass "${doc#"$source_dir"/} says none of the proof's figures" ||
            fail "${doc#"$source_dir"/} says a figure of docs/check.md's figures block ('$said'): name the block"
    done
    for doc in "$drivers" "$testing"; do
        grep -qF '(check.md#the-proofs-figures)' "$doc" &&
            pass "${doc#"$source_dir"/} names the proof's figures block" ||
            fail "${doc#"$source_dir"/} does not name the proof's figures block (check.md#the-proofs-figures)"
    done
    grep -A4 -x "### The proof's figures" "$check_doc" | grep -qx '<!-- rendered: figures -->' &&
        pass "docs/check.md's heading The proof's figures holds the figures block" ||
        fail "docs/check.md's heading The proof's figures does not hold the figures block"
    figure "$testing" "the watchdogs' limit of a wait (LUMARIX_WAIT_LIMIT)" "$wait_limit" 'return fails within ([0-9]+) s'
    figure "$testing" "the emulator's time-outs (LUMARIX_EMULATED_SLOWDOWN)" "${numbers[slowdown]:-$slowdown}" '([a-z]+) times longer under an emulator'
    figure "$testing" "the image check's mean difference" "$mean" 'channels is at most ([0-9.]+) and'
    figure "$testing" "the image check's largest difference" "$largest" 'none differs by more than ([0-9]+) \(of 255\)'
    # docs/check.md's pictures: each the tool's (--plot), with the result
    # its sentence gives.
    pictures=$(grep -oE '\]\(plots/[a-z0-9.-]+\.svg\)' "$check_doc" | sed 's/^](//; s/)$//')
    [ -n "$pictures" ] || fail "docs/check.md shows no picture of a run (plots/*.svg)"
    for picture in $pictures; do
        result=$(grep -oE '<svg [^>]*data-result="[a-z-]+"' "$source_dir/docs/$picture" 2>/dev/null | sed 's/.*data-result="//; s/"$//')
        case $picture in
        *llvmpipe*) want=covered ;;
        *zink-22.3*) want=returns-early ;;
        *) want=$result ;;
        esac
        [ -n "$result" ] && [ "$result" = "$want" ] && pass "docs/$picture is a picture of the tool's, its result $result" ||
            fail "docs/$picture: no picture of the tool's with the result $want (its result: ${result:-none})"
    done
    # README's word on the check tool's exits: 0 where the app may rely on
    # the wait, which is docs/check.md's exit of covered.
    tr '\n' ' ' <"$readme" | tr -s ' ' | grep -qF 'exits 0 only where the app may rely on the wait' ||
        fail "README.md does not say that the check tool exits 0 only where the app may rely on the wait"
    expect "docs/check.md's exit of covered, which README.md says is 0" \
        "$(awk '$1 == "covered" { print $2 }' <<<"$documented")" 0
    ;;
points)
    # docs/tracing.md's table of trace points against the library's own
    # notes: the same names, each with as many arguments as the table names
    # (in backquotes; "none" for none).
    [ $# -eq 4 ] || { echo "usage: docs-test.sh points SOURCE_DIR LIB READELF" >&2; exit 2; }
    lib=$3 readelf=$4 doc=${DOC:-$source_dir/docs/tracing.md}
    built=$("$readelf" -n "$lib" | awk '/Name:/ { name = $2 } /Arguments:/ { print name, NF - 1 }' | sort)
    documented=$(awk -F'|' '/^\| `[a-z_]+` \|/ {
            name = $2; gsub(/[ `]/, "", name); args = $4; count = gsub(/`[a-z_]+`/, "", args); print name, count
        }' "$doc" | sort)
    [ -n "$built" ] || fail "no trace point in $lib (readelf -n)"
    expect "docs/tracing.md's trace points and their argument counts are the library's" \
        "$(tr '\n' ';' <<<"$documented")" "$(tr '\n' ';' <<<"$built")"
    ;;
commands)
    readme=${README:-$source_dir/README.md}
    # A plan changes nothing: it needs not the checkout's run lock, which a
    # ctest run by hand does not hold and two tests of it would contend for.
    LUMARIX_RUN_LOCK=$(cd "$source_dir" && pwd -P)
    export LUMARIX_RUN_LOCK
    count=0
    while IFS= read -r line; do
        line=${line%%#*}
        read -r -a words <<<"$line"
        [ ${#words[@]} -gt 0 ] || continue
        count=$((count + 1))
        if [ "${words[0]}" = make ]; then
            out=$(make -n -C "$source_dir" "${words[@]:1}" 2>&1) &&
                pass "README: '$line' plans" || fail "README: '$line': $(tail -n 2 <<<"$out" | tr '\n' ' ')"
        else
            command -v "${words[0]}" >/dev/null && pass "README: ${words[0]} exists" ||
                fail "README: '$line': no command ${words[0]}"
        fi
    done < <(md_blocks "$readme" sh)
    [ "$count" -gt 0 ] || fail "README.md has no command in an sh block"
    # And each make command the docs give in a sentence (`make demo
    # ABI=x86_64`), but those with a placeholder (PATH, ABI=ABI, HOST=) and
    # make's own -n.
    inline=0
    while IFS=: read -r doc line; do
        read -r -a words <<<"${line//\`/}"
        inline=$((inline + 1))
        out=$(make -n -C "$source_dir" "${words[@]:1}" 2>&1) &&
            pass "${doc#"$source_dir"/}: '${words[*]}' plans" ||
            fail "${doc#"$source_dir"/}: '${words[*]}': $(tail -n 2 <<<"$out" | tr '\n' ' ')"
    done < <(grep -oE '`make [^`]*`' "$readme" "$source_dir"/docs/*.md "$source_dir/CONTRIBUTING.md" |
        grep -vE '=[A-Z]|[A-Z]{3,}/|=`$|`make -n`' | sort -u)
    [ "$inline" -gt 0 ] || fail "no make command read from the docs' sentences"
    ;;
tracing)
    [ $# -ge 4 ] || { echo "usage: docs-test.sh tracing SOURCE_DIR LIB APP..." >&2; exit 2; }
    lib=$3
    shift 3
    doc=${DOC:-$source_dir/docs/tracing.md}
    work=$(mktemp -d)
    trap 'perf --buildid-dir "$work/perf-cache" probe -q -d "sdt_lumarix_eglfence:*" >/dev/null 2>&1; rm -rf "$work"' EXIT
    # shellcheck source=testing/shell/uprobes.sh
    source "$(dirname "$0")/../../testing/shell/uprobes.sh"
    # LIB as docs/tracing.md says to give it where the path has a space.
    lib=$(uprobe_path "$lib" "$work") || { echo "$lib"; checks_finish "the docs ($mode)"; exit; }
    # The gdb block runs in trace_gdb (tests/trace/trace-probes.sh).
    perf_block=$(md_block "$doc" sh "perf.* probe -x LIB" | md_fill "$lib" "$@")
    [ -n "$perf_block" ] || fail "no perf block (perf ... probe -x LIB) in $doc"
    if ! command -v perf >/dev/null; then
        fail "perf is missing (apt-get install linux-perf)"
    else
        perf_lock
        # Whether the kernel lets perf place a uprobe at all, by a probe of
        # the library's that is known to be there: only its refusal is a skip.
        # A docs block that fails where this succeeds is wrong.
        refused=
        if ! why=$(perf --buildid-dir "$work/perf-cache" probe -q -x "$lib" "sdt_lumarix_eglfence:probed" 2>&1); then
            refused=$(grep -m1 -E 'rror|denied|permitted|Failed' <<<"$why")
        fi
        perf --buildid-dir "$work/perf-cache" probe -q -d "sdt_lumarix_eglfence:*" >/dev/null 2>&1
        out=
        [ -n "$refused" ] || out=$(cd "$work" && bash -c "$perf_block" 2>&1 | tr -d '\0')
        if [ -n "$refused" ]; then
            echo "SKIPPED: the kernel refuses perf a uprobe here: $refused"
        else
            # perf script's lines: "COMM PID [CPU] TIME: sdt_lumarix_eglfence:wait_end: ...",
            # for the fences the app, recorded, says it waited on.
            events=$(grep -cE ' sdt_lumarix_eglfence:wait_end: ' <<<"$out")
            fences=$(sed -n 's/^Fences waited on: *//p' <<<"$out")
            [ -n "$fences" ] && [ "$fences" -gt 0 ] && [ "$events" = "$fences" ] &&
                pass "perf, as docs/tracing.md says, on the demo's JVM: $events wait_end events of $fences fences" ||
                fail "perf, as docs/tracing.md says: $events lines name wait_end, for ${fences:-no} fences: $(tail -n 3 <<<"$out" | tr '\n' ' ')"
        fi
    fi

    # bpftrace attaches by path and prints its histogram when stopped: started
    # before the app, stopped after it. Skipped, with bpftrace's own words,
    # where the kernel or the privileges refuse it.
    bpf_block=$(md_block "$doc" sh "^bpftrace " | md_fill "$lib" "$@")
    [ -n "$bpf_block" ] || fail "no bpftrace block in $doc"
    if ! command -v bpftrace >/dev/null; then
        fail "bpftrace is missing (apt-get install bpftrace)"
    else
        (cd "$work" && exec bash -c "exec $bpf_block" >"$work/bpftrace.out" 2>&1) &
        tracer=$!
        for _ in $(seq 100); do
            grep -qE '^Attaching|ERROR' "$work/bpftrace.out" 2>/dev/null && break
            sleep 0.1
        done
        sleep 1
        if kill -0 "$tracer" 2>/dev/null; then
            "$@" >/dev/null 2>&1
            # bpftrace ignores a SIGINT that comes before it has set up its
            # handler: sent again every 5 s, for 30 s at most.
            for _ in $(seq 6); do
                kill -INT "$tracer" 2>/dev/null || break
                for _ in $(seq 50); do kill -0 "$tracer" 2>/dev/null && sleep 0.1; done
            done
            if kill -0 "$tracer" 2>/dev/null; then
                kill -KILL "$tracer"
                fail "bpftrace did not end within 30 s of SIGINT: $(tail -n 3 "$work/bpftrace.out" | tr '\n' ' ')"
            fi
        fi
        wait "$tracer"
        out=$(tr -d '\0' <"$work/bpftrace.out")
        if grep -q '^@wait_us\[' <<<"$out"; then
            pass "bpftrace, as docs/tracing.md says, on the demo's JVM: a histogram of wait times"
        else
            echo "SKIPPED: bpftrace cannot attach here: $(grep -m1 'ERROR' <<<"$out")"
        fi
    fi
    ;;
symbolicate)
    [ $# -eq 6 ] || { echo "usage: docs-test.sh symbolicate SOURCE_DIR LIB ADDR2LINE READELF CC" >&2; exit 2; }
    lib=$3 addr2line=$4 readelf=$5 cc=$6
    doc=$source_dir/docs/shipping.md
    address=$(md_blocks "$doc" sh | sed -n 's/.*addr2line .* \(0x[0-9a-f]*\)$/\1/p' | head -n 1)
    named=$(tr '\n' ' ' <"$doc" | grep -oE 'the start of the JNI +entry, `[A-Za-z0-9_]+`' | sed 's/.*`\(.*\)`/\1/')
    [ -n "$address" ] && [ -n "$named" ] || fail "no crash address, or no function named for it, in $doc"
    # The recipe, on the library built here: readelf's figure, its Thumb bit
    # cleared, names the function.
    value=$("$readelf" --dyn-syms -W "$lib" | awk '/nativeEglSetFenceAndWait/ { print $2 }' | sed 's/^0*//')
    [ -n "$value" ] || fail "readelf --dyn-syms finds no nativeEglSetFenceAndWait in $lib"
    here=$(printf '%#x' $((16#${value:-0} & ~1)))
    # As the recipe asks (-f -i): inlined functions first, the one that
    # holds them last.
    got=$("$addr2line" -f -i -e "$lib" "$here" | awk 'NR % 2 == 1 { name = $0 } END { print name }')
    expect "readelf's figure of this build (0x$value), its Thumb bit cleared ($here), symbolicates to" "$got" "$named"
    figure=$(md_blocks "$doc" sh | sed -n 's/.*grep nativeEglSetFenceAndWait *# *\(0x[0-9a-f]*\) on armv7a: \(0x[0-9a-f]*\).*/\1 \2/p')
    [ "${figure#* }" = "$address" ] && pass "the readelf figure is the crash address" ||
        fail "the readelf figure ${figure#* } is not the crash address $address"
    # The docs' figures are those of the release archives, built by the
    # compiler they name; a build by that compiler must show them.
    release_gcc=$(tr '\n' ' ' <"$doc" | grep -oE 'built by [a-z0-9-]*gcc [0-9]+\.[0-9]+' | sed 's/.* //' | head -n 1)
    [ -n "$release_gcc" ] || fail "$doc names no compiler of the release archives (built by ...gcc X.Y)"
    this_gcc=$("$cc" -dumpfullversion | cut -d. -f1-2)
    if [ "$this_gcc" = "$release_gcc" ]; then
        expect "docs/shipping.md's readelf figure and its Thumb bit cleared, on GCC $this_gcc as the release" \
            "$figure" "0x$value $here"
    else
        echo "the docs' figures are those of GCC $release_gcc's build, the release's; this is GCC $this_gcc," \
            "whose figure is 0x$value: the recipe above ran on it"
    fi
    ;;
*)
    echo "usage: docs-test.sh commands|tracing|symbolicate SOURCE_DIR ..." >&2
    exit 2
    ;;
esac
checks_finish "the docs ($mode)"
