#!/usr/bin/env bash
# The build's javac is the release's default OpenJDK of this machine's own
# architecture, by its path, as cmake/hosts.txt and dpkg name it: never
# /usr/bin/java's, which a JDK installed for an emulated ABI can take. The
# tree's own, and a small project's that finds it as the tree does with a
# decoy JDK first on PATH.
# usage: build-jdk.sh SOURCE_DIR JAVAC WORK_DIR
set -u
# shellcheck source=testing/shell/checks.sh
source "$(dirname "$0")/../../testing/shell/checks.sh"
[ $# -eq 3 ] || { echo "usage: build-jdk.sh SOURCE_DIR JAVAC WORK_DIR" >&2; exit 2; }
source_dir=$1 javac=$2 work=$3
host=$("$source_dir/scripts/this-host.sh") || { fail "this machine is no host of cmake/hosts.txt"; checks_finish "the build's JDK"; exit; }
jdk=$("$source_dir/scripts/table.sh" "$source_dir/cmake/hosts.txt" "$host" jdks | cut -d' ' -f1)
want=/usr/lib/jvm/java-$jdk-openjdk-$(dpkg --print-architecture)/bin/javac
expect "the build's javac" "$javac" "$want"
# The decoy: a java and a javac that say they are a JDK 17, first on PATH.
rm -rf "$work"
mkdir -p "$work/decoy/bin"
for tool in java javac; do
    printf '#!/bin/sh\necho "openjdk version \\"17.0.99\\" 2099-01-01" >&2\necho "javac 17.0.99"\n' >"$work/decoy/bin/$tool"
    chmod +x "$work/decoy/bin/$tool"
done
found=$(PATH=$work/decoy/bin:$PATH cmake -S "$source_dir/tests/unit/build-jdk" -B "$work/build" \
    -DLUMARIX_SOURCE_DIR="$source_dir" 2>&1 | sed -n 's/^-- javac: //p')
expect "the javac found with a decoy JDK first on PATH" "$found" "$want"
checks_finish "the build's JDK"
