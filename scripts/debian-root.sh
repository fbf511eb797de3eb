#!/usr/bin/env bash
# Runs a make target of this checkout in a Debian root of another release,
# made with debootstrap as a new user's machine would be: the minimal system
# and git, make and ca-certificates, nothing else. The target's own set-up
# (scripts/ensure-deps.sh) installs the rest there, as it does on a fresh host.
# usage: debian-root.sh RELEASE TARGET [VARIABLE=VALUE...]   (make TARGET in the root)
#        debian-root.sh RELEASE --shell                      (a shell in it)
# The roots live outside the tree, in LUMARIX_ROOTS (default
# /var/cache/lumarix-eglfence/roots), one per release and per version of this
# script's set-up: a root is made anew when what makes it changes, and is
# otherwise reused, with what earlier runs installed in it. The checkout's
# files (tracked, and new ones not ignored, as they stand) and its history
# are copied to /src/lumarix-eglfence-ID in the root (ID from the checkout's
# path), whose build/ and out/ outlast a run.
# Needs root, for debootstrap and chroot. Mounts are made in a mount
# namespace of the run's own, so none outlives it.
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -ge 2 ] || { echo "usage: debian-root.sh RELEASE TARGET [VARIABLE=VALUE...] | RELEASE --shell" >&2; exit 2; }
release=$1
shift
# The machine's own Debian mirror (a local one, a proxy), from its apt
# sources: the first enabled deb entry with the main component of a suite
# that is not a security one, in deb822 .sources files, then in one-line
# .list files. LUMARIX_MIRROR overrides it; the tree names no mirror.
machine_mirror() {
    local file
    for file in /etc/apt/sources.list.d/*.sources; do
        [ -r "$file" ] || continue
        awk '
            function take() { if (deb && main && !security && uri != "") { print uri; taken = 1; exit } }
            /^[ \t]*$/ { take(); deb = main = security = 0; uri = ""; next }
            /^[ \t]*#/ { next }
            { key = tolower($1) }
            key == "types:" { for (i = 2; i <= NF; i++) if ($i == "deb") deb = 1 }
            key == "uris:" { uri = $2 }
            key == "suites:" { security = $2 ~ /-security$/ }
            key == "components:" { for (i = 2; i <= NF; i++) if ($i == "main") main = 1 }
            key == "enabled:" && tolower($2) == "no" { deb = 0 }
            END { if (!taken) take() }' "$file"
    done
    cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null | awk '
        $1 != "deb" { next }
        { i = 2; if ($i ~ /^\[/) while ($i !~ /\]$/ && i < NF) i++; if ($2 ~ /^\[/) i++ }
        $(i + 1) !~ /-security$/ { for (j = i + 2; j <= NF; j++) if ($j == "main") { print $i; exit } }'
}
mirror=${LUMARIX_MIRROR:-$(machine_mirror | head -n 1 || true)}
# One root for one mirror, however it is written.
mirror=${mirror%/}
[ -n "$mirror" ] || {
    echo "debian-root: this machine's apt sources name no Debian mirror with main" \
        "(/etc/apt/sources.list.d/*.sources, /etc/apt/sources.list): set LUMARIX_MIRROR" >&2
    exit 1
}
base_packages=git,make,ca-certificates
[ "$(id -u)" -eq 0 ] || { echo "debian-root: needs root (debootstrap, chroot); run it as root or with sudo" >&2; exit 1; }
if ! command -v debootstrap >/dev/null; then
    echo "debian-root: installing debootstrap"
    apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends debootstrap >/dev/null ||
        { echo "debian-root: cannot install debootstrap: apt-get install -y debootstrap" >&2; exit 1; }
fi
for tool in unshare chroot; do
    command -v "$tool" >/dev/null || { echo "debian-root: $tool is missing: apt-get install -y util-linux coreutils" >&2; exit 1; }
done
# What makes a root: the release, the mirror and the base packages. Any
# change makes a new one.
make_root=(debootstrap --variant=minbase --include="$base_packages" "$release")
key=$(echo "${make_root[*]} $mirror" | sha256sum | cut -c1-12)
roots=${LUMARIX_ROOTS:-/var/cache/lumarix-eglfence/roots}
root=$roots/$release-$key
if [ ! -e "$root/.made" ]; then
    echo "debian-root: making a $release root in $root (debootstrap --variant=minbase, then $base_packages)"
    rm -rf "$root"
    mkdir -p "$roots"
    # Roots of this release made by an older version of this script go.
    find "$roots" -maxdepth 1 -name "$release-*" ! -name "$release-$key" -exec rm -rf {} +
    log=$roots/$release-$key.log
    if ! "${make_root[@]}" "$root" "$mirror" >"$log" 2>&1; then
        tail -n 20 "$log" >&2
        echo "debian-root: debootstrap of $release from $mirror failed; its whole output is in $log" >&2
        exit 1
    fi
    touch "$root/.made"
fi
# A folder per checkout, so that two clones' runs in one root keep apart.
name=lumarix-eglfence-$(pwd -P | sha256sum | cut -c1-8)
echo "debian-root: $release ($(cat "$root/etc/debian_version")) at $root; copying the checkout to /src/$name"
copy=$root/src/$name
mkdir -p "$copy"
# The copy is a checkout too (the release tests read its history): .git
# anew, then the files as they stand here. A file deleted here goes there
# too; build/ and out/ stay.
if [ -d "$copy/.git" ]; then
    (cd "$copy" && git ls-files -z | xargs -0r rm -f --)
    rm -rf "$copy/.git"
fi
git ls-files -z -co --exclude-standard | { printf '.git\0'; cat; } | tar -c --null -T - -f - | tar -x -C "$copy" -f -
if [ "$1" = --shell ]; then
    command=(bash -l)
else
    command=(make -C "/src/$name" "$@")
fi
cp /etc/resolv.conf "$root/etc/resolv.conf"
# The root's own /proc, /sys (with the kernel's tracing), /dev, shared memory
# and a /tmp of its own; a private mount namespace drops them all at the end.
# shellcheck disable=SC2016 # the inner shell expands them
exec unshare --mount --propagation private -- bash -c '
    set -e
    root=$1
    shift
    mount -t proc proc "$root/proc"
    mount --rbind /sys "$root/sys"
    mount --rbind /dev "$root/dev"
    mkdir -p "$root/dev/shm" && mount -t tmpfs -o mode=1777 shm "$root/dev/shm"
    mount -t tmpfs -o mode=1777 tmp "$root/tmp"
    exec chroot "$root" /usr/bin/env -i HOME=/root TERM="${TERM:-dumb}" LANG=C.UTF-8 \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"
' root "$root" "${command[@]}"
