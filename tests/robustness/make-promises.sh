#!/usr/bin/env bash
# What the Makefile promises, in a scratch checkout of the tracked files:
#   - make test runs every tree, even after one fails, names the failed ones
#     and exits non-zero; it passes only when every tree does;
#   - LABELS= selects what it names, in every tree that has it;
#   - wrong input is refused before anything is configured or built;
#   - the host is chosen from each release's os-release;
#   - make -f PATH/Makefile from another folder runs in the checkout;
#   - make demo exits non-zero when its image is not the reference.
# With the stand-ins of make-stubs.sh; make demo runs for real, on the host.
# usage: make-promises.sh SOURCE_DIR WORK_DIR
set -uo pipefail
[ $# -eq 2 ] || { echo "usage: make-promises.sh SOURCE_DIR WORK_DIR" >&2; exit 2; }
source_dir=$1 work=$2
# shellcheck source=testing/shell/checks.sh
source "$(dirname "$0")/../../testing/shell/checks.sh"
# shellcheck source=testing/shell/scratch.sh
source "$(dirname "$0")/../../testing/shell/scratch.sh"
# shellcheck source=tests/robustness/make-stubs.sh
source "$(dirname "$0")/make-stubs.sh"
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
    # By make itself ("*** ", an $(error)), not by a later step it went on to.
    if [ "$status" -ne 0 ] && grep -qE -- "\*\*\* .*($pattern)" <<<"$out" && ! grep -qvE '^cmake [^ ]* --list-presets' "$calls"; then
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
refused "make test LABELS='unit nonsense'" "unknown label in LABELS='unit nonsense'" test LABELS="unit nonsense"
refused "make test LABELS='unit full'" "make test leaves out the label 'full'" test LABELS="unit full"
refused "make test LABELS='full unit'" "make test leaves out the label 'full'" test LABELS="full unit"
refused "make test LABELS='nonsense unit'" "unknown label in LABELS='nonsense unit'" test LABELS="nonsense unit"
# make demo, with no ABI, on the target's.
plan=$(cd "$tree" && user_make -n demo 2>&1)
grep -qE '^scripts/demo\.sh armv7a ' <<<"$plan" && pass "make demo runs on the target's ABI, armv7a, by default" ||
    fail "make demo's plan does not run the demo on armv7a: $(grep -m1 'demo.sh' <<<"$plan")"
refused "make test with a TMPDIR that does not exist" "TMPDIR='$(re "$work")/missing' is not the absolute path of a folder" TMPDIR="$work/missing" test
refused "make dist with a TMPDIR that does not exist" "TMPDIR='$(re "$work")/missing' is not the absolute path of a folder" TMPDIR="$work/missing" dist
touch "$work/a-file"
refused "make test with a TMPDIR that is a file" "TMPDIR='$(re "$work")/a-file' is not the absolute path of a folder" TMPDIR="$work/a-file" test

# JDK= reaches the trees' configure, each of them: the last OpenJDK that
# this release offers (its default, where it offers one only).
jdks=$(cd "$tree" && scripts/table.sh cmake/hosts.txt "$(scripts/this-host.sh)" jdks)
jdk=${jdks##* }
stubbed_make test JDK="$jdk"
expect "make test JDK=$jdk: status" "$status" 0
expect "make test JDK=$jdk: the trees configured with it" "$(grep -c -- " -DLUMARIX_JDK=$jdk\$" "$calls")" \
    "$(wc -w <<<"$trees")"

# A relative one, though a folder of that name is there.
mkdir -p "$tree/tmp"
refused "make test with a relative TMPDIR" "TMPDIR='tmp' is not the absolute path of a folder" TMPDIR=tmp test
rmdir "$tree/tmp"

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
printf '#!/usr/bin/env bash\necho "debian-root $*" >>%q\n' "$calls" >"$tree/scripts/debian-root.sh"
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

# From another folder of the checkout, with -f: the same as make -C; and
# from outside it, its path whole, spaces and all.
: >"$calls"
out=$(cd "$tree/tests" && PATH=$work/bin:$PATH user_make -f ../Makefile test ABI=x86_64 2>&1)
status=$?
expect "make -f ../Makefile test ABI=x86_64 from tests/: the trees whose tests ran (status $status)" "$(ran_in)" x86_64
: >"$calls"
out=$(cd / && PATH=$work/bin:$PATH user_make -f "$tree/Makefile" test ABI=x86_64 2>&1)
status=$?
expect "make -f '$tree/Makefile' test ABI=x86_64 from /: the trees whose tests ran (status $status)" "$(ran_in)" x86_64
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
