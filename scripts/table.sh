#!/usr/bin/env bash
# Reads the project's tables (cmake/abis.txt, cmake/drivers.txt), as
# cmake/table.cmake does: rows of cells split by '|', '#' lines and blank
# lines left out, cells trimmed; the first row names the columns.
# usage: table.sh TABLE                 the name (first cell) of every row
#        table.sh TABLE NAME COLUMN     the cell of the row named NAME in the column named COLUMN
#        table.sh TABLE - COLUMN        that column's cell of every row
# Fails, saying which names there are, on an unknown row or column; and on
# a table with two rows of one name, or a cell over 200 characters.
set -euo pipefail
[ $# -eq 1 ] || [ $# -eq 3 ] || { echo "usage: table.sh TABLE [NAME|- COLUMN]" >&2; exit 2; }
[ -r "$1" ] || { echo "table.sh: cannot read the table $1" >&2; exit 2; }
awk -F'|' -v table="$1" -v name="${2:--}" -v column="${3:-}" '
    /^[ \t]*(#|$)/ { next }
    {
        for (i = 1; i <= NF; i++) {
            gsub(/^[ \t]+|[ \t]+$/, "", $i)
            if (length($i) > 200) {
                printf "table.sh: %s: a cell of %d characters, over 200: %s\n", table, length($i), $i > "/dev/stderr"
                failed = 1; exit 2
            }
        }
        if (!header) {
            header = 1
            for (i = 1; i <= NF; i++) { index_of[$i] = i; columns = columns " " $i }
            if (column == "") column = $1
            if (!(column in index_of)) {
                printf "table.sh: no column \"%s\" in %s; its columns are:%s\n", column, table, columns > "/dev/stderr"
                failed = 1; exit 2
            }
            next
        }
        if ($1 in seen) {
            printf "table.sh: %s: two rows named \"%s\"\n", table, $1 > "/dev/stderr"
            failed = 1; exit 2
        }
        seen[$1] = 1
        rows = rows " " $1
        # Printed once the whole table has been read and found sound.
        if (name == "-" || $1 == name) { out[++lines] = $index_of[column]; found = 1 }
    }
    END {
        if (failed) exit 2
        if (!header) { printf "table.sh: %s has no header row\n", table > "/dev/stderr"; exit 2 }
        if (name != "-" && !found) {
            printf "table.sh: no row \"%s\" in %s; its rows are:%s\n", name, table, rows > "/dev/stderr"
            exit 1
        }
        for (i = 1; i <= lines; i++) print out[i]
    }' "$1"
