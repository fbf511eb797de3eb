# shellcheck shell=bash
# The oldest glibc a library of an ABI can load on: the oldest symbol
# version that the ABI's libc defines (GLIBC_2.4 on armhf, 2.17 on arm64,
# 2.2.5 on amd64). Read from the libc itself, so that no edit of a table can
# move it.
oldest_glibc() {  # READELF LIBC: the version, or nothing
    "$1" -VW "$2" | sed -n '/Version definition/,/Version needs/p' |
        grep -oE 'Name: GLIBC_[0-9.]+' | sed 's/Name: GLIBC_//' | sort -uV | head -n 1
}
