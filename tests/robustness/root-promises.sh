#!/usr/bin/env bash
# What scripts/debian-root.sh promises, driven as `make test HOST=...` is, in
# a scratch checkout, with a roots folder of the test's own:
#   - a run ends with its make, whatever ends the make, and leaves no process
#     and no mount; a stop at debootstrap's second stage leaves no mount, and
#     the next run removes the half-made root and passes;
#   - two first runs at once both pass, one making the root, one waiting;
#   - a root whose package install was cut short is healed before use, or
#     made anew when it cannot be;
#   - a second run of one checkout is refused at once; a root that a run is
#     using is kept by a run of another mirror; a half-made copy is replaced;
#   - the copy is the working tree as it stands, deleted files too;
#   - wrong input (an ABI, HOST=, LUMARIX_ROOTS) is refused before anything
#     is made, and a full disk is reported with its cause;
#   - the mirrors are the machine's own (its apt sources), with the updates
#     and security suites; /run/lock is the host's, /tmp the root's own, and
#     display numbers are the machine's (a private /tmp gets another).
# debootstrap is a stand-in that makes a root of a few of the host's
# programs, in which make, apt-get and dpkg are stand-ins that record their
# calls: the script's own logic is what is tested, in seconds. The real
# debootstrap is run by `make test HOST=...` itself.
# usage: root-promises.sh SOURCE_DIR WORK_DIR
set -uo pipefail
[ $# -eq 2 ] || { echo "usage: root-promises.sh SOURCE_DIR WORK_DIR" >&2; exit 2; }
source_dir=$1 work=$2
# shellcheck source=testing/shell/checks.sh
source "$(dirname "$0")/../../testing/shell/checks.sh"
# shellcheck source=testing/shell/scratch.sh
source "$(dirname "$0")/../../testing/shell/scratch.sh"
[ "$(id -u)" -eq 0 ] || { echo "SKIPPED: needs root (unshare, mount, chroot)"; exit 0; }
# In a mount namespace of the test's own, so that its shared mount (below)
# ends with it, however it ends.
[ -n "${ROOT_PROMISES_NAMESPACE:-}" ] ||
    ROOT_PROMISES_NAMESPACE=1 exec unshare --mount --propagation unchanged -- bash "$0" "$@"

# The roots' folder: debootstrap cannot make a root under a path with white
# space, which debian-root.sh refuses, so a checkout whose path has one
# keeps them in /tmp.
scratch=$work
[[ $work != *[[:space:]]* ]] || scratch=/tmp/lumarix-root-promises-$(sha256sum <<<"$work" | cut -c1-8)
clean() {  # DIR: a roots folder may hold a stopped run's mounts: none is followed
    [ -e "$1" ] || return 0
    awk -v d="$1" '$5 == d || index($5, d "/") == 1 { print $5 }' /proc/self/mountinfo | sort -r |
        while IFS= read -r mount; do umount -l "$mount"; done
    rm -rf --one-file-system "$1"
}
clean_work() {
    clean "$work"
    [ "$scratch" = "$work" ] || clean "$scratch"
}
clean_work
# As on a host where systemd made every mount shared: a mount made in a
# run's namespace that was not made private would reach this one. The mount
# that holds it is made private first, so that nothing of it reaches the
# host (in a Debian root's chroot, whose / is no mount point, the root's run
# made its mounts private already).
mkdir -p "$work" "$scratch"
mount --make-rprivate "$(findmnt -n -o TARGET -T "$scratch" 2>/dev/null || echo /)" 2>/dev/null || true
mount --bind "$scratch" "$scratch" && mount --make-rshared "$scratch" ||
    { echo "FAIL: cannot make $scratch a shared mount"; exit 1; }
tree=$work/checkout
scratch_checkout "$source_dir" "$tree"
git -C "$tree" init -q && git -C "$tree" add -A &&
    git -C "$tree" -c user.name=test -c user.email=test@localhost commit -qm scratch ||
    { echo "FAIL: cannot make a git checkout of the scratch tree"; exit 1; }
calls=$work/calls roots=$scratch/roots
mkdir -p "$work/bin"

# The other release: any row of cmake/hosts.txt that is not this machine's.
other=$(cd "$tree" && scripts/table.sh cmake/hosts.txt | grep -vxF -- "$(scripts/this-host.sh || true)" | head -n 1)
[ -n "$other" ] || { echo "FAIL: cmake/hosts.txt has no release other than this machine's"; exit 1; }
release=$(cd "$tree" && scripts/table.sh cmake/hosts.txt "$other" release)

# The machine's apt sources: a local mirror, and a security one, after
# entries that are none: sources alone, without main, and disabled.
mkdir -p "$work/apt/sources.list.d"
cat >"$work/apt/sources.list.d/debian.sources" <<'EOF'
Types: deb-src
URIs: file:/srv/sources-only
Suites: stable
Components: main

Types: deb
URIs: file:/srv/contrib-only
Suites: stable
Components: contrib non-free

Types: deb
URIs: file:/srv/disabled
Suites: stable
Components: main
Enabled: no

Types: deb
URIs: file:/srv/debian/
Suites: stable stable-updates
Components: main

Types: deb
URIs: file:/srv/debian-security
Suites: stable-security
Components: main
EOF

# debootstrap: a root of the host's bash and a few tools, in which make,
# apt-get and dpkg are stand-ins. STANDIN=hang stops it at its second stage,
# with the new root's /proc mounted, as the real one does; STANDIN=full
# fails as on a full disk; STANDIN_DELAY slows it.
programs="bash sh env sleep cat stat ls rm mkdir touch date"
# What a run in the root, and a hung debootstrap, sleep: numbers of this test's own.
marker=3141.$$ hang=2718.$$
cat >"$work/bin/debootstrap" <<EOF
#!/usr/bin/env bash
calls=$(printf %q "$calls") work=$(printf %q "$work")
set -e
echo "debootstrap \$*" >>"\$calls"
target=\${@: -2:1}
sleep "\${STANDIN_DELAY:-0}"
[ "\${STANDIN:-}" != full ] || { echo "E: write error: No space left on device"; exit 1; }
mkdir -p "\$target"/{usr/bin,usr/lib,usr/lib64,etc/apt/sources.list.d,var/lib/dpkg/updates,proc,sys,dev,tmp,run,src}
for link in bin lib lib64; do ln -sfn usr/\$link "\$target/\$link"; done
for program in $programs; do
    path=\$(command -v "\$program")
    cp -L "\$path" "\$target/usr/bin/\$program"
    ldd "\$path" | grep -o '/[^ ]*' | while read -r library; do cp -L --parents "\$library" "\$target"; done
done
echo 13.0 >"\$target/etc/debian_version"
echo "deb main" >"\$target/etc/apt/sources.list"
for standin in make apt-get dpkg; do
    cp "\$work/in-root" "\$target/usr/bin/\$standin"
done
cp "\$work/behaviour" "\$target/behaviour"
if [ "\${STANDIN:-}" = hang ]; then
    mount -t proc proc "\$target/proc"
    touch "\$work/second-stage"
    sleep $hang
fi
EOF
# The stand-ins in the root, by the name they are called by: each call is
# recorded in /calls; make runs /behaviour in the copy; dpkg --audit
# prints /audit, and dpkg --configure -a fails while /heal-fails exists, and
# returns 0 leaving its journal while /journal-stays does.
cat >"$work/in-root" <<'EOF'
#!/bin/bash
echo "${0##*/} $*" >>/calls
case ${0##*/} in
make) cd "$2" && exec bash /behaviour "${@:3}" ;;
dpkg)
    case $1 in
    --audit) cat /audit 2>/dev/null || true ;;
    --configure) [ ! -e /heal-fails ] && [ ! -e /unmet ] && { [ -e /journal-stays ] || rm -f /var/lib/dpkg/updates/*; } &&
        rm -f /audit ;;
    esac ;;
apt-get) [[ " $* " != *" install -f "* ]] || rm -f /unmet ;;
esac
EOF
chmod +x "$work/bin/debootstrap" "$work/in-root"
standin_make() {  # SHELL CODE: what make in the roots does (in the copy, its arguments in "$@")
    local made
    printf '%s\n' "$1" >"$work/behaviour"
    for made in "$roots"/*-*/.made; do
        [ ! -e "$made" ] || cp "$work/behaviour" "${made%/.made}/behaviour"
    done
}

# A run as a user starts it: `make TARGET HOST=other ...` in the checkout,
# with the stand-in debootstrap first on PATH.
root_make() {  # [NAME=VALUE...] ARGUMENTS...: output in $out, status in $status
    local with=()
    while [[ ${1:-} == [A-Z]*=* ]]; do with+=("$1"); shift; done
    : >"$calls"
    out=$(cd "${in_tree:-$tree}" && env -i PATH="$work/bin:$PATH" HOME="$HOME" APT_ETC="$work/apt" \
        LUMARIX_ROOTS="$roots" "${with[@]}" make "$@" 2>&1)
    status=$?
}
started_make() {  # NAME [NAME=VALUE...] ARGUMENTS...: root_make in the background, its own group, ended with this test; output in $work/NAME.log
    local name=$1
    shift
    local with=()
    while [[ ${1:-} == [A-Z]*=* ]]; do with+=("$1"); shift; done
    (cd "${in_tree:-$tree}" && exec setsid setpriv --pdeathsig KILL env -i PATH="$work/bin:$PATH" HOME="$HOME" APT_ETC="$work/apt" \
        LUMARIX_ROOTS="$roots" "${with[@]}" make "$@" >"$work/$name.log" 2>&1) &
    started=$!
}
wait_for() {  # SECONDS TEST...: polls TEST
    local limit=$1
    shift
    for _ in $(seq "$((limit * 20))"); do
        "$@" && return 0
        sleep 0.05
    done
    return 1
}
debootstraps() { grep -c '^debootstrap ' "$calls" 2>/dev/null || true; }
the_root() { compgen -G "$roots/*-*/.made" | head -n 1 | xargs -r dirname; }
mounts_under() { awk -v d="$roots" 'index($5, d "/") == 1 { print $5 }' /proc/self/mountinfo; }
name=lumarix-eglfence-$(cd "$tree" && pwd -P | sha256sum | cut -c1-8)
copy() { echo "$(the_root)/src/$name"; }
leftovers() {  # what a stopped run left: processes of the marker, mounts under the roots
    pgrep -af -- "sleep ($marker|$hang)\$" | sed 's/^/process /'
    mounts_under | sed 's/^/mount /'
}
settled() {  # SECONDS: true once nothing is left, within SECONDS
    wait_for "$1" test -z "$(leftovers)"
}
# A run started, SIGKILLed (make alone) once WHEN... is true, and then
# nothing of it left within 15 s.
killed_when() {  # WHAT NEVER NAME WHEN... -- [NAME=VALUE...] ARGUMENTS...
    local what=$1 never=$2 name=$3 when=()
    shift 3
    while [ "$1" != -- ]; do when+=("$1"); shift; done
    shift
    started_make "$name" "$@"
    if wait_for 30 "${when[@]}"; then
        kill -KILL "$started"
        { wait "$started"; } 2>/dev/null
        if settled 15; then pass "$what leaves no process or mount within 15 s"; else
            fail "$what leaves after 15 s: $(leftovers | head -n 5 | tr '\n' ';')"
        fi
    else
        fail "$never: $(tail -n 3 "$work/$name.log" | tr '\n' ';')"
        kill -KILL "$started"
    fi
}

# The first run makes the root, from the machine's mirrors, and runs make
# there with the variables given; TMPDIR is said not to be passed on.
standin_make 'stat -c %d:%i /run/lock >run-lock; stat -c %d:%i /tmp >tmp; echo "$@" >arguments'
root_make TMPDIR=/tmp test HOST="$other" ABI=x86_64
expect "the first run: status (output: $(tail -n 3 <<<"$out" | tr '\n' ' '))" "$status" 0
expect "the first run: debootstrap calls" "$(debootstraps)" 1
expect "debootstrap's mirror: the machine's, its trailing slash dropped" \
    "$(awk '{ print $NF }' "$calls")" file:/srv/debian
root=$(the_root)
expect "the root's apt sources: main, updates and security, from the machine's mirrors" \
    "$(grep -E '^(URIs|Suites):' "$root/etc/apt/sources.list.d/debian.sources" 2>/dev/null | tr '\n' ' ')" \
    "URIs: file:/srv/debian Suites: $release $release-updates URIs: file:/srv/debian-security Suites: $release-security "
[ ! -e "$root/etc/apt/sources.list" ] && pass "debootstrap's one-line sources.list is gone" ||
    fail "the root keeps debootstrap's sources.list"
grep -qx 'apt-get upgrade -y' "$root/calls" 2>/dev/null && pass "the new root is upgraded from its updates and security suites" ||
    fail "the new root is not upgraded: $(tr '\n' ';' <"$root/calls" 2>/dev/null)"
expect "make's arguments in the root" "$(cat "$(copy)/arguments" 2>/dev/null)" "test ABI=x86_64"
grep -q 'TMPDIR (/tmp) is not passed on' <<<"$out" && pass "the run says TMPDIR is not passed on" ||
    fail "the run says nothing of TMPDIR"
! grep -q 'uncommitted changes' <<<"$out" && pass "a clean checkout's run says nothing of changes" ||
    fail "a clean checkout's run: $(grep -m1 'uncommitted' <<<"$out")"
expect "/run/lock in the root is the host's (the uprobe lock is machine-wide)" \
    "$(cat "$(copy)/run-lock" 2>/dev/null)" "$(stat -c %d:%i /run/lock)"
[ -s "$(copy)/tmp" ] && [ "$(cat "$(copy)/tmp")" != "$(stat -c %d:%i /tmp)" ] &&
    pass "/tmp in the root is its own" || fail "/tmp in the root: $(cat "$(copy)/tmp" 2>/dev/null), the host's $(stat -c %d:%i /tmp)"
expect "mounts left under the roots after a run" "$(mounts_under)" ""

# Reused: no second debootstrap.
root_make test HOST="$other"
expect "the second run: status, debootstrap calls" "$status $(debootstraps)" "0 0"

# The copy is the working tree as it stands: a tracked file deleted and not
# committed is left out, and the run says it tests uncommitted changes. A
# half-made copy a stopped run left does not stop it.
rm "$tree/CHANGELOG.md"
mkdir -p "$(copy).new/.git" && echo broken >"$(copy).new/.git/HEAD"
root_make test HOST="$other"
expect "a run with a deleted file and a half-made copy: status (output: $(tail -n 2 <<<"$out" | tr '\n' ' '))" "$status" 0
[ ! -e "$(copy)/CHANGELOG.md" ] && pass "the deleted file is not in the copy" || fail "the deleted file is in the copy"
grep -q 'uncommitted changes to 1 path' <<<"$out" && pass "the run says it tests uncommitted changes" ||
    fail "the run says nothing of the uncommitted change"
[ ! -e "$(copy).new" ] && pass "the half-made copy is gone" || fail "the half-made copy is still there"
git -C "$tree" checkout -q -- CHANGELOG.md

# A run ends with its make: SIGKILL to make alone, while the root's make
# runs, leaves no process and no mount within 15 s, and the next run passes.
standin_make "touch started; sleep $marker"
killed_when "a SIGKILL of make, mid-run" "the root's make never started" killed \
    test -e "$(copy)/started" -- test HOST="$other"
rm -f "$(copy)/started"
standin_make 'true'
root_make test HOST="$other"
expect "the run after a killed one: status (output: $(tail -n 2 <<<"$out" | tr '\n' ' '))" "$status" 0

# One run of a checkout at a time: the second is refused at once, naming
# the first, which passes: a second make by the checkout's own lock, and
# scripts/debian-root.sh run by hand, which no make's lock covers, by the
# lock of the checkout's copy in the root. The first lasts until the test
# releases it (/release in the root), a minute at most: the runs beside it
# must find it going on a loaded machine (10 s was too short for two on 2
# busy cores).
standin_make "touch started; for ((i = 0; i < 1200; i++)); do [ -e /release ] && break; sleep 0.05; done"
started_make first test HOST="$other"
if wait_for 30 test -e "$(copy)/started"; then
    root_make test HOST="$other"
    [ "$status" -ne 0 ] && grep -q '^make test: another run in this checkout is going on' <<<"$out" &&
        pass "a second make of the checkout is refused: $(grep -m1 'another run' <<<"$out")" ||
        fail "a second make of the checkout: status $status, $(tail -n 2 <<<"$out" | tr '\n' ' ')"
    out=$(cd "$tree" && env -i PATH="$work/bin:$PATH" HOME="$HOME" APT_ETC="$work/apt" LUMARIX_ROOTS="$roots" \
        bash scripts/debian-root.sh "$release" test 2>&1)
    status=$?
    [ "$status" -ne 0 ] && grep -q 'another run of this checkout .* is going on' <<<"$out" &&
        pass "a second run of the checkout by scripts/debian-root.sh is refused: $(grep -m1 'another run' <<<"$out")" ||
        fail "a second run of the checkout by scripts/debian-root.sh: status $status, $(tail -n 2 <<<"$out" | tr '\n' ' ')"
else
    fail "the first run never started: $(tail -n 3 "$work/first.log" | tr '\n' ';')"
fi
touch "$(the_root)/release"
wait "$started"
first_status=$?
expect "the first run, beside a refused second: status ($(tail -n 1 "$work/first.log"))" "$first_status" 0
rm -f "$(copy)/started" "$(the_root)/release"

# A run of another mirror (a second clone's) keeps a root that a run uses;
# a later run removes it once no run does.
old=$(the_root)
cp -a "$tree" "$work/clone"
started_make first test HOST="$other"
if wait_for 30 test -e "$old/src/$name/started"; then
    in_tree=$work/clone root_make LUMARIX_MIRROR=file:/srv/other test HOST="$other"
    grep -qF "keeping $old, made by another set-up or mirror: a run is using it" <<<"$out" && [ -d "$old" ] &&
        pass "a run of another mirror keeps the root in use" ||
        fail "a run of another mirror, beside one in use: $(grep "$old" <<<"$out" | tr '\n' ';'), root there: $([ -d "$old" ] && echo yes || echo no)"
else
    fail "the first run never started: $(tail -n 3 "$work/first.log" | tr '\n' ';')"
fi
touch "$old/release"
wait "$started"
first_status=$?
rm -f "$old/release"
expect "the run whose root was kept: status ($(tail -n 1 "$work/first.log"))" "$first_status" 0
mirrored=$(sed -n 's/^debian-root: making a [a-z]* root in \([^ ]*\) .*/\1/p' <<<"$out")
standin_make 'true'
root_make test HOST="$other"
[ -n "$mirrored" ] && grep -qF "removing $mirrored, made by another set-up or mirror" <<<"$out" && [ ! -e "$mirrored" ] &&
    pass "the other mirror's root goes once no run uses it" ||
    fail "the other mirror's root ($mirrored), unused: status $status, $(grep -m1 removing <<<"$out")"

# A package install cut short is finished before the next run; one that
# cannot be finished makes the root anew, saying why. (With no root found,
# the paths below would be the host's own.)
root=$(the_root)
[ -n "$root" ] && [ -d "$root/var/lib/dpkg" ] || { fail "no root to heal in $roots"; checks_finish "the Debian roots' promises"; exit; }
touch "$root/var/lib/dpkg/updates/0001"
root_make test HOST="$other"
grep -q 'finishing it (dpkg --configure -a, apt-get install -f)' <<<"$out" && grep -qx 'dpkg --configure -a' "$root/calls" &&
    [ "$status" -eq 0 ] && [ -z "$(ls -A "$root/var/lib/dpkg/updates")" ] &&
    pass "an interrupted install is finished, and the run passes" ||
    fail "an interrupted install: status $status, $(grep -m1 'finishing' <<<"$out"), calls $(tr '\n' ';' <"$root/calls")"
# An install cut short by a full disk leaves dependencies unmet, on which
# dpkg --configure -a fails until apt-get install -f has run: healed all the
# same, and each heal's log kept.
touch "$root/var/lib/dpkg/updates/0002" "$root/unmet"
root_make test HOST="$other"
[ "$status" -eq 0 ] && [ -z "$(ls -A "$root/var/lib/dpkg/updates")" ] && [ ! -e "$root/unmet" ] &&
    ! grep -q 'cannot be healed' <<<"$out" &&
    pass "an install cut short with dependencies unmet is finished (dpkg, apt-get install -f, dpkg)" ||
    fail "an install cut short with dependencies unmet: status $status, $(grep -m1 -E 'finishing|cannot be healed' <<<"$out"), calls $(tail -n 4 "$root/calls" | tr '\n' ';')"
expect "the heals' logs, one each" "$(compgen -G "$roots/*.heal-*.log" | wc -l)" 2
echo "half-configured" >"$root/audit" && touch "$root/heal-fails"
root_make test HOST="$other"
[ "$status" -eq 0 ] && grep -q 'cannot be healed.*making it anew' <<<"$out" && [ "$(debootstraps)" = 1 ] &&
    [ ! -e "$(the_root)/heal-fails" ] &&
    pass "a root that cannot be healed is made anew: $(grep -m1 'cannot be healed' <<<"$out")" ||
    fail "a root that cannot be healed: status $status, debootstrap calls $(debootstraps), $(tail -n 2 <<<"$out" | tr '\n' ' ')"
# A heal that returns 0 with dpkg's journal left did not heal: made anew.
root=$(the_root)
touch "$root/var/lib/dpkg/updates/0003" "$root/journal-stays"
root_make test HOST="$other"
[ "$status" -eq 0 ] && grep -q 'cannot be healed.*making it anew' <<<"$out" && [ "$(debootstraps)" = 1 ] &&
    [ -z "$(ls -A "$(the_root)/var/lib/dpkg/updates")" ] &&
    pass "a heal that returns 0 with dpkg's journal left: the root made anew" ||
    fail "a heal that returns 0 with dpkg's journal left: status $status, debootstrap calls $(debootstraps), $(grep -m1 -E 'finishing|cannot be healed' <<<"$out")"
# A root folder without its mark of a whole root (.made) is not trusted.
root=$(the_root)
rm -f "$root/.made"
root_make test HOST="$other"
[ "$status" -eq 0 ] && grep -qF "$root is not whole" <<<"$out" && [ "$(debootstraps)" = 1 ] && [ -e "$root/.made" ] &&
    pass "a root folder without .made is made anew: $(grep -m1 'is not whole' <<<"$out")" ||
    fail "a root folder without .made: status $status, debootstrap calls $(debootstraps), $(tail -n 2 <<<"$out" | tr '\n' ' ')"

# A stop at debootstrap's second stage, new root's /proc mounted: no mount
# is left on the host, and the next run removes the half-made root.
rm -rf --one-file-system "$roots"
killed_when "a SIGKILL at debootstrap's second stage" "the stand-in debootstrap never got to its second stage" hung \
    test -e "$work/second-stage" -- STANDIN=hang test HOST="$other"
root_make test HOST="$other"
[ "$status" -eq 0 ] && grep -qE "left half-made by a run that was stopped \(its log is kept as $(re "$roots")/[a-z]*-[0-9a-f]*\.stopped\.log\)" <<<"$out" &&
    pass "the next run removes the half-made root and passes" ||
    fail "the run after a stopped debootstrap: status $status, $(tail -n 3 <<<"$out" | tr '\n' ' ')"

# Two clones' first runs at once: both pass, one makes the root, the other
# waits.
rm -rf --one-file-system "$roots"
: >"$calls"
started_make one STANDIN_DELAY=2 test HOST="$other"
one=$started
wait_for 10 test -s "$calls"
in_tree=$work/clone started_make two test HOST="$other"
two=$started
wait "$one"
one_status=$?
wait "$two"
two_status=$?
expect "two clones' first runs at once: their status ($(tail -n 1 "$work/one.log"); $(tail -n 1 "$work/two.log"))" "$one_status $two_status" "0 0"
expect "two clones' first runs at once: debootstrap calls" "$(debootstraps)" 1
grep -q 'waiting for another run that is making' "$work/two.log" &&
    pass "the second clone's first run waits, saying so" || fail "the second clone's first run says nothing of waiting: $(head -n 3 "$work/two.log" | tr '\n' ';')"

# A full disk is reported with its cause.
rm -rf --one-file-system "$roots"
root_make STANDIN=full test HOST="$other"
[ "$status" -ne 0 ] && grep -q 'failed: the disk is full ("No space left on device"): .* left in .*, and a root takes about' <<<"$out" &&
    pass "a full disk is reported: $(grep -m1 'disk is full' <<<"$out")" ||
    fail "a full disk: status $status, $(tail -n 2 <<<"$out" | tr '\n' ' ')"

# Wrong input is refused on the host, before any root is made.
rm -rf --one-file-system "$roots"
refused() {  # WHAT PATTERN [NAME=VALUE...] ARGUMENTS...
    local what=$1 pattern=$2
    shift 2
    root_make "$@"
    if [ "$status" -ne 0 ] && grep -qE -- "$pattern" <<<"$out" && [ "$(debootstraps)" = 0 ] && [ ! -e "$roots" ]; then
        pass "$what is refused before any root is made: $(grep -m1 -E -- "$pattern" <<<"$out")"
    else
        fail "$what: status $status, debootstrap calls $(debootstraps), output: $(tail -n 2 <<<"$out" | tr '\n' ' ')"
    fi
}
refused "HOST=$other ABI=nonsense" "unknown ABI 'nonsense'" test HOST="$other" ABI=nonsense
refused "HOST=$other LABELS=nonsense" "unknown label" test HOST="$other" LABELS=nonsense
refused "HOST=$other DRIVER=" "DRIVER= takes one known driver" demo HOST="$other" DRIVER=
refused "an empty HOST=" "HOST= takes one host, not ''" test HOST=
refused "HOST=$other with a TMPDIR that is not a folder" "TMPDIR='$(re "$work")/missing' is not the absolute path of a folder" \
    TMPDIR="$work/missing" test HOST="$other"
refused "LUMARIX_ROOTS with a space" "has white space, under which debootstrap cannot make a root" \
    LUMARIX_ROOTS="$work/with space" test HOST="$other"
touch "$scratch/a-file"
refused "LUMARIX_ROOTS naming a file" "LUMARIX_ROOTS='$(re "$scratch")/a-file' is not a folder" \
    LUMARIX_ROOTS="$scratch/a-file" test HOST="$other"
refused "a relative LUMARIX_ROOTS" "LUMARIX_ROOTS='roots' is not an absolute path" \
    LUMARIX_ROOTS=roots test HOST="$other"
refused "a LUMARIX_ROOTS inside the checkout" "LUMARIX_ROOTS='$(re "$tree")/roots' is inside the checkout" \
    LUMARIX_ROOTS="$tree/roots" test HOST="$other"
# By hand, a release that is not a codename alone (a word and more).
for wrong in "${release}1" "$release;true" "$release/x"; do
    out=$(cd "$tree" && env -i PATH="$work/bin:$PATH" HOME="$HOME" LUMARIX_ROOTS="$roots" \
        bash scripts/debian-root.sh "$wrong" test 2>&1)
    status=$?
    [ "$status" -eq 2 ] && grep -qF "'$wrong' is not a Debian release's codename" <<<"$out" && [ ! -e "$roots" ] &&
        pass "scripts/debian-root.sh '$wrong' is refused before any root is made" ||
        fail "scripts/debian-root.sh '$wrong': status $status, $(tail -n 2 <<<"$out" | tr '\n' ' ')"
done

# Display numbers are the machine's, not a /tmp's: an X server started with
# a /tmp of its own (as in a root) takes none that a server of the host
# holds (their abstract sockets, one set for the machine).
if command -v Xvfb >/dev/null; then
    server=$source_dir/scripts/server.sh
    if bash "$server" start x11 "/tmp/lumarix-roottest-$$-x11" >/dev/null 2>&1; then
        held=$(grep -o '@/tmp/.X11-unix/X[0-9]*' /proc/net/unix | sed 's/.*X//' | sort -un | tr '\n' ' ')
        # Private, as a root's run makes its mounts (in a chroot / is no
        # mount point, and its /tmp is one).
        # The server's script, outside /tmp, which the new /tmp hides (a
        # checkout may be in /tmp).
        keep=$(mktemp -d /dev/shm/lumarix-roottest.XXXXXX)
        mkdir "$keep/scripts" "$keep/cmake"
        cp "$server" "$source_dir/scripts/table.sh" "$keep/scripts/"
        cp "$source_dir/cmake/platforms.txt" "$source_dir/cmake/drivers.txt" "$keep/cmake/"
        own=$(unshare --mount --propagation unchanged -- bash -c '
            { mount --make-rprivate / 2>/dev/null || mount --make-rprivate /tmp; } &&
            mount -t tmpfs tmp /tmp && bash "$1" start x11 /tmp/lumarix-x11 >/dev/null &&
            cat /tmp/lumarix-x11/display; bash "$1" stop x11 /tmp/lumarix-x11' - "$keep/scripts/server.sh" 2>"$work/x11.log")
        rm -rf "$keep"
        # Held all along: before and after (another run's servers come and go).
        after=$(grep -o '@/tmp/.X11-unix/X[0-9]*' /proc/net/unix | sed 's/.*X//' | sort -un | tr '\n' ' ')
        held=$(comm -12 <(tr ' ' '\n' <<<"$held" | sed '/^$/d' | sort) <(tr ' ' '\n' <<<"$after" | sed '/^$/d' | sort) |
            sort -n | tr '\n' ' ')
        bash "$server" stop x11 "/tmp/lumarix-roottest-$$-x11"
        [ -n "$own" ] && [[ " $held" != *" $own "* ]] &&
            pass "an X server with a /tmp of its own takes display :$own, none of the host's ($held)" ||
            fail "an X server with a /tmp of its own: display '$own', the host's: $held; $(tr '\n' ' ' <"$work/x11.log")"
    else
        fail "cannot start an X server on the host"
    fi
fi
clean_work
checks_finish "the Debian roots' promises"
