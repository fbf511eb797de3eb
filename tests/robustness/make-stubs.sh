# shellcheck shell=bash
# What make-promises.sh and run-promises.sh share: a scratch checkout of the
# tracked files, at a path that holds a space, a $ and a quote, as a user's
# may, and stand-ins on PATH for the trees' cmake and ctest that record each
# call (the Makefile's own logic is what is tested, in seconds). Sourced,
# with source_dir and work set; stubbed_make sets out and status.
# shellcheck disable=SC2154,SC2034
rm -rf "$work"
tree="$work/a \$HOME's checkout"
scratch_checkout "$source_dir" "$tree"
calls=$work/calls
real_cmake=$(command -v cmake)
mkdir -p "$work/bin"
# The stand-ins' paths, as words of their own: the test's may hold anything.
paths="calls=$(printf %q "$calls") work=$(printf %q "$work") real_cmake=$(printf %q "$real_cmake")"
# cmake: the presets are the tree's own; a configure makes the build folder.
cat >"$work/bin/cmake" <<EOF
#!/usr/bin/env bash
$paths
echo "cmake \$LUMARIX_ABI \$*" >>"\$calls"
case "\$*" in
--list-presets*) exec "\$real_cmake" "\$@" ;;
*--build*) touch "\$work/building"; sleep "\${SLOW_BUILD:-0}" ;;
*--install*) ;;
*) mkdir -p "build/\$LUMARIX_ABI" ;;
esac
EOF
# ctest: the labels unit and mesa in every tree, jogl on x86_64 alone; a run
# fails in the trees of FAILING.
cat >"$work/bin/ctest" <<EOF
#!/usr/bin/env bash
$paths
case "\$*" in
*--print-labels*)
    printf 'All Labels:\n  mesa\n  unit\n'
    [ "\$LUMARIX_ABI" != x86_64 ] || printf '  jogl\n'
    exit 0 ;;
esac
echo "ctest \$LUMARIX_ABI \$*" >>"\$calls"
# A server's session of its own, as the fixtures' servers have, and the
# TMPDIR the run gave it.
[ -z "\${SERVER:-}" ] || setsid sleep 3601.7 </dev/null >/dev/null 2>&1 &
echo "\${TMPDIR:-}" >"\$work/ctest-tmpdir"
touch "\$work/ctest-ran"
sleep "\${SLOW:-0}"
# HOLD: until the test releases it, a minute at most.
if [ -n "\${HOLD:-}" ]; then
    for ((i = 0; i < 1200; i++)); do [ -e "\$work/release" ] && break; sleep 0.05; done
fi
[[ " \${FAILING:-} " != *" \$LUMARIX_ABI "* ]]
EOF
chmod +x "$work/bin/cmake" "$work/bin/ctest"

trees=$(cd "$tree" && scripts/table.sh cmake/abis.txt | tr '\n' ' ';
    "$real_cmake" --list-presets=configure | sed -n 's/^ *"\([^"]*\)".*/\1/p' | grep -vx abi | tr '\n' ' ')
trees=${trees% }
[ "$(wc -w <<<"$trees")" -ge 3 ] || { fail "the trees of make test: '$trees'"; checks_finish "the Makefile's promises"; exit; }

# make as a user runs it, with nothing of the make that runs this suite:
# make test ABI=x86_64 hands its ABI= down, in MAKEFLAGS and as a variable of
# the environment. WITH... adds NAME=VALUE entries (TMPDIR=, say).
user_make() {  # [NAME=VALUE...] ARGUMENTS...
    local with=()
    while [[ ${1:-} == [A-Z]*=* ]]; do with+=("$1"); shift; done
    env -i PATH="$PATH" HOME="$HOME" ${LANG:+LANG="$LANG"} "${with[@]}" make "$@"
}

stubbed_make() {  # [NAME=VALUE...] ARGUMENTS...: user_make in the checkout with the stand-ins; its output in $out, status in $status
    : >"$calls"
    out=$(cd "$tree" && PATH=$work/bin:$PATH user_make "$@" 2>&1)
    status=$?
}
ran_in() {  # the trees whose tests ran, in order
    sed -n 's/^ctest \([^ ]*\) .*/\1/p' "$calls" | tr '\n' ' ' | sed 's/ $//'
}

