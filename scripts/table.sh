#!/usr/bin/env bash
# Reads the project's tables (cmake/abis.txt, cmake/drivers.txt): rows of
# cells split by '|', '#' lines and blank lines left out, cells trimmed.
# usage: table.sh TABLE                 the first cell of every row (the names)
#        table.sh TABLE NAME COLUMN     one cell of the row named NAME (columns from 1)
#        table.sh TABLE - COLUMN        that cell of every row
# Prints nothing and fails for a name that is not in the table.
set -euo pipefail
[ $# -eq 1 ] || [ $# -eq 3 ] || { echo "usage: table.sh TABLE [NAME|- COLUMN]" >&2; exit 2; }
awk -F'|' -v name="${2:-}" -v column="${3:-1}" '
    /^[ \t]*(#|$)/ { next }
    {
        for (i = 1; i <= NF; i++) gsub(/^[ \t]+|[ \t]+$/, "", $i)
        if (name == "" || name == "-" || $1 == name) { print $column; found = 1 }
    }
    END { exit found ? 0 : 1 }' "$1"
