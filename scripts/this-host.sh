#!/usr/bin/env bash
# Prints the row of cmake/hosts.txt that this machine's Debian release is:
# the one whose version is the VERSION_ID of OS_RELEASE (default
# /etc/os-release). Prints nothing, and fails, where no row is.
# usage: this-host.sh [OS_RELEASE]
set -euo pipefail
cd "$(dirname "$0")/.."
os_release=${1:-/etc/os-release}
# shellcheck source=/dev/null
version=$(. "$os_release" && echo "${VERSION_ID:-}")
host=$(paste -d' ' <(scripts/table.sh cmake/hosts.txt) <(scripts/table.sh cmake/hosts.txt - version) |
    awk -v v="$version" '$2 == v { print $1 }')
[ -n "$host" ] || { echo "this-host.sh: no row of cmake/hosts.txt is VERSION_ID ${version:-(none)} of $os_release" >&2; exit 1; }
echo "$host"
