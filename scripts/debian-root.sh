#!/usr/bin/env bash
# Runs a make target of this checkout in a Debian root of another release,
# made with debootstrap as a new user's machine would be: the minimal system
# and git, make and ca-certificates, with the release's main, updates and
# security suites from this machine's own mirror, nothing else. The target's
# own set-up (scripts/ensure-deps.sh) installs the rest there, as it does on a
# fresh host.
# usage: debian-root.sh RELEASE TARGET [VARIABLE=VALUE...]   (make TARGET in the root)
#        debian-root.sh RELEASE --shell                      (a shell in it)
# The roots live outside the tree, in LUMARIX_ROOTS (default
# /var/cache/lumarix-eglfence/roots), one per release and per what makes it
# (this set-up, the mirrors): a root is made anew when that changes, and is
# otherwise reused, with what earlier runs installed in it. The checkout's
# files as they stand (tracked but deleted ones left out, new ones not
# ignored) and its history are copied to /src/lumarix-eglfence-ID in the
# root (ID from the checkout's path), whose build/ and out/ outlast a run.
#
# Needs root, for debootstrap and chroot. Everything after the checks runs
# in a mount and PID namespace of the run's own, tied to its caller (make):
# when the caller ends, however it ends, the namespace is killed, and its
# mounts (debootstrap's too) go with it. Roots are made in a folder of their
# own and renamed into place when whole, under a lock that a second run waits
# for; a run holds its root (shared) and its checkout's copy (alone) until it
# ends, so no root in use is removed and one checkout runs once at a time.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd -P)
say() { echo "debian-root: $*"; }
refuse() { echo "debian-root: $*" >&2; exit 1; }

# --- Inside the run's namespace: the roots, the copy and the run. ---
if [ "${1:-}" = --in-namespace ]; then
    shift
    release=$1 key=$2 roots=$3 mirror=$4 security=$5 pid=$6
    shift 6
    cd "$here"
    # Nothing mounted from here on reaches the host (where systemd makes
    # every mount shared): every mount is made under the roots folder, and
    # the mount that holds it is made private here, with all below it. In a
    # chroot whose / is no mount point, the roots folder, bound onto itself,
    # is that mount.
    holder=$(findmnt -n -o TARGET -T "$roots" 2>/dev/null || echo /)
    if ! mount --make-rprivate "$holder" 2>/dev/null; then
        mount --bind "$roots" "$roots" && mount --make-rprivate "$roots"
    fi
    root=$roots/$release-$key
    path=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
    in_root() {  # DIR COMMAND...: COMMAND in the root at DIR, with a clean environment
        local dir=$1
        shift
        chroot "$dir" /usr/bin/env -i HOME=/root LANG=C.UTF-8 PATH=$path DEBIAN_FRONTEND=noninteractive "$@"
    }
    unmount_under() {  # DIR: every mount of this namespace at or under DIR, deepest first
        local dir mount
        dir=$(realpath -m "$1")
        awk -v d="$dir" '{ p = $5; gsub(/\\040/, " ", p); if (p == d || index(p, d "/") == 1) print p }' \
            /proc/self/mountinfo | sort -r | while IFS= read -r mount; do umount -l "$mount"; done
    }
    # A folder and all under it go, never through a mount: those under it
    # are undone first, and rm stays on its file system.
    remove_tree() {  # DIR
        unmount_under "$1"
        rm -rf --one-file-system "$1"
    }
    # What the root's programs need of the host: the root's own /proc, /sys
    # (with the kernel's tracing), /dev, shared memory and /tmp; the host's
    # /run/lock, since a lock there guards what is the machine's (the
    # kernel's uprobe events), and the host's name server.
    mount_in() {  # DIR
        local dir=$1
        mount -t proc proc "$dir/proc"
        mount --rbind /sys "$dir/sys"
        mount --rbind /dev "$dir/dev"
        mkdir -p "$dir/dev/shm" "$dir/run/lock"
        mount -t tmpfs -o mode=1777 shm "$dir/dev/shm"
        mount -t tmpfs -o mode=1777 tmp "$dir/tmp"
        [ ! -d /run/lock ] || mount --bind /run/lock "$dir/run/lock"
        cp /etc/resolv.conf "$dir/etc/resolv.conf"
    }
    full_disk() {  # LOG: the cause, when it is a full disk
        if grep -q 'No space left on device' "$1"; then
            echo "the disk is full (\"No space left on device\"): $(df -h --output=avail "$roots" | tail -n 1 | tr -d ' ') left in $roots, and a root takes about 7 GB once the suite has installed its packages, and 0.6 GB more for each checkout's build trees"
        fi
    }
    needs_healing() {  # DIR: an install that did not finish (dpkg's journal, or a package left half-way)
        local dir=$1
        [ -n "$(ls -A "$dir/var/lib/dpkg/updates" 2>/dev/null)" ] || [ -n "$(in_root "$dir" dpkg --audit 2>/dev/null)" ]
    }

    # Making and removing roots: one run at a time, the others waiting.
    exec {making}>>"$roots/.lock"
    flock -n "$making" || { say "waiting for another run that is making, removing or healing a root in $roots"; flock "$making"; }
    make_root() {
        local new=$roots/.new-$release-$key log=$roots/$release-$key.log cause
        if [ -e "$root" ]; then
            say "$root is not whole (the run making it was stopped, or it could not be healed): removing it"
            remove_tree "$root"
        fi
        say "making a $release root in $root (debootstrap --variant=minbase, then $base_packages, then the updates and security suites)"
        failed() {  # WHAT: the new root goes, and the run ends with the log's cause
            tail -n 20 "$log" >&2
            cause=$(full_disk "$log")
            remove_tree "$new"
            refuse "$1 failed${cause:+: $cause}; its whole output is in $log"
        }
        debootstrap --variant=minbase --include="$base_packages" "$release" "$new" "$mirror" >"$log" 2>&1 ||
            failed "debootstrap of $release from $mirror"
        # As a machine of the release has them: main, updates and security.
        rm -f "$new/etc/apt/sources.list"
        {
            printf 'Types: deb\nURIs: %s\nSuites: %s %s-updates\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
                "$mirror" "$release" "$release"
            [ -z "$security" ] ||
                printf '\nTypes: deb\nURIs: %s\nSuites: %s-security\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
                    "$security" "$release"
        } >"$new/etc/apt/sources.list.d/debian.sources"
        mount_in "$new"
        in_root "$new" sh -c 'apt-get update && apt-get upgrade -y' >>"$log" 2>&1 ||
            failed "updating the new $release root"
        # The mounts go before the rename, which would carry them along.
        for mount in proc sys dev tmp run/lock; do unmount_under "$new/$mount"; done
        touch "$new/.made"
        mv "$new" "$root"
    }
    # Half-made roots are of runs that were stopped: this run holds the lock.
    for new in "$roots"/.new-*/; do
        [ -d "$new" ] || continue
        new=${new%/} made=${new##*/.new-}
        stopped=
        if [ -f "$roots/$made.log" ]; then
            stopped=$roots/$made.stopped.log
            mv "$roots/$made.log" "$stopped"
        fi
        say "removing $new, left half-made by a run that was stopped${stopped:+ (its log is kept as $stopped)}"
        remove_tree "$new"
    done
    [ -e "$root/.made" ] || make_root
    # The release's roots that other set-ups made, unless a run uses one.
    for other in "$roots/$release"-*/; do
        other=${other%/}
        [ -d "$other" ] && [ "$other" != "$root" ] || continue
        exec {use}>>"$other.use"
        if flock -n -x "$use"; then
            say "removing $other, made by another set-up or mirror"
            remove_tree "$other"
            rm -f "$other.use" "$other.log"
        else
            say "keeping $other, made by another set-up or mirror: a run is using it"
        fi
        exec {use}>&-
    done
    # The root, held until the run ends (the namespace's last process).
    exec {use}>>"$root.use"
    heal=
    if flock -n -x "$use"; then
        heal=yes
    elif ! flock -n -s "$use"; then
        say "waiting for another run that is checking or healing $root"
        flock -s "$use"
    fi
    exec {making}>&-
    mount_in "$root"
    # No run is in the root: an install that did not finish is no other
    # run's, and is finished here, or the root is made anew.
    if [ -n "$heal" ] && needs_healing "$root"; then
        say "the root's last package install did not finish (a run stopped in it, or a full disk): finishing it (dpkg --configure -a, apt-get install -f)"
        # Each heal's log kept. dpkg fails on the dependencies that an install
        # cut short left unmet, which apt's fix installs: both run, then dpkg
        # once more, and the root is whole when nothing is left half-way.
        log=$roots/$release-$key.heal-$(date '+%Y%m%d-%H%M%S.%N').log
        in_root "$root" sh -c 'dpkg --configure -a; apt-get -o DPkg::Lock::Timeout=600 install -f -y; dpkg --configure -a' \
            >"$log" 2>&1 || true
        if needs_healing "$root"; then
            cause=$(full_disk "$log")
            say "the root cannot be healed${cause:+ ($cause)}; dpkg's output is in $log: making it anew"
            exec {making}>>"$roots/.lock"
            flock "$making"
            rm -f "$root/.made"
            make_root
            exec {making}>&-
            mount_in "$root"
        fi
    fi
    [ -z "$heal" ] || flock -s "$use"

    # The checkout's copy: one run at a time, made beside and renamed into
    # place when whole; build/ and out/ of the last copy carry over.
    name=lumarix-eglfence-$(pwd -P | sha256sum | cut -c1-8)
    copy=$root/src/$name
    mkdir -p "$root/src"
    exec {alone}>>"$copy.lock"
    if ! flock -n "$alone"; then
        refuse "another run of this checkout ($(pwd -P)) is going on in the $release root ($(cat "$copy.lock")): wait for it to end, or stop it"
    fi
    echo "process $pid, since $(date '+%F %T')" >"$copy.lock"
    changes=$(git status --porcelain | wc -l)
    [ "$changes" -eq 0 ] ||
        say "testing the working tree as it stands, with uncommitted changes to $changes path(s) (git status)"
    say "$release ($(cat "$root/etc/debian_version")) at $root; copying the checkout to /src/$name"
    rm -rf "$copy.new" "$copy.old"
    mkdir "$copy.new"
    git ls-files -z -co --exclude-standard | while IFS= read -r -d '' file; do
        [ ! -e "$file" ] && [ ! -L "$file" ] || printf '%s\0' "$file"
    done | { printf '.git\0'; cat; } | tar -c --null -T - -f - | tar -x -C "$copy.new" -f -
    for kept in build out; do
        [ ! -d "$copy/$kept" ] || mv "$copy/$kept" "$copy.new/$kept"
    done
    [ ! -e "$copy" ] || mv "$copy" "$copy.old"
    mv "$copy.new" "$copy"
    rm -rf "$copy.old"

    if [ "$1" = --shell ]; then
        command=(bash -l)
    else
        command=(make -C "/src/$name" "$@")
    fi
    # This shell is the namespace's first process: it reaps what is left to
    # it, and when it ends the kernel kills every process still in it.
    # LUMARIX_ROOT_* let messages inside name the host's paths and commands.
    # The root, bound onto itself with its mounts, is a mount point: the
    # run's keeper and the tests need a / that is one for a namespace of
    # their own (unshare --mount-proc makes / private).
    mount --rbind "$root" "$root"
    chroot "$root" /usr/bin/env -i HOME=/root TERM="${TERM:-dumb}" LANG=C.UTF-8 PATH=$path \
        LUMARIX_ROOT="$root" LUMARIX_ROOT_SHELL="scripts/debian-root.sh $release --shell" \
        "${command[@]}"
    exit
fi

# --- On the host: every input checked before anything is made. ---
usage="usage: debian-root.sh RELEASE TARGET [VARIABLE=VALUE...] | RELEASE --shell"
[ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }
release=$1
shift
[[ $release =~ ^[a-z]+$ ]] || { echo "debian-root: '$release' is not a Debian release's codename; $usage" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || refuse "needs root (debootstrap, chroot); run it as root or with sudo"
for tool in unshare chroot setpriv flock; do
    command -v "$tool" >/dev/null || refuse "$tool is missing: apt-get install -y util-linux coreutils"
done
roots=${LUMARIX_ROOTS:-/var/cache/lumarix-eglfence/roots}
# Relative to which folder would be a guess (make runs in the checkout), and
# a root inside the checkout would be copied into itself.
[[ $roots == /* ]] || refuse "LUMARIX_ROOTS='$roots' is not an absolute path: give the folder's whole path"
case "$(realpath -m "$roots")/" in
"$here"/*) refuse "LUMARIX_ROOTS='$roots' is inside the checkout ($here), whose copy would hold the root itself: choose a folder outside it" ;;
esac
# debootstrap runs commands in the root through a shell that splits its path.
[[ $roots != *[[:space:]]* ]] ||
    refuse "LUMARIX_ROOTS='$roots' has white space, under which debootstrap cannot make a root: choose a path without"
[ ! -e "$roots" ] || [ -d "$roots" ] || refuse "LUMARIX_ROOTS='$roots' is not a folder"
mkdir -p "$roots" 2>/dev/null && [ -w "$roots" ] || refuse "LUMARIX_ROOTS='$roots' is not a folder that can be written to"

# The machine's own Debian mirror (a local one, a proxy), from its apt
# sources (APT_ETC, /etc/apt unless set): the first enabled deb entry with
# the main component, of a suite that is a security one (SECURITY=1) or not,
# in deb822 .sources files, then in one-line .list files. LUMARIX_MIRROR and
# LUMARIX_SECURITY_MIRROR override them; the tree names no mirror.
apt_etc=${APT_ETC:-/etc/apt}
machine_mirror() {  # SECURITY
    local file
    for file in "$apt_etc"/sources.list.d/*.sources; do
        [ -r "$file" ] || continue
        awk -v want="$1" '
            function take() { if (deb && main && security == want && uri != "") { print uri; taken = 1; exit } }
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
    cat "$apt_etc"/sources.list "$apt_etc"/sources.list.d/*.list 2>/dev/null | awk -v want="$1" '
        $1 != "deb" { next }
        { i = 2; if ($i ~ /^\[/) while ($i !~ /\]$/ && i < NF) i++; if ($2 ~ /^\[/) i++ }
        ($(i + 1) ~ /-security$/) == want { for (j = i + 2; j <= NF; j++) if ($j == "main") { print $i; exit } }'
}
mirror=${LUMARIX_MIRROR:-$(machine_mirror 0 | head -n 1 || true)}
security=${LUMARIX_SECURITY_MIRROR-$(machine_mirror 1 | head -n 1 || true)}
# One root for one mirror, however it is written.
mirror=${mirror%/} security=${security%/}
[ -n "$mirror" ] ||
    refuse "this machine's apt sources name no Debian mirror with main ($apt_etc/sources.list.d/*.sources, $apt_etc/sources.list): set LUMARIX_MIRROR"
[ -n "$security" ] ||
    say "this machine's apt sources name no security suite: the root has none (LUMARIX_SECURITY_MIRROR names one)"
[ -z "${TMPDIR:-}" ] || say "TMPDIR ($TMPDIR) is not passed on: the run in the root has a /tmp of its own"
base_packages=git,make,ca-certificates
if ! command -v debootstrap >/dev/null; then
    say "installing debootstrap"
    apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends debootstrap >/dev/null ||
        refuse "cannot install debootstrap: apt-get install -y debootstrap"
fi
# What makes a root: the release, the mirrors, the base packages and this
# version of its set-up. Any change makes a new one.
key=$(echo "v2 $release $base_packages $mirror $security" | sha256sum | cut -c1-12)
export base_packages
cd "$here"
# Tied to the caller: the namespace's first process dies when the caller
# does (setpriv), and takes every process in the namespace with it
# (unshare --kill-child, a PID namespace).
exec setpriv --pdeathsig KILL unshare --mount --propagation unchanged --pid --fork --kill-child -- \
    bash "$here/scripts/debian-root.sh" --in-namespace "$release" "$key" "$roots" "$mirror" "$security" "$$" "$@"
