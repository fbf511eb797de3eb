#!/usr/bin/env bash
# What the Makefile promises, in a scratch checkout of the tracked files:
#   - make test runs every tree, even after one fails, names the failed ones
#     and exits non-zero; it passes only when every tree does;
#   - LABELS= selects what it names, in every tree that has it;
#   - wrong input is refused before anything is configured or built;
#   - make -f PATH/Makefile from another folder runs in the checkout;
#   - make demo exits non-zero when its image is not the reference.
# The trees' cmake and ctest are stand-ins on PATH that record each call
# (the Makefile's own logic is what is tested, in seconds); make demo runs
# for real, on the host.
# usage: make-promises.sh SOURCE_DIR WORK_DIR
set -uo pipefail
[ $# -eq 2 ] || { echo "usage: make-promises.sh SOURCE_DIR WORK_DIR" >&2; exit 2; }
source_dir=$1 work=$2
# shellcheck source=tests/lib/checks.sh
source "$(dirname "$0")/../lib/checks.sh"
# shellcheck source=tests/lib/scratch.sh
source "$(dirname "$0")/../lib/scratch.sh"

rm -rf "$work"
tree=$work/checkout
scratch_checkout "$source_dir" "$tree"
calls=$work/calls
real_cmake=$(command -v cmake)
mkdir -p "$work/bin"
# cmake: the presets are the tree's own; a configure makes the build folder.
cat >"$work/bin/cmake" <<EOF
#!/usr/bin/env bash
echo "cmake \$LUMARIX_ABI \$*" >>"$calls"
case "\$*" in
--list-presets*) exec "$real_cmake" "\$@" ;;
*--build* | *--install*) ;;
*) mkdir -p "build/\$LUMARIX_ABI" ;;
esac
EOF
# ctest: the labels unit and mesa in every tree, jogl on x86_64 alone; a run
# fails in the trees of FAILING.
cat >"$work/bin/ctest" <<EOF
#!/usr/bin/env bash
case "\$*" in
*--print-labels*)
    printf 'All Labels:\n  mesa\n  unit\n'
    [ "\$LUMARIX_ABI" != x86_64 ] || printf '  jogl\n'
    exit 0 ;;
esac
echo "ctest \$LUMARIX_ABI \$*" >>"$calls"
sleep "\${SLOW:-0}"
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

# Every tree runs, whichever fails.
first=${trees%% *} last=${trees##* }
for failing in "$first" "$first $last" ""; do
    stubbed_make FAILING="$failing" test
    expect "make test with failing trees [$failing]: the trees whose tests ran" "$(ran_in)" "$trees"
    if [ -n "$failing" ]; then
        [ "$status" -ne 0 ] && pass "make test with failing trees [$failing] exits $status" ||
            fail "make test with failing trees [$failing] exits 0"
        expect "make test names the failed trees" "$(sed -n 's/^make test: failed in: \([^(]*[^ (]\) (.*/\1/p' <<<"$out")" "$failing"
    else
        expect "make test, every tree passing, exits" "$status" 0
    fi
done

# LABELS= selects what it names, in each tree that has it, and leaves the
# others out saying so.
for labels in "mesa" "unit mesa" "jogl"; do
    stubbed_make test LABELS="$labels"
    want="^(${labels// /|})\$"
    selected=$(grep -cF -- "--label-regex $want" "$calls")
    expect "make test LABELS='$labels': status" "$status" 0
    expect "make test LABELS='$labels': ctest runs, each with --label-regex '$want'" "$selected" "$(grep -c '^ctest ' "$calls")"
    case $labels in
    jogl) expect "make test LABELS=jogl: the trees that ran" "$(ran_in)" x86_64 ;;
    *) expect "make test LABELS='$labels': the trees that ran" "$(ran_in)" "$trees" ;;
    esac
done

# Wrong input: refused with a line that says why, before cmake configures or
# ctest runs anything.
refused() {  # WHAT PATTERN ARGUMENTS...
    local what=$1 pattern=$2
    shift 2
    stubbed_make "$@"
    if [ "$status" -ne 0 ] && grep -qE -- "$pattern" <<<"$out" && ! grep -qvE '^cmake [^ ]* --list-presets' "$calls"; then
        pass "$what is refused: $(grep -m1 -E -- "$pattern" <<<"$out")"
    else
        fail "$what: status $status, calls: $(tr '\n' ';' <"$calls"), output: $(tail -n 2 <<<"$out" | tr '\n' ' ')"
    fi
}
refused "make demo DRIVER=" "DRIVER= takes one known driver, not ''" demo DRIVER=
refused "make demo PLATFORM=" "PLATFORM= takes one known platform, not ''" demo PLATFORM=
refused "make demo DRIVER=nonsense" "DRIVER= takes one known driver, not 'nonsense'" demo DRIVER=nonsense
refused "make demo PLATFORM=nonsense" "PLATFORM= takes one known platform, not 'nonsense'" demo PLATFORM=nonsense
refused "make demo JDK=nonsense" "JDK= takes one OpenJDK that [a-z0-9]+ offers, not 'nonsense'" demo JDK=nonsense
refused "make demo JDK=" "JDK= takes one OpenJDK that [a-z0-9]+ offers, not ''" demo JDK=
refused "make test ABI='x86_64 i386'" "ABI= takes one ABI, not 'x86_64 i386'" test ABI="x86_64 i386"
refused "make test ABI=nonsense" "unknown ABI 'nonsense'" test ABI=nonsense
refused "make test ARCH=nonsense (ABI='s older name)" "unknown ABI 'nonsense'" test ARCH=nonsense
refused "make test LABELS=nonsense" "unknown label in LABELS='nonsense'" test LABELS=nonsense
refused "make test LABELS=full" "make test leaves out the label 'full'" test LABELS=full
refused "make test with a TMPDIR that does not exist" "TMPDIR='$work/missing' is not a folder" TMPDIR="$work/missing" test
refused "make dist with a TMPDIR that does not exist" "TMPDIR='$work/missing' is not a folder" TMPDIR="$work/missing" dist

# JDK= reaches the trees' configure, each of them: the last OpenJDK that
# this release offers (its default, where it offers one only).
jdks=$(cd "$tree" && scripts/table.sh cmake/hosts.txt "$(scripts/this-host.sh)" jdks)
jdk=${jdks##* }
stubbed_make test JDK="$jdk"
expect "make test JDK=$jdk: status" "$status" 0
expect "make test JDK=$jdk: the trees configured with it" "$(grep -c -- " -DLUMARIX_JDK=$jdk\$" "$calls")" \
    "$(wc -w <<<"$trees")"

# One run at a time in a checkout: while one runs its tests, a second
# make test, or a make clean, is refused at once, naming the first, which
# passes; the tree is left as it was.
: >"$calls"
(cd "$tree" && PATH=$work/bin:$PATH user_make SLOW=4 test ABI=x86_64 >"$work/first.log" 2>&1) &
first=$!
for _ in $(seq 600); do grep -q '^ctest ' "$calls" 2>/dev/null && break; sleep 0.05; done
for second in test clean; do
    out=$(cd "$tree" && PATH=$work/bin:$PATH user_make "$second" ABI=x86_64 2>&1)
    status=$?
    [ "$status" -ne 0 ] && grep -q "^make $second: another run in this checkout is going on (make test, process [0-9]*" <<<"$out" &&
        [ -d "$tree/build/x86_64" ] &&
        pass "make $second beside a running make test is refused: $(head -n 1 <<<"$out")" ||
        fail "make $second beside a running make test: status $status, $(tail -n 2 <<<"$out" | tr '\n' ' ')"
done
wait "$first"
first_status=$?
expect "the make test that ran first: status ($(tail -n 1 "$work/first.log"))" "$first_status" 0

# make test leaves out the labels that cmake/labels.txt keeps from it (the
# hour-long full), in every tree.
left_out=$(cd "$tree" && paste -d' ' <(scripts/table.sh cmake/labels.txt) <(scripts/table.sh cmake/labels.txt - make_test) |
    awk '$2 != "yes" { print $1 }' | paste -sd'|')
stubbed_make test
[ -n "$left_out" ] && [ "$(grep -c '^ctest ' "$calls")" -gt 0 ] &&
    [ "$(grep -cF -- "--label-exclude ^($left_out)\$" "$calls")" = "$(grep -c '^ctest ' "$calls")" ] &&
    pass "make test leaves out the labels ($left_out) in every tree" ||
    fail "make test's ctest runs, which must each leave out ($left_out): $(grep '^ctest ' "$calls" | head -n 2 | tr '\n' ';')"

# The host: this machine's release (its os-release's VERSION_ID) runs here;
# another goes to scripts/debian-root.sh, a stand-in here that records its
# arguments, with the release's codename; a host that is not one is refused.
cp "$tree/scripts/debian-root.sh" "$work/debian-root.sh"
printf '#!/usr/bin/env bash\necho "debian-root $*" >>"%s"\n' "$calls" >"$tree/scripts/debian-root.sh"
hosts=$(cd "$tree" && scripts/table.sh cmake/hosts.txt)
for machine in $hosts; do
    version=$(cd "$tree" && scripts/table.sh cmake/hosts.txt "$machine" version)
    codename=$(cd "$tree" && scripts/table.sh cmake/hosts.txt "$machine" release)
    # As Debian writes it: VERSION holds more than the number.
    printf 'PRETTY_NAME="Debian GNU/Linux %s (%s)"\nVERSION_ID="%s"\nVERSION="%s (%s)"\nID=debian\n' \
        "$version" "$codename" "$version" "$version" "$codename" >"$work/os-release"
    for host in $hosts; do
        stubbed_make LUMARIX_OS_RELEASE="$work/os-release" test HOST="$host" ABI=x86_64 LABELS=unit
        if [ "$host" = "$machine" ]; then
            expect "on Debian $version, make test HOST=$host: the trees here, and no root" \
                "$status $(ran_in) $(grep -c '^debian-root' "$calls")" "0 x86_64 0"
        else
            release=$(cd "$tree" && scripts/table.sh cmake/hosts.txt "$host" release)
            expect "on Debian $version, make test HOST=$host: a root of $release" \
                "$status $(sed -n 's/^debian-root //p' "$calls")" "0 $release test ABI=x86_64 LABELS=unit"
        fi
    done
done
cp "$work/debian-root.sh" "$tree/scripts/debian-root.sh"
refused "make test HOST=nonsense" "HOST= takes one host, not 'nonsense'" test HOST=nonsense
refused "make test HOST=" "HOST= takes one host, not ''" test HOST=
refused "make test HOST='$(tr '\n' ' ' <<<"$hosts")'" "HOST= takes one host" test HOST="$(tr '\n' ' ' <<<"$hosts")"

# From another folder of the checkout, with -f: the same as make -C.
: >"$calls"
out=$(cd "$tree/tests" && PATH=$work/bin:$PATH user_make -f ../Makefile test ABI=x86_64 2>&1)
status=$?
expect "make -f ../Makefile test ABI=x86_64 from tests/: the trees whose tests ran (status $status)" "$(ran_in)" x86_64

# make demo, for real on the host, with a reference that is not the image:
# it says so, and exits non-zero.
size=$(cd "$tree" && scripts/table.sh cmake/abis.txt x86_64 demo_size)
reference=$tree/demo/reference/demo-$size.png
[ -f "$reference" ] || fail "no reference image $reference"
cat >"$work/Flat.java" <<'EOF'
// A flat grey image of SIZE x SIZE: no reference of the demo's is that.
public class Flat {
    public static void main(String[] args) throws Exception {
        int size = Integer.parseInt(args[1]);
        java.awt.image.BufferedImage image = new java.awt.image.BufferedImage(size, size,
            java.awt.image.BufferedImage.TYPE_INT_RGB);
        for (int y = 0; y < size; y++) for (int x = 0; x < size; x++) image.setRGB(x, y, 0x808080);
        javax.imageio.ImageIO.write(image, "png", new java.io.File(args[0]));
    }
}
EOF
if java "$work/Flat.java" "$reference" "$size" 2>"$work/flat.log"; then
    out=$(cd "$tree" && user_make demo ABI=x86_64 2>&1)
    status=$?
    [ "$status" -ne 0 ] && grep -q '^Image check: FAILED: ' <<<"$out" &&
        pass "make demo with a wrong reference exits $status: $(grep -m1 '^Image check' <<<"$out")" ||
        fail "make demo with a wrong reference: status $status, $(grep -m1 '^Image check' <<<"$out" || tail -n 3 <<<"$out" | tr '\n' ' ')"
else
    fail "cannot write a flat image: $(cat "$work/flat.log")"
fi
checks_finish "the Makefile's promises"
