#!/usr/bin/env bash
# What scripts/ensure-deps.sh promises, on machines the suite never is (it
# only ever runs on a provisioned one), in a scratch checkout with stand-ins
# for dpkg, dpkg-query, apt-get, apt-cache and id that keep a package
# database of their own:
#   - a new machine gets every package of every architecture, and the next
#     run installs nothing;
#   - a package present for one architecture only is missing for the others;
#   - a missing architecture is added;
#   - without root or sudo, what is missing is named with the commands that
#     install it, and nothing is installed;
#   - in a Debian root, a failure names the host's path of its log and the
#     host's command for a shell in the root;
#   - two set-ups at once on a new machine both pass, one waiting for the
#     other, where apt-get update, as apt does, fails at once while another
#     holds the package lists' lock;
#   - a set-up that another came and went beside installs nothing again;
#   - an install that fails on a full disk says so.
# usage: deps-promises.sh SOURCE_DIR WORK_DIR
set -uo pipefail
[ $# -eq 2 ] || { echo "usage: deps-promises.sh SOURCE_DIR WORK_DIR" >&2; exit 2; }
source_dir=$1 work=$2
# shellcheck source=testing/shell/checks.sh
source "$(dirname "$0")/../../testing/shell/checks.sh"
# shellcheck source=testing/shell/scratch.sh
source "$(dirname "$0")/../../testing/shell/scratch.sh"
rm -rf "$work"
tree=$work/checkout
scratch_checkout "$source_dir" "$tree"
calls=$work/calls db=$work/installed foreign=$work/foreign
mkdir -p "$work/bin"
: >"$db"
: >"$foreign"
native=$(dpkg --print-architecture)
# The stand-ins' paths, as words of their own: the test's may hold anything.
paths="calls=$(printf %q "$calls") db=$(printf %q "$db") foreign=$(printf %q "$foreign") work=$(printf %q "$work")"
# The database: a line "NAME ARCH" per installed package.
cat >"$work/bin/dpkg" <<EOF
#!/usr/bin/env bash
$paths
case \$1 in
--print-architecture) echo $native ;;
--print-foreign-architectures)
    cat "\$foreign"
    # CAME_AND_WENT: another set-up installs everything right after this
    # first look, and ends before this one takes the lock.
    if [ -n "\${CAME_AND_WENT:-}" ] && [ ! -e "\$work/came" ]; then
        touch "\$work/came"
        cp "\$work/full-db" "\$db"
        cp "\$work/full-foreign" "\$foreign"
    fi ;;
--add-architecture) echo "dpkg \$*" >>"\$calls"; echo "\$2" >>"\$foreign" ;;
*) exit 2 ;;
esac
EOF
cat >"$work/bin/dpkg-query" <<EOF
#!/usr/bin/env bash
$paths
name=\${!#}
awk -v n="\$name" '\$1 == n { print \$2 " installed"; found = 1 } END { exit !found }' "\$db"
EOF
cat >"$work/bin/apt-cache" <<'EOF'
#!/usr/bin/env bash
printf 'default-jre-headless\n  Depends: openjdk-17-jre-headless\n'
EOF
# apt-get install NAME[:ARCH]...: recorded, and added to the database,
# unless FAIL_INSTALL is set (full: as on a full disk). apt-get update
# holds the package lists' lock a while, and fails at once where another
# holds it, as apt's does: its DPkg::Lock::Timeout is dpkg's alone.
cat >"$work/bin/apt-get" <<EOF
#!/usr/bin/env bash
$paths
echo "apt-get \$*" >>"\$calls"
if [[ " \$* " == *" update "* ]]; then
    exec {lists}>>"\$work/lists.lock"
    flock -n "\$lists" || { echo "E: Could not get lock \$work/lists.lock. It is held by process 1 (apt-get)"; exit 100; }
    sleep 0.5
    # Two set-ups at once: held until the other waits, however slow the
    # machine (20 s at most).
    for _ in \$(seq 200); do
        [ -n "\${TWO_AT_ONCE:-}" ] || break
        ! grep -qs '^deps: waiting' "\$work/first.log" "\$work/second.log" || break
        sleep 0.1
    done
    exit 0
fi
[[ " \$* " != *" install "* ]] && exit 0
[ "\${FAIL_INSTALL:-}" != full ] || { echo "dpkg: error processing archive x.deb (--unpack): cannot copy extracted data: No space left on device"; exit 100; }
[ -z "\${FAIL_INSTALL:-}" ] || { echo "E: Sub-process /usr/bin/dpkg returned an error code (1)"; exit 100; }
exec {dpkg}>>"\$work/dpkg.lock"
flock "\$dpkg"
for word in "\$@"; do
    case \$word in -* | install) continue ;; esac
    name=\${word%%:*} arch=\${word#*:}
    [ "\$arch" != "\$word" ] || arch=$native
    echo "\$name \$arch" >>"\$db"
done
EOF
chmod +x "$work/bin/"*
deps() {  # [NAME=VALUE...]: ensure-deps.sh test in the checkout; output in $out, status in $status
    : >"$calls"
    out=$(cd "$tree" && env -u LUMARIX_DEPS_DONE PATH="$work/bin:$PATH" LUMARIX_DEPS_LOCK="$work/deps.lock" "$@" scripts/ensure-deps.sh test 2>&1)
    status=$?
}
installs() { sed -n 's/^apt-get .* install -y --no-install-recommends //p' "$calls"; }
arches=$(cd "$tree" && scripts/table.sh cmake/abis.txt - debian | sort -u | grep -vx "$native" | tr '\n' ' ')

# A new machine: every architecture added, every package installed.
deps
expect "a new machine: status (output: $(tail -n 1 <<<"$out"))" "$status" 0
expect "a new machine: the architectures added" "$(sed -n 's/^dpkg --add-architecture //p' "$calls" | sort | tr '\n' ' ')" "$arches"
total=$(installs | wc -w)
[ "$total" -gt 0 ] && pass "a new machine: $total packages installed" || fail "a new machine: nothing installed"
cp "$db" "$work/full-db"
cp "$foreign" "$work/full-foreign"
# And the next run: nothing to do.
deps
grep -q "^deps (test): all $total packages present$" <<<"$out" && [ -z "$(installs)" ] &&
    pass "the next run installs nothing: $(grep -m1 '^deps' <<<"$out")" ||
    fail "the next run: $(tail -n 2 <<<"$out" | tr '\n' ' '), installs: $(installs)"

# One architecture's copy of a package gone, the native one kept: it alone
# is missing.
foreign_arch=${arches%% *}
victim=$(awk -v a="$foreign_arch" '$2 == a { print $1; exit }' "$db")
grep -q "^$victim $native\$" "$db" || fail "no native copy of $victim to keep"
grep -v "^$victim $foreign_arch\$" "$db" >"$db.new" && mv "$db.new" "$db"
deps
expect "with $victim missing on $foreign_arch alone: what is installed (status $status)" "$(installs)" "$victim:$foreign_arch"

# A missing architecture is added again.
grep -vx "$foreign_arch" "$foreign" >"$foreign.new" && mv "$foreign.new" "$foreign"
deps
expect "with $foreign_arch dropped: the architectures added" "$(sed -n 's/^dpkg --add-architecture //p' "$calls")" "$foreign_arch"

# Without root or sudo: named, with the commands, and nothing installed.
grep -v "^$victim $foreign_arch\$" "$db" >"$db.new" && mv "$db.new" "$db"
printf '#!/bin/sh\n[ "$1" = -u ] && echo 1000 || exec /usr/bin/id "$@"\n' >"$work/bin/id"
printf '#!/bin/sh\nexit 1\n' >"$work/bin/sudo"
chmod +x "$work/bin/id" "$work/bin/sudo"
deps
[ "$status" -ne 0 ] && grep -q "missing packages $victim:$foreign_arch" <<<"$out" &&
    grep -q "apt-get update && apt-get install -y --no-install-recommends $victim:$foreign_arch" <<<"$out" &&
    [ -z "$(installs)" ] && pass "without root: the missing package is named with its command, and nothing installed" ||
    fail "without root: status $status, installs [$(installs)], $(tail -n 3 <<<"$out" | tr '\n' ' ')"
rm "$work/bin/id" "$work/bin/sudo"

# In a Debian root, a failed install names the host's paths and commands.
deps LUMARIX_ROOT=/var/cache/roots/trixie-0 LUMARIX_ROOT_SHELL="scripts/debian-root.sh trixie --shell" FAIL_INSTALL=1
[ "$status" -ne 0 ] && grep -qF "the whole output is in /var/cache/roots/trixie-0$tree/out/deps.log" <<<"$out" &&
    grep -q "run on the host: scripts/debian-root.sh trixie --shell" <<<"$out" &&
    pass "in a root, a failed install names the host's log path and shell command" ||
    fail "in a root, a failed install: status $status, $(grep -E 'whole output|on the host' <<<"$out" | tr '\n' ' ')"
# A full disk: said.
deps FAIL_INSTALL=full
[ "$status" -ne 0 ] && grep -q '^deps: the disk is full ("No space left on device"): .* left for /var/cache/apt' <<<"$out" &&
    pass "an install on a full disk says so: $(grep -m1 'disk is full' <<<"$out")" ||
    fail "an install on a full disk: status $status, $(tail -n 2 <<<"$out" | tr '\n' ' ')"

# Another set-up that came and went between this one's first look and its
# lock: what is missing is read again under the lock, and nothing installed.
: >"$db"
: >"$foreign"
deps CAME_AND_WENT=1
[ "$status" -eq 0 ] && [ -e "$work/came" ] && [ -z "$(installs)" ] &&
    grep -q "^deps (test): all $total packages present$" <<<"$out" &&
    pass "after another set-up came and went, nothing is installed again" ||
    fail "after another set-up came and went: status $status, installs [$(installs | wc -w) packages], $(tail -n 1 <<<"$out")"

# Two set-ups at once on a new machine: the second waits for the first,
# then installs what is still missing (nothing), and both pass.
: >"$db"
: >"$foreign"
: >"$calls"
pids=()
for one in first second; do
    (cd "$tree" && env -u LUMARIX_DEPS_DONE PATH="$work/bin:$PATH" LUMARIX_DEPS_LOCK="$work/deps.lock" TWO_AT_ONCE=1 scripts/ensure-deps.sh test \
        >"$work/$one.log" 2>&1) &
    pids+=($!)
    sleep 0.1
done
wait "${pids[0]}"
first_status=$?
wait "${pids[1]}"
second_status=$?
expect "two set-ups at once on a new machine: their status ($(tail -n 1 "$work/first.log"); $(tail -n 1 "$work/second.log"))" \
    "$first_status $second_status" "0 0"
grep -q '^deps: waiting for another set-up on this machine to end (ensure-deps.sh test, process [0-9]*' \
    "$work/first.log" "$work/second.log" && pass "one of two set-ups at once waits, saying so" ||
    fail "neither of two set-ups at once says it waits: $(head -n 2 "$work/second.log" | tr '\n' ' ')"
expect "two set-ups at once: the installs" "$(grep -c ' install -y ' "$calls")" 1
checks_finish "the dependency install's promises"
