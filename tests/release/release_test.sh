#!/usr/bin/env bash
# The release as a user gets it: the archives of one ABI, unpacked away from
# the build, then consumed from CMake, pkg-config and add_subdirectory.
# usage: release_test.sh ENV_FILE STEP
#   unpack        make the archives with scripts/dist.sh and unpack them (the
#                 fixture of the steps below)
#   archives      what each archive holds; the stripped library's ELF contract
#   symbolicate   the debug archive turns an address of the stripped library
#                 into function, file and line
#   find_package  a CMake consumer against the unpacked archives, at this
#                 version and at a newer one
#   pkg_config    a consumer compiled with pkg-config's flags alone
#   subdirectory  a CMake consumer that includes the source tree
#   abi           the shipped interface, with the debug archive's types,
#                 against the baseline abi/ABI.abi (abidiff)
#   docs          docs/shipping.md's consumer, its files and commands as
#                 written, on x86_64, and on armv7a with its toolchain file and
#                 qemu-arm command
#   check_tool    docs/check.md's run on a device, as written, here
#   dev_machine   docs/check.md's run on a development machine, as written,
#                 for this ABI
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: release_test.sh ENV_FILE STEP" >&2; exit 2; }
# shellcheck source=/dev/null
source "$1"
step=$2
work=$BUILD_DIR/release-test
prefix=$work/unpacked/prefix debug=$work/unpacked/debug
name=$ARCHIVE
library=$prefix/lib/$LIBRARY_FILE
standin=$prefix/lib/lumarix_eglfence/host-liblog-standin
# shellcheck source=testing/shell/checks.sh
source "$(dirname "$0")/../../testing/shell/checks.sh"
# shellcheck source=testing/shell/markdown.sh
source "$(dirname "$0")/../../testing/shell/markdown.sh"
finish() { checks_finish "release $step"; }
run() {  # LIBRARY_PATH PROGRAM: runs a consumer on the target, its libraries from LIBRARY_PATH
    LD_LIBRARY_PATH=$1 "${EMULATOR[@]}" "$2"
}
debug_file() {  # the debug file of the shipped library, named by its build-id
    local id
    id=$("$READELF" -n "$library" | sed -n 's/.*Build ID: *//p')
    echo "$debug/lib/debug/.build-id/${id:0:2}/${id:2}.debug"
}
toolchain=()
[ -z "$TOOLCHAIN_FILE" ] || toolchain=(--toolchain "$TOOLCHAIN_FILE" -DLUMARIX_ABI="$ABI")
# pkg-config cannot read a .pc file under a path with a quote in it, which
# a checkout's may hold (docs/shipping.md says so): a link to DIR from a
# folder of the run's own has none.
quote_free() {  # DIR
    [[ $1 != *[\'\"]* ]] && { echo "$1"; return; }
    local link
    link=$(mktemp -d)/prefix
    ln -s "$1" "$link"
    echo "$link"
}

case $step in
unpack)
    rm -rf "$work"
    mkdir -p "$prefix" "$debug"
    SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-0} "$SOURCE_DIR/scripts/dist.sh" "$BUILD_DIR" "$work/dist"
    tar -xzf "$work/dist/$name.tar.gz" -C "$prefix"
    tar -xzf "$work/dist/$name-dev.tar.gz" -C "$prefix"
    tar -xzf "$work/dist/$name-debug.tar.gz" -C "$debug"
    ;;
archives)
    # docs/shipping.md shows the version and the archives' names; the build has them.
    shown=$(grep -oE "(The version is |$ARCHIVE_PREFIX-)[0-9]+\.[0-9]+\.[0-9]+" "$SOURCE_DIR/docs/shipping.md" |
        grep -oE '[0-9.]+$' | sort -u | tr '\n' ' ')
    expect "the version docs/shipping.md shows" "$shown" "$VERSION "
    listing() { tar -tzf "$work/dist/$1.tar.gz" | grep -v '/$' | sort | tr '\n' ' '; }
    runtime=$(listing "$name")
    [ "$runtime" = "./bin/lumarix-eglfence-check ./lib/$LIBRARY_FILE " ] &&
        pass "the runtime archive holds the library and the check tool alone" || fail "runtime archive holds: $runtime"
    grep -q 'liblog' <<<"$(listing "$name-debug")" && fail "a log library in the debug archive" ||
        pass "no log library in the debug archive"
    dev=$(listing "$name-dev")
    for file in include/lumarix_eglfence.h lib/cmake/lumarix_eglfence/lumarix_eglfenceConfig.cmake \
                lib/cmake/lumarix_eglfence/lumarix_eglfenceConfigVersion.cmake \
                lib/pkgconfig/lumarix_eglfence.pc lib/lumarix_eglfence/host-liblog-standin/liblog.so; do
        grep -q "\./$file " <<<"$dev" && pass "dev archive has $file" || fail "dev archive lacks $file"
    done
    for archive in "$work"/dist/*.tar.gz; do
        # Owned by no one's account: a builder's user and group would be
        # the unpacking root's, and the bytes would differ by builder.
        expect "the owners of $(basename "$archive")'s files" \
            "$(tar --numeric-owner -tvzf "$archive" | awk '{ print $2 }' | sort -u | tr '\n' ' ')" "0/0 "
        # Its members in the order of their names, each folder's after it,
        # whatever order the builder's file system lists a folder in.
        members=$(tar -tzf "$archive")
        expect "the order of $(basename "$archive")'s members (by name)" "$members" \
            "$(sed 's|/|\x01|g' <<<"$members" | LC_ALL=C sort | sed 's|\x01|/|g')"
        # The path sources are mapped to is taken out first: a checkout at a
        # path it ends with (/src/lumarix-eglfence) would be found in it.
        found=$(tar -xOzf "$archive" | LC_ALL=C sed "s|$SOURCE_ROOT||g" | grep -caF -e "$SOURCE_DIR" -e "$BUILD_DIR" || true)
        [ "$found" = 0 ] && pass "no build path in $(basename "$archive")" ||
            fail "$(basename "$archive") names the build path $found times"
    done
    sections=$("$READELF" -SW "$library")
    grep -qE '\.debug_|\.symtab' <<<"$sections" && fail "the shipped library is not stripped" ||
        pass "the shipped library is stripped"
    [ -f "$(debug_file)" ] && pass "debug file named by the build-id: $(debug_file)" ||
        fail "no debug file for the build-id: $(debug_file)"
    if contract=$(bash "$SOURCE_DIR/tests/elf/check-elf.sh" "$READELF" "$ABI" "$LIBRARY_FILE" "$library" "$OBJECT"); then
        pass "the stripped library keeps the ELF contract"
    else
        fail "the stripped library breaks the ELF contract"
    fi
    sed 's/^/  elf: /' <<<"$contract"
    # The check tool: hardened as the library is, stripped, and needing the
    # library, EGL, GLES2, the C++ runtime and libc alone. Its
    # code is built for control-flow protection too, but the C runtime's
    # start files and the static C++ runtime carry no property note, so the
    # linked program has none, and the kernel enforces none for it.
    tool=$prefix/bin/lumarix-eglfence-check
    dynamic=$("$READELF" -dW "$tool") segments=$("$READELF" -lW "$tool")
    needed=$(sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' <<<"$dynamic" | grep -v '^ld-linux' | LC_ALL=C sort | tr '\n' ' ')
    expect "the check tool's NEEDED" "$needed" \
        "$(printf '%s\n' "$LIBRARY_FILE" libEGL.so.1 libGLESv2.so.2 libstdc++.so.6 libgcc_s.so.1 libc.so.6 libm.so.6 |
            LC_ALL=C sort | tr '\n' ' ')"
    expect "the check tool's type (position-independent)" "$("$READELF" -hW "$tool" | sed -n 's/^ *Type: *\([A-Z]*\).*/\1/p')" DYN
    grep -qE '\((RPATH|RUNPATH)\)' <<<"$dynamic" && fail "the check tool has RPATH or RUNPATH" || pass "the check tool has no RPATH or RUNPATH"
    grep -qE '\(FLAGS_1\).*NOW' <<<"$dynamic" && pass "the check tool is BIND_NOW" || fail "the check tool is not BIND_NOW"
    grep -qE '^ *GNU_RELRO ' <<<"$segments" && pass "the check tool has a RELRO segment" || fail "the check tool has no RELRO segment"
    expect "the check tool's stack flags" "$(awk '$1 == "GNU_STACK" { print $(NF-1) }' <<<"$segments")" RW
    grep -qE '\.debug_|\.symtab' <<<"$("$READELF" -SW "$tool")" && fail "the check tool is not stripped" ||
        pass "the check tool is stripped"
    ;;
check_plot)
    # The runtime archive's tool, unpacked as a device gets it, draws a
    # driver's early rounds as early: through the EGL spy (SPY in SPY_DIR),
    # early every 4th wait, held to its own text by PlotCheck (PLOT_JAVA).
    rm -rf "$work/plot-check"
    mkdir -p "$work/plot-check"
    tar -xzf "$work/dist/$name.tar.gz" -C "$work/plot-check" || fail "cannot unpack $name.tar.gz"
    output=$(cd "$work/plot-check" && LD_LIBRARY_PATH=lib:$standin:$SPY_DIR LD_PRELOAD=$SPY \
        LUMARIX_SPY_EARLY_EVERY=4 bin/lumarix-eglfence-check --rounds 20 --step-limit 10 --plot plot.svg 2>&1) || true
    printf '%s\n' "$output" | sed 's/^/  check: /'
    printf '%s\n' "$output" >"$work/plot-check/output"
    drawn=$("$PLOT_JAVA" "$SOURCE_DIR/tests/check/PlotCheck.java" "$work/plot-check/plot.svg" "$work/plot-check/output" 2>&1) &&
        pass "the archive's tool said it wrote plot.svg, which draws each round as its text counts it" ||
        fail "the picture, or what the tool said of it, is not the run's"
    printf '%s\n' "$drawn"
    grep -qE '^plot: [0-9]+ panels, [1-9][0-9]* rounds drawn early$' <<<"$drawn" &&
        pass "the picture draws the spy's early rounds as early" ||
        fail "the picture does not draw the spy's early rounds as early"
    ;;
check_tool)
    # docs/check.md's run on a device, as written, here: its archive the
    # ABI's, the emulator before the tool where there is one, and this
    # host's stand-in as the platform's liblog, on the loader's path before.
    doc=$SOURCE_DIR/docs/check.md
    block=$(md_block "$doc" sh '^mkdir -p check$')
    documented=$ARCHIVE_PREFIX-$VERSION-armv7a.tar.gz
    grep -qF "$documented" <<<"$block" || fail "docs/check.md's commands do not unpack $documented"
    block=${block//$documented/"$(printf %q "$work/dist/$name.tar.gz")"}
    if [ ${#EMULATOR[@]} -gt 0 ]; then
        # Quoted, so that bash takes no & in it for the match.
        emulator=$(printf '%q ' "${EMULATOR[@]}")
        block=${block//check\/bin\//"${emulator}check/bin/"}
    fi
    rm -rf "$work/docs-check"
    mkdir -p "$work/docs-check"
    output=$(cd "$work/docs-check" && LD_LIBRARY_PATH=$standin bash -euc "$block" 2>&1) || true
    printf '%s\n' "$output" | sed 's/^/  check: /'
    grep -qx "exit 0" <<<"$output" && grep -q "^result: covered: " <<<"$output" &&
        pass "docs/check.md's commands, as written, run the tool from the runtime archive: covered, exit 0" ||
        fail "docs/check.md's commands do not end in exit 0 with the wait covered"
    # The text, as docs/check.md's table of lines reads it: every line the
    # tool printed is a row of the table, and every row a line it printed;
    # the first names the tool's version and ABI, the last the exit and the
    # result's reason; and the entry points line names each entry point the
    # JSON's table names.
    report=$(sed -n '/^lumarix-eglfence-check [^:]*$/,/^lumarix-eglfence-check: exit /p' <<<"$output")
    key() { sed -E "s/^(the wait|glFinish|app's fences) .*/\1 ...:/; t; s/^([^:]*:).*/\1/"; }
    lines=$(sed '1d;$d' <<<"$report" | grep -v '^ ' | key | sort -u)
    # The lines printed only where they apply (a second table) need not be
    # printed, but none other may be.
    unlisted() {  # DOC: the tool's lines that are no row of DOC's tables of lines, and its rows that are no line
        local rows sometimes
        table_rows() { sed -n 's/^| `\([^`]*\)`\(, `\([^`]*\)`\)\? |.*/\1\n\3/p' | sed '/^$/d' | sort -u; }
        rows=$(sed -n '/^## What each line means/,/^Printed only where they apply/p' "$1" | table_rows)
        sometimes=$(sed -n '/^Printed only where they apply/,/^## /p' "$1" | table_rows)
        [ -n "$rows" ] || echo "(no table of lines)"
        comm -3 <(echo "$lines") <(echo "$rows") | grep -vxF -f <(echo "$sometimes") | tr -d '\t' | tr '\n' ' '
    }
    [ -n "$lines" ] || fail "no line of the tool's read"
    expect "the tool's lines against docs/check.md's table of lines, both ways" "$(unlisted "$doc")" ""
    # And a copy of the page without the probe's row, which the check must name.
    sed '/^| `probe:` |/d' "$doc" >"$work/decoy-lines-check.md"
    expect "the tool's lines against a copy of docs/check.md without the row of probe:" \
        "$(unlisted "$work/decoy-lines-check.md")" "probe: "
    expect "the tool's first line" "$(head -n 1 <<<"$report")" "lumarix-eglfence-check $VERSION ($ABI)"
    reason=$(sed -n 's/^result: [a-z-]*: //p' <<<"$report")
    expect "the tool's last line: its exit and the result's reason" "$(tail -n 1 <<<"$report")" \
        "lumarix-eglfence-check: exit 0: $reason"
    entry_points=$(sed -n 's/^| `egl` |.*`entry_points` (\([^)]*\)).*/\1/p' "$doc" | grep -oE 'egl[A-Za-z]+')
    [ -n "$entry_points" ] || fail "docs/check.md's JSON table names no entry point"
    for entry in $entry_points; do
        grep -qE "^EGL_KHR_fence_sync: .*\b$entry (found|missing)" <<<"$report" &&
            pass "the tool's EGL_KHR_fence_sync line says whether it found $entry" ||
            fail "the tool's EGL_KHR_fence_sync line does not say whether it found $entry"
    done
    # Its options, as the shipped tool's --help gives them, are the rows of
    # docs/check.md's table of options, both ways; its usage names each but
    # --help and --version; and a wrong one is exit 64.
    status=0
    usage=$(LD_LIBRARY_PATH=$prefix/lib:$standin "${EMULATOR[@]}" "$prefix/bin/lumarix-eglfence-check" --no-such-option 2>&1) ||
        status=$?
    expect "the check tool's exit for an unknown option" "$status" 64
    help=$(LD_LIBRARY_PATH=$prefix/lib:$standin "${EMULATOR[@]}" "$prefix/bin/lumarix-eglfence-check" --help 2>&1)
    options() { grep -oE -- '--[a-z-]+' | sort -u | tr '\n' ' '; }
    documented=$(sed -n 's/^| `\(--[a-z-]*\)[^`]*` |.*/\1/p' "$doc" | options)
    [ -n "$documented" ] || fail "docs/check.md has no table of options"
    expect "the check tool's options (its --help), against docs/check.md's table" \
        "$(sed -n 's/^  \(--[a-z-]*\).*/\1/p' <<<"$help" | options)" "$documented"
    expect "the check tool's usage, against its --help" "$(grep '^usage:' <<<"$usage" | options)" \
        "$(sed -n 's/^  \(--[a-z-]*\).*/\1/p' <<<"$help" | grep -vxE -- '--(help|version)' | options)"
    # The JSON schema's fields, as docs/check.md lists them: the top-level
    # ones are the table's rows, and every field it prints is named there.
    # And a copy of the page without rate_bound, which the check must name.
    # --quick: too few rounds to rely on, which its exit says (3).
    status=0
    json=$(LD_LIBRARY_PATH=$prefix/lib:$standin "${EMULATOR[@]}" "$prefix/bin/lumarix-eglfence-check" --quick --json 2>&1) ||
        status=$?
    expect "the check tool's exit with --quick --json" "$status" 3
    # It parses (jq), and says what the run did: its exit, and the result
    # that docs/check.md's table gives that exit.
    command -v jq >/dev/null || fail "jq is missing (apt-get install jq)"
    if parsed=$(jq -er '[.result, .exit] | @tsv' <<<"$json" 2>&1); then
        expect "the JSON's exit, against the tool's" "$(cut -f2 <<<"$parsed")" "$status"
        expect "the JSON's result, against docs/check.md's for exit $status" "$(cut -f1 <<<"$parsed")" \
            "$(md_verdicts "$doc" | awk -v e="$status" '$2 == e { print $1 }')"
    else
        fail "the check tool's JSON does not parse: $(head -n 3 <<<"$parsed" | tr '\n' ' ')"
    fi
    unnamed() {  # DOC: the fields of the JSON that DOC does not name
        grep -oE '"[a-zA-Z_]+":' <<<"$json" | tr -d '":' | sort -u | while read -r field; do
            grep -qF "\`$field\`" "$1" || echo "$field"; done | tr '\n' ' '
    }
    top=$(sed -n 's/^  "\([a-z_]*\)":.*/\1/p' <<<"$json" | sort | tr '\n' ' ')
    table=$(sed -n '/^## JSON/,/^## /p' "$doc" | sed -n 's/^| `\([a-z_]*\)` |.*/\1/p' | sort | tr '\n' ' ')
    expect "the JSON's top-level fields, against docs/check.md's table" "$top" "$table"
    expect "JSON fields that docs/check.md does not name" "$(unnamed "$doc")" ""
    sed 's/`rate_bound`/rate_bound/g' "$doc" >"$work/decoy-check.md"
    expect "JSON fields that a copy of docs/check.md without rate_bound does not name" \
        "$(unnamed "$work/decoy-check.md")" "rate_bound "
    ;;
dev_machine)
    # docs/check.md's run on a development machine, as written, for this
    # ABI: its archives these, from a folder that has the checkout's cmake/,
    # on the loader's and the emulator's own (no suite's path or CPU).
    doc=$SOURCE_DIR/docs/check.md
    block=$(md_block "$doc" sh "^mkdir -p check-$ABI\$")
    [ -n "$block" ] || fail "docs/check.md shows no development machine's commands for $ABI"
    for suffix in "" -dev; do
        documented=$ARCHIVE_PREFIX-$VERSION-$ABI$suffix.tar.gz
        grep -qF "$documented" <<<"$block" || fail "docs/check.md's commands for $ABI do not unpack $documented"
        block=${block//$documented/"$(printf %q "$work/dist/$name$suffix.tar.gz")"}
    done
    # On DEV_DRIVER (default: the default driver's environment, none) as the
    # page says to choose one: its environment (DEV_DRIVER_WORDS, the
    # build's check-device/DRIVER.words), and a driver with a server run
    # through scripts/server.sh with DRIVER, from the checkout.
    environment=()
    if [ -n "${DEV_DRIVER_WORDS:-}" ]; then
        while IFS=$'\t' read -r key word; do
            [ "$key" != environment ] || environment+=("$word")
        done <"$DEV_DRIVER_WORDS"
    fi
    if [ -n "${DEV_DRIVER_SERVER:-}" ]; then
        # In bash, not sed: a replacement of sed's would undo the quoting of
        # a checkout's path that holds a quote.
        server=$(printf '%q' "$SOURCE_DIR/scripts/server.sh")
        served=
        while IFS= read -r line; do
            if [[ $line == "    qemu-"* || $line == "    check-$ABI/bin/"* ]]; then
                line="    bash $server with $DEV_DRIVER_SERVER ${line#    }"
            fi
            served+=$line$'\n'
        done <<<"$block"
        block=$served
        grep -qF "server.sh with $DEV_DRIVER_SERVER" <<<"$block" || fail "docs/check.md's commands for $ABI have no tool line to run as a client of $DEV_DRIVER_SERVER"
    fi
    driver=${DEV_DRIVER:-the default driver}
    # A folder each: the drivers' runs go side by side.
    run_dir=$work/dev-machine${DEV_DRIVER:+-$DEV_DRIVER}
    rm -rf "$run_dir"
    mkdir -p "$run_dir/home"
    ln -s "$SOURCE_DIR/cmake" "$run_dir/cmake"
    # Not -e: the tool exits 3, and the block says its exit after it.
    output=$(cd "$run_dir" && env -u LD_LIBRARY_PATH -u GALLIUM_DRIVER -u MESA_SHADER_CACHE_DIR HOME="$run_dir/home" \
        "${environment[@]}" bash -uc "$block" 2>&1) || true
    printf '%s\n' "$output" | sed 's/^/  dev: /'
    # Its exit: 3 (--quick, nothing early), or what the driver's rows expect
    # (DEV_DRIVER_EXITS).
    exits=${DEV_DRIVER_EXITS:-3}
    status=$(sed -n 's/^exit \([0-9]*\)$/\1/p' <<<"$output")
    [ -n "$status" ] && [[ " $exits " == *" $status "* ]] &&
        grep -qE "^result: (too-few-rounds|returns-early|covered): " <<<"$output" &&
        pass "docs/check.md's commands for a development machine, as written, run $ABI's tool on $driver: exit $status (one of $exits)" ||
        fail "docs/check.md's commands for a development machine do not end in an exit of $exits on $ABI, $driver (exit ${status:-none})"
    [ -z "${DEV_DRIVER_RENDERER:-}" ] || grep -qE "^GL: renderer \"$DEV_DRIVER_RENDERER" <<<"$output" &&
        pass "the run's renderer is $driver's" || fail "the run's renderer is not $driver's (/$DEV_DRIVER_RENDERER/)"
    # And it left Mesa's shader cache alone: a new HOME has none after it.
    cache=$(ls -d "$run_dir/home/.cache"/mesa_shader_cache* 2>/dev/null || true)
    [ -z "$cache" ] && pass "the tool left Mesa's shader cache alone" || fail "the tool filled Mesa's shader cache: $cache"
    ;;
symbolicate)
    entry=$("$SOURCE_DIR/scripts/exports.sh" | grep '^Java_')
    address=$("$READELF" --dyn-syms -W "$library" | awk -v name="$entry" '$8 == name { print $2 }')
    # Thumb code: the symbol's low bit is the mode, not part of the address.
    address=$(printf '%#x' $((16#$address & ~1)))
    where=$("$ADDR2LINE" -f -i -e "$(debug_file)" "$address")
    echo "$address in the stripped library: $(tr '\n' ' ' <<<"$where")"
    grep -qx "$entry" <<<"$where" && pass "names the function" || fail "does not name $entry"
    grep -qE "^$SOURCE_ROOT/src/lumarix_eglfence\.cpp:[0-9]+" <<<"$where" &&
        pass "gives the source file and line" || fail "no source line"
    ;;
find_package)
    consumer=$work/find_package
    rm -rf "$consumer"
    cmake -S "$SOURCE_DIR/tests/release/consumer" -B "$consumer" "${toolchain[@]}" \
        -DCMAKE_PREFIX_PATH="$prefix" -DLUMARIX_EGLFENCE_VERSION="$VERSION" >"$consumer.log" 2>&1 &&
        cmake --build "$consumer" >>"$consumer.log" 2>&1 &&
        pass "configures and links against the unpacked archives" || { cat "$consumer.log"; fail "does not build"; }
    run "$prefix/lib:$standin" "$consumer/consumer" && pass "runs" || fail "the consumer failed"
    newer=$((${VERSION%%.*} + 1)).0
    if cmake -S "$SOURCE_DIR/tests/release/consumer" -B "$consumer-newer" "${toolchain[@]}" \
        -DCMAKE_PREFIX_PATH="$prefix" -DLUMARIX_EGLFENCE_VERSION="$newer" >"$consumer-newer.log" 2>&1; then
        fail "asking for version $newer was accepted"
    else
        grep -q "compatible with requested version \"$newer\"" "$consumer-newer.log" &&
            pass "asking for version $newer is refused" || { cat "$consumer-newer.log"; fail "refused, but not for the version"; }
    fi
    ;;
pkg_config)
    flags=$(PKG_CONFIG_LIBDIR=/usr/lib/$MULTIARCH/pkgconfig:/usr/share/pkgconfig \
        PKG_CONFIG_PATH=$(quote_free "$prefix")/lib/pkgconfig pkg-config --cflags --libs lumarix_eglfence egl)
    echo "pkg-config: $flags"
    # pkg-config escapes a space in a path with a backslash, as read reads
    # it, and leaves a $ as it is: never eval.
    read -a flags <<<"$flags"
    # shellcheck disable=SC2086
    $CC $C_FLAGS -o "$work/pkg_config_consumer" "$SOURCE_DIR/tests/release/consumer/consumer.c" "${flags[@]}" &&
        pass "compiles and links with pkg-config's flags" || fail "does not build"
    run "$prefix/lib:$standin" "$work/pkg_config_consumer" && pass "runs" || fail "the consumer failed"
    ;;
subdirectory)
    consumer=$work/subdirectory
    rm -rf "$consumer"
    cmake -S "$SOURCE_DIR/tests/release/consumer" -B "$consumer" "${toolchain[@]}" \
        -DLUMARIX_EGLFENCE_SOURCE="$SOURCE_DIR" >"$consumer.log" 2>&1 &&
        cmake --build "$consumer" >>"$consumer.log" 2>&1 &&
        pass "builds with the source tree as a subdirectory" || { cat "$consumer.log"; fail "does not build"; }
    run "$consumer/lumarix_eglfence/src:$consumer/lumarix_eglfence/liblog" "$consumer/consumer" &&
        pass "runs" || fail "the consumer failed"
    tests=$(cd "$consumer" && ctest -N | sed -n 's/^Total Tests: //p')
    [ "$tests" = 0 ] && pass "registers no test of the library's" || fail "registers $tests tests"
    for target in fake_egl_tests photo_demo_gpu fake_egl_bench; do
        [ -z "$(find "$consumer" -name "$target" -o -name "lib$target.so")" ] || fail "builds $target"
    done
    cmake --install "$consumer" --prefix "$consumer/installed" >/dev/null
    installed=$(cd "$consumer/installed" && find . -type f | sort | tr '\n' ' ')
    [ "$installed" = "./bin/consumer ./lib/$LIBRARY_FILE " ] &&
        pass "installs the library and no stand-in" || fail "installs: $installed"
    ;;
docs)
    doc=$SOURCE_DIR/docs/shipping.md
    consumer=$work/docs-consumer
    rm -rf "$consumer"
    mkdir -p "$consumer"
    md_block "$doc" c '^/\* helper\.c' >"$consumer/helper.c"
    md_block "$doc" cmake '^cmake_minimum_required' >"$consumer/CMakeLists.txt"
    md_block "$doc" cmake '^# armv7a\.cmake' >"$consumer/armv7a.cmake"
    case $ABI in
    x86_64) commands=$(md_block "$doc" sh '^cmake -S \. -B build -D')
        pkg_config=$(md_block "$doc" sh '^export PKG_CONFIG_PATH=') ;;
    armv7a) commands=$(md_block "$doc" sh '^cmake -S \. -B build-armv7a')
        pkg_config=$(md_block "$doc" sh '^export PKG_CONFIG_LIBDIR=') ;;
    *) fail "docs/shipping.md has no consumer commands for $ABI"; finish ;;
    esac
    for file in helper.c CMakeLists.txt armv7a.cmake; do
        [ -s "$consumer/$file" ] || fail "no $file block in docs/shipping.md"
    done
    [ -n "$commands" ] && [ -n "$pkg_config" ] || fail "no CMake or pkg-config commands for $ABI in docs/shipping.md"
    out=$(cd "$consumer" && PREFIX=$prefix bash -euc "$commands" 2>&1) || true
    grep -qx 'IsEglKHRFenceSyncSupported() = 0' <<<"$out" &&
        pass "docs/shipping.md's consumer builds and runs on $ABI as written, PREFIX='$prefix'" ||
        fail "docs/shipping.md's consumer on $ABI: $(tail -n 5 <<<"$out" | tr '\n' ' ')"
    # The pkg-config commands write a.out.
    out=$(cd "$consumer" && rm -f a.out && PREFIX=$(quote_free "$prefix") bash -euc "$pkg_config" 2>&1 &&
        run "$prefix/lib:$standin" ./a.out 2>&1) || true
    grep -qx 'IsEglKHRFenceSyncSupported() = 0' <<<"$out" &&
        pass "docs/shipping.md's pkg-config commands build the consumer on $ABI as written" ||
        fail "docs/shipping.md's pkg-config commands on $ABI: $(tail -n 5 <<<"$out" | tr '\n' ' ')"
    # The symbolication recipe (armv7a's), as written, on the shipped library
    # and its debug archive: readelf's line finds the entry, and the
    # addr2line block, at that address (the docs' is the release
    # compiler's), names it last.
    if [ "$ABI" = armv7a ]; then
        find_entry=$(md_block "$doc" sh '^readelf --dyn-syms')
        symbolicate=$(md_block "$doc" sh '^id=\$\(readelf -n')
        [ -n "$find_entry" ] && [ -n "$symbolicate" ] || fail "no symbolication blocks in docs/shipping.md"
        out=$(cd "$prefix/lib" && bash -euc "$find_entry" 2>&1) || true
        value=$(awk '/nativeEglSetFenceAndWait/ { print $2 }' <<<"$out" | sed 's/^0*//')
        if [ -n "$value" ]; then
            here=$(printf '%#x' $((16#$value & ~1)))
            documented=$(grep -oE '0x[0-9a-f]+$' <<<"$(head -n 2 <<<"$symbolicate")")
            out=$(cd "$prefix/lib" && DEBUG=$debug bash -euc "${symbolicate//$documented/$here}" 2>&1) || true
            named=$(awk 'NR % 2 == 1 { name = $0 } END { print name }' <<<"$out")
            [ "$named" = Java_com_velmar_lumarix_photoeditor_FilterStack_nativeEglSetFenceAndWait ] &&
                pass "docs/shipping.md's symbolication recipe, as written, names the entry at $here" ||
                fail "docs/shipping.md's symbolication recipe at $here gave: $(tr '\n' ' ' <<<"$out")"
        else
            fail "docs/shipping.md's readelf line finds no entry: $(tr '\n' ' ' <<<"$out")"
        fi
    fi
    ;;
abi)
    command -v abidiff >/dev/null || { fail "abidiff is missing (apt-get install abigail-tools)"; finish; }
    baseline=$SOURCE_DIR/abi/$ABI.abi
    # abidiff's status is a bit set; 0 alone means no change but the
    # suppressed ones (abi/suppressions.abignore).
    status=0
    report=$(abidiff --suppressions "$SOURCE_DIR/abi/suppressions.abignore" \
        --debug-info-dir2 "$debug/lib/debug" "$baseline" "$library" 2>&1) || status=$?
    if [ "$status" -eq 0 ]; then
        pass "the interface is the baseline's (abi/$ABI.abi)"
    else
        echo "$report"
        fail "the interface differs from abi/$ABI.abi (abidiff status $status); a deliberate change updates it with scripts/abi-baseline.sh"
    fi
    ;;
*)
    echo "unknown step $step" >&2
    exit 2
    ;;
esac
finish
