#!/usr/bin/env bash
# Renders the docs' marked blocks from what the code and the tables define,
# so that a figure or a row is written once. A block is
#   <!-- rendered: NAME -->
#   ...
#   <!-- end rendered -->
# and NAME one of: options, exits, figures, known-rows (the check tool's and
# the proof's, printed by FACTS, the built lumarix-eglfence-facts); abis,
# drivers, platforms, hosts (cmake/'s tables); mutants (tests/mutants.txt's
# count); mutation-runs (the records of tests/mutation-runs/, each a run's
# outcomes). Each name is rendered in one block at least.
# usage: docs.sh [--check] FACTS [DOCS_DIR [TABLES_DIR]]
#   rewrites the blocks of README.md and docs/*.md in DOCS_DIR (default:
#   the checkout), from the tables of TABLES_DIR (default: cmake/); --check
#   rewrites nothing, and names each document whose blocks differ from
#   their rendering, with the difference, and fails.
set -euo pipefail
check=
[ "${1:-}" != --check ] || { check=1; shift; }
[ $# -ge 1 ] && [ $# -le 3 ] || { echo "usage: docs.sh [--check] FACTS [DOCS_DIR [TABLES_DIR]]" >&2; exit 2; }
facts=$1
top=$(cd "$(dirname "$0")/.." && pwd)
docs=${2:-$top} tables=${3:-$top/cmake}
[ -x "$facts" ] || { echo "docs.sh: $facts is not the built lumarix-eglfence-facts (make docs builds it)" >&2; exit 2; }
table() { "$top/scripts/table.sh" "$tables/$1" "${@:2}"; }
names=(options exits figures known-rows abis drivers platforms hosts mutants mutation-runs)

render() {  # NAME: the block's body
    case $1 in
    options | exits | figures | known-rows) "$facts" "$1" ;;
    abis)
        echo '| ABI | Debian architecture | compiler |'
        echo '|---|---|---|'
        for abi in $(table abis.txt); do
            compiler=$(table abis.txt "$abi" compiler)
            echo "| \`$abi\` | \`$(table abis.txt "$abi" debian)\` | \`${compiler:+$compiler-}gcc\` |"
        done
        ;;
    drivers)
        echo '| driver | its server | a witness | threads |'
        echo '|---|---|---|---|'
        for driver in $(table drivers.txt); do
            echo "| $driver | $(table drivers.txt "$driver" server) | $(table drivers.txt "$driver" witness) |" \
                "$(table drivers.txt "$driver" threads) |"
        done
        ;;
    platforms)
        echo '| platform | its server |'
        echo '|---|---|'
        for platform in $(table platforms.txt); do
            echo "| \`$platform\` | $(table platforms.txt "$platform" server) |"
        done
        ;;
    hosts)
        echo '| host | Debian | its OpenJDKs |'
        echo '|---|---|---|'
        for host in $(table hosts.txt); do
            echo "| \`$host\` | $(table hosts.txt "$host" version) ($(table hosts.txt "$host" release))" \
                "| $(table hosts.txt "$host" jdks | sed 's/ /, /g') |"
        done
        ;;
    mutants)
        echo "The list holds $(grep -c '^Mutant:' "$top/tests/mutants.txt") one-edit mutants," \
            "$(grep -c '^Equivalent:' "$top/tests/mutants.txt") of them marked equivalent and" \
            "$(grep -c '^Hosts:' "$top/tests/mutants.txt") that only one release's tests can catch" \
            "(their Hosts), which run there alone."
        ;;
    mutation-runs)
        echo '| record | list | host | at | mutants | killed | equivalent | run elsewhere | survived | erred | minutes |'
        echo '|---|---|---|---|---|---|---|---|---|---|---|'
        for record in "$top"/tests/mutation-runs/*.results; do
            awk -v name="$(basename "$record" .results)" '
                /^# [a-z]+: / { field[substr($2, 1, length($2) - 1)] = $3; next }
                { n++; o[$2 ~ /^killed/ ? "killed" : $2]++ }
                END {
                    printf "| `%s` | `%s` | %s | %s | %d | %d | %d | %d | %d | %d | %.0f |\n", name, field["list"],
                        field["host"], field["head"], n, o["killed"], o["equivalent"], o["elsewhere"],
                        o["survived"], o["error"], field["seconds"] / 60
                }' "$record"
        done
        ;;
    esac
}

status=0 used=" "
shopt -s nullglob
for doc in "$docs/README.md" "$docs"/docs/*.md; do
    out=$(mktemp)
    # Each block's body replaced by its rendering; the markers kept.
    name='' line_no=0
    while IFS= read -r line || [ -n "$line" ]; do
        line_no=$((line_no + 1))
        if [ -z "$name" ] && [[ $line =~ ^'<!-- rendered: '([a-z-]+)' -->'$ ]]; then
            name=${BASH_REMATCH[1]}
            printf '%s\n' "$line" >>"$out"
            [[ " ${names[*]} " == *" $name "* ]] ||
                { echo "docs.sh: ${doc#"$docs"/}:$line_no: no block is named '$name' (the names: ${names[*]})" >&2; rm -f "$out"; exit 2; }
            body=$(render "$name") || { echo "docs.sh: the block '$name' cannot be rendered" >&2; rm -f "$out"; exit 2; }
            printf '%s\n' "$body" >>"$out"
            used+="$name "
        elif [ -n "$name" ] && [[ $line =~ ^'<!-- rendered: ' ]]; then
            # Rendered, it would drop the page up to the next block's end.
            echo "docs.sh: ${doc#"$docs"/}:$line_no: the block '$name' has no end (<!-- end rendered -->) before this one" >&2
            rm -f "$out"
            exit 2
        elif [ -n "$name" ] && [ "$line" = '<!-- end rendered -->' ]; then
            printf '%s\n' "$line" >>"$out"
            name=''
        elif [ -z "$name" ]; then
            printf '%s\n' "$line" >>"$out"
        fi
    done <"$doc"
    [ -z "$name" ] || { echo "docs.sh: ${doc#"$docs"/}: the block '$name' has no end (<!-- end rendered -->)" >&2; rm -f "$out"; exit 2; }
    if cmp -s "$doc" "$out"; then
        rm -f "$out"
    elif [ -n "$check" ]; then
        echo "FAIL: ${doc#"$docs"/} differs from its rendering (make docs renders it):"
        diff -u --label "${doc#"$docs"/}" --label rendered "$doc" "$out" | sed 's/^/    /' || true
        rm -f "$out"
        status=1
    else
        cat "$out" >"$doc"
        rm -f "$out"
        echo "rendered ${doc#"$docs"/}"
    fi
done
for name in "${names[@]}"; do
    [[ $used == *" $name "* ]] || { echo "FAIL: no document has the block '$name'"; status=1; }
done
[ -z "$check" ] || [ "$status" -ne 0 ] || echo "ok:   every block of the docs is as rendered (${used# })"
exit $status
