#!/usr/bin/env bash
# The names the library exports, one a line: the global: entries of
# src/exports.map, the one place they are written down (the linker reads it).
set -euo pipefail
map=$(dirname "$0")/../src/exports.map
sed -n '/global:/,/local:/p' "$map" | sed -n 's/^[[:space:]]*\([A-Za-z_][A-Za-z0-9_]*\);.*/\1/p'
