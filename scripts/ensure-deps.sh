#!/usr/bin/env bash
# Installs what the build and the tests need on Debian 12, and does nothing
# when all of it is already there. Without root (or sudo), names what is
# missing and how to install it, then fails.
set -euo pipefail

foreign_arches=(armhf arm64)
packages=(
    # host toolchain and build
    cmake make g++ pkg-config binutils
    # cross toolchains for ARMv7-A and AArch64, and user-mode emulation to run their tests
    gcc-arm-linux-gnueabihf g++-arm-linux-gnueabihf binutils-arm-linux-gnueabihf
    gcc-aarch64-linux-gnu g++-aarch64-linux-gnu binutils-aarch64-linux-gnu qemu-user
    # JNI headers and javac; the JVMs that run the JVM tests and the demo
    openjdk-17-jdk-headless openjdk-17-jre-headless:armhf openjdk-17-jre-headless:arm64
    # EGL and GLES headers and Mesa's EGL, for each architecture
    libegl-dev libgles-dev libegl-mesa0 libgl1-mesa-dri
    libegl-dev:armhf libgles-dev:armhf libegl-mesa0:armhf libgl1-mesa-dri:armhf
    libegl-dev:arm64 libgles-dev:arm64 libegl-mesa0:arm64 libgl1-mesa-dri:arm64
    # GoogleTest, for each architecture; Google Benchmark and valgrind on the host
    libgtest-dev libgtest-dev:armhf libgtest-dev:arm64 libbenchmark-dev valgrind
)

missing_arches=()
for arch in "${foreign_arches[@]}"; do
    dpkg --print-foreign-architectures | grep -qx "$arch" || missing_arches+=("$arch")
done
# An unqualified name means the native package (or an Architecture: all one),
# not a foreign one of the same name.
native=$(dpkg --print-architecture)
installed() {
    local name=${1%%:*} arch=${1#*:}
    [ "$arch" != "$1" ] || arch=$native
    dpkg-query -W -f='${Architecture} ${db:Status-Status}\n' "$name" 2>/dev/null |
        grep -qE "^($arch|all) installed$"
}
missing=()
for package in "${packages[@]}"; do
    installed "$package" || missing+=("$package")
done
[ ${#missing_arches[@]} -eq 0 ] && [ ${#missing[@]} -eq 0 ] && exit 0

what=$(printf 'architecture %s, ' "${missing_arches[@]}" | sed 's/architecture , //')${missing[*]}
how() {
    echo "Install them as root with:" >&2
    for arch in "${missing_arches[@]}"; do echo "  dpkg --add-architecture $arch" >&2; done
    echo "  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
}

if [ "$(id -u)" -eq 0 ]; then
    as_root=()
elif command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
    as_root=(sudo)
else
    echo "Missing: $what" >&2
    how
    exit 1
fi

echo "Installing: $what"
if ! { for arch in "${missing_arches[@]}"; do "${as_root[@]}" dpkg --add-architecture "$arch"; done &&
       "${as_root[@]}" apt-get update -q &&
       DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"; }; then
    echo "Could not install: $what" >&2
    how
    exit 1
fi
