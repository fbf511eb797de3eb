#!/usr/bin/env bash
# The mutation run: each mutant of tests/mutants.txt (one edit a contributor
# could make to a guard of the suite, the proof, the tool, the Makefile, the
# scripts or the docs) is applied in a scratch clone of the checkout's HEAD,
# the clone's tree of the mutant is built, and the tests that must
# catch it are run. A mutant they pass survives: a check that can be broken
# unseen. Mutants marked Equivalent are not run; their reason is printed.
# A mutant whose Hosts does not name this machine's release runs there alone
# (make mutants HOST=NAME), and is counted here as run elsewhere. A mutant
# marked Alone reaches past its clone (the machine's /tmp, its processes):
# it runs after the others, with no other of the run beside it.
# usage: mutants.sh [--check | --plan] [--list FILE] [--jobs N] [--only REGEX] [--whole-tree] [--out DIR]
#   --check       check the list against the tree (each From found once in
#                 its File, every field known) and run nothing
#   --plan        check it so, then say what a run would do with each, in
#                 its order, and run nothing
#   --jobs N      clones run side by side (default 4), each building with
#                 its own jobs
#   --only REGEX  the mutants whose names match
#   --whole-tree  run a survivor again against its whole tree (but `full`)
# Prints each mutant's outcome: killed (a test it names failed), SURVIVED,
# equivalent, elsewhere (its Hosts'), or error, the list's own fault: an edit that changes nothing
# or does not build, or tests that select none or fail without it. Then the
# survivors; exits 1 if any survived or erred, or if the list does not match
# the tree. Results and logs: DIR (default out/mutants, replaced by each
# run; one holding other files is refused), RESULTS a line "NAME OUTCOME
# [TESTS]" each; RECORD, the same by name after what ran where, for
# tests/mutation-runs/.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd -P)
list=$top/tests/mutants.txt check_only='' jobs=4 only='' whole='' out=$top/out/mutants
while [ $# -gt 0 ]; do
    case $1 in
        --check) check_only=1 ;;
        --plan) check_only=plan ;;
        --list) list=$2; shift ;;
        --jobs) jobs=$2; shift ;;
        --only) only=$2; shift ;;
        --whole-tree) whole=1 ;;
        --out) out=$2; shift ;;
        *) echo "usage: mutants.sh [--check | --plan] [--list FILE] [--jobs N] [--only REGEX] [--whole-tree] [--out DIR]" >&2; exit 64 ;;
    esac
    shift
done
[[ $jobs =~ ^[1-9][0-9]*$ ]] || { echo "mutants.sh: --jobs takes a count, not '$jobs'" >&2; exit 64; }
[ -r "$list" ] || { echo "mutants.sh: cannot read the list $list" >&2; exit 2; }

# The list: stanzas of "Field: value" lines, as Debian's control files,
# separated by blank lines; '#' lines are comments. A value is the text
# after ": ", spaces and all. Read into NAME, FILE, FROM, TO, CATCH, TESTS,
# TREE, HOSTS, EQUIVALENT and ALONE, indexed by stanza.
declare -a NAME FILE FROM TO CATCH TESTS TREE HOSTS EQUIVALENT ALONE
fields=" Mutant File From To Catch Tests Tree Hosts Equivalent Alone "
problems=()
n=-1 open='' number=0
while IFS= read -r line || [ -n "$line" ]; do
    number=$((number + 1))
    [[ $line == \#* ]] && continue
    if [ -z "$line" ]; then open=; continue; fi
    key=${line%%:*}
    value=${line#*: }
    [ "$value" != "$line" ] || { [ "$line" = "$key:" ] && value=; } ||
        { problems+=("$list:$number: not a 'Field: value' line: $line"); continue; }
    [[ $fields == *" $key "* ]] || { problems+=("$list:$number: unknown field '$key' (the fields:$fields)"); continue; }
    if [ "$key" = Mutant ]; then
        [ -z "$open" ] || problems+=("$list:$number: a Mutant line in the middle of a stanza")
        n=$((n + 1)) open=1
        NAME[n]=$value FILE[n]='' FROM[n]='' TO[n]='' CATCH[n]='' TESTS[n]='' TREE[n]=x86_64 HOSTS[n]='' EQUIVALENT[n]='' ALONE[n]=''
        continue
    fi
    [ -n "$open" ] || { problems+=("$list:$number: '$key' before the stanza's Mutant line"); continue; }
    case $key in
        File) FILE[n]=$value ;; From) FROM[n]=$value ;; To) TO[n]=$value ;; Catch) CATCH[n]=$value ;;
        Tests) TESTS[n]=$value ;; Tree) TREE[n]=$value ;; Hosts) HOSTS[n]=$value ;;
        Equivalent) EQUIVALENT[n]=$value ;; Alone) ALONE[n]=$value ;;
    esac
done <"$list"

labels=" $("$top/scripts/table.sh" "$top/cmake/labels.txt" | tr '\n' ' ') $("$top/scripts/table.sh" "$top/cmake/platforms.txt" | tr '\n' ' ') "
# The trees: each ABI's, and the sanitizer presets' (every configure preset but abi).
abis=" $("$top/scripts/table.sh" "$top/cmake/abis.txt" | tr '\n' ' ') "
trees="$abis$(sed -n 's/^ *"name": *"\(x86_64-[a-z]*\)".*/\1/p' "$top/CMakePresets.json" | sort -u | tr '\n' ' ') "
# This machine's release, and the releases a mutant's Hosts may name.
hosts=" $("$top/scripts/table.sh" "$top/cmake/hosts.txt" | tr '\n' ' ') "
this_host=$("$top/scripts/this-host.sh" "${LUMARIX_OS_RELEASE:-/etc/os-release}" 2>/dev/null)
declare -A seen
# How often a mutant's From is in its File: at HEAD, what the clones hold;
# with --check, in the tree as it stands (a copy with no git history, too).
occurrences() {  # INDEX
    { if [ -n "$check_only" ]; then cat "$top/${FILE[$1]}"; else git -C "$top" show "HEAD:${FILE[$1]}"; fi; } 2>/dev/null |
        FROM=${FROM[$1]} perl -0777 -ne 'print scalar(() = /\Q$ENV{FROM}\E/g)'
}
for ((i = 0; i <= n; i++)); do
    what="the mutant ${NAME[i]}"
    [[ ${NAME[i]} =~ ^[a-z0-9_]+$ ]] || problems+=("$what: a name is lower case letters, digits and _")
    [ -z "${seen[${NAME[i]}]:-}" ] || problems+=("$what: named twice")
    seen[${NAME[i]}]=1
    [ -n "${FILE[i]}" ] && [ -n "${FROM[i]}" ] || { problems+=("$what: no File or no From"); continue; }
    [ "${FROM[i]}" != "${TO[i]}" ] || problems+=("$what: its To is its From")
    [ -n "${CATCH[i]}${EQUIVALENT[i]}" ] || problems+=("$what: no Catch (the labels whose tests must catch it), and not Equivalent")
    for label in ${CATCH[i]//|/ }; do
        [[ $labels == *" $label "* ]] || problems+=("$what: Catch names '$label', no label of cmake/labels.txt or cmake/platforms.txt")
    done
    [[ $trees == *" ${TREE[i]} "* ]] || problems+=("$what: Tree '${TREE[i]}' is none of the trees:$trees")
    for host in ${HOSTS[i]}; do
        [[ $hosts == *" $host "* ]] || problems+=("$what: Hosts names '$host', no row of cmake/hosts.txt (the hosts:$hosts)")
    done
    count=$(occurrences "$i")
    [ "$count" = 1 ] || problems+=("$what: its From is in ${FILE[i]} ${count:-0} times, not once: [${FROM[i]}]")
done
if [ ${#problems[@]} -gt 0 ]; then
    printf '%s\n' "${problems[@]}" >&2
    echo "mutants.sh: $list does not match the tree: ${#problems[@]} problem(s); mend the list (a mutant's From is the text it edits, as it stands)" >&2
    exit 1
fi
echo "mutants.sh: $((n + 1)) mutant(s) in $list match $([ -n "$check_only" ] && echo "the tree" || echo "HEAD ($(git -C "$top" rev-parse --short HEAD))")"
[ "$check_only" != 1 ] || exit 0

# Each mutant's place in the run, a line "PLACE INDEX" each, in the run's
# order: equivalent (not run), elsewhere (its Hosts'), queue (side by side)
# and, once those are done, alone.
places() {
    local i later=''
    for ((i = 0; i <= n; i++)); do
        [ -z "$only" ] || [[ ${NAME[i]} =~ $only ]] || continue
        if [ -n "${EQUIVALENT[i]}" ]; then
            echo "equivalent $i"
        elif [ -n "${HOSTS[i]}" ] && [[ " ${HOSTS[i]} " != *" $this_host "* ]]; then
            echo "elsewhere $i"
        elif [ -n "${ALONE[i]}" ]; then
            later+="alone $i"$'\n'
        else
            echo "queue $i"
        fi
    done
    printf '%s' "$later"
}
said() {  # PLACE INDEX: what a run does with the mutant, as it says it
    case $1 in
        equivalent) echo "equivalent  ${NAME[$2]}: ${EQUIVALENT[$2]}" ;;
        elsewhere) echo "elsewhere   ${NAME[$2]}: caught on ${HOSTS[$2]} alone: make mutants HOST=${HOSTS[$2]%% *}" ;;
        queue) echo "side by side ${NAME[$2]}" ;;
        alone) echo "alone       ${NAME[$2]}, after the others: ${ALONE[$2]}" ;;
    esac
}
order=$(places)
[ -n "$order" ] || { echo "mutants.sh: no mutant's name matches --only '$only'" >&2; exit 1; }
if [ "$check_only" = plan ]; then
    while read -r place i; do said "$place" "$i"; done <<<"$order"
    exit 0
fi
[ -z "$(git -C "$top" status --porcelain --untracked-files=no)" ] ||
    echo "mutants.sh: the checkout has uncommitted changes, which the run leaves out: it tests HEAD"

# The last run's results go, and nothing else: a folder that holds other
# files is no run's.
if [ -e "$out" ] && [ ! -f "$out/RESULTS" ] && [ -n "$(ls -A "$out" 2>/dev/null)" ]; then
    echo "mutants.sh: $out is not empty and holds no run's RESULTS: name a new folder with --out" >&2
    exit 2
fi
rm -rf "$out" && mkdir -p "$out/logs" || exit 2
: >"$out/RESULTS"
queue=$out/queue alone=$out/queue-alone
: >"$queue"
: >"$alone"
while read -r place i; do
    case $place in
        equivalent | elsewhere)
            echo "${NAME[i]} $place" >>"$out/RESULTS"
            said "$place" "$i" ;;
        queue) echo "$i" >>"$queue" ;;
        alone) echo "$i" >>"$alone" ;;
    esac
done <<<"$order"

# A clone's TREE, built as `make` builds it (the Makefile's preset target,
# in the clone), and its ctest, as the Makefile runs it.
build() {  # CLONE TREE LOG
    make -C "$1" "preset-$2" TESTING=ON >>"$3" 2>&1
}
tree_ctest() {  # CLONE TREE ARGUMENT...
    local clone=$1 tree=$2 preset=$2
    shift 2
    [[ $abis != *" $tree "* ]] || preset=abi
    # As `make test` runs it: in the clone's run, which its tests' makes join.
    (cd "$clone" && LUMARIX_RUN_LOCK=$(pwd -P) LUMARIX_ABI=$tree ctest --preset "$preset" --no-tests=error --label-exclude '^full$' "$@")
}
# The tests that ctest named failed in LOG since the mutant was applied
# (not those it names as disabled: a test of another release's). Read as
# text: a driver's bytes in the log make it binary to grep, which then
# names no line.
failed_since_the_mutant() {  # LOG
    sed -n '/^== the mutant$/,$p' "$1" | grep -av ' (Disabled)$' |
        sed -En 's/^[[:space:]]*[0-9]+ - ([^ ]*) \(.*/\1/p' | sort -u | tr '\n' ' '
}
worker() {  # ID QUEUE
    local clone=$out/clone-$1 queue=$2 i log status failed selected key
    local -A clean
    [ -d "$clone" ] || git clone -q "$top" "$clone" || { echo "mutants.sh: cannot clone $top" >&2; return 1; }
    while :; do
        # The next mutant off the queue, under a lock of its own: sed -i
        # makes the queue a new file, which a lock on it would not cover.
        i=$(flock "$queue.lock" bash -c 'read -r first <"$1" || exit 1; sed -i 1d "$1"; echo "$first"' - "$queue") || break
        log=$out/logs/${NAME[i]}.log
        {
            echo "== ${NAME[i]}: ${FILE[i]} in the tree ${TREE[i]}"
            echo "-  ${FROM[i]}"
            echo "+  ${TO[i]}"
        } >"$log"
        # The clean tree built first, so that the mutant's build is its own.
        if ! build "$clone" "${TREE[i]}" "$log"; then
            echo "${NAME[i]} error the clean tree does not build (log: $log)" >>"$out/RESULTS"
            echo "error       ${NAME[i]}: the clean tree does not build"
            continue
        fi
        # Its tests, there before the edit: a Catch or Tests that names no test
        # of the tree would pass every mutant off as killed (ctest's status).
        selected=$(tree_ctest "$clone" "${TREE[i]}" -N --label-regex "^(${CATCH[i]})\$" \
            ${TESTS[i]:+--tests-regex "${TESTS[i]}"} 2>&1 | sed -n 's/^Total Tests: //p')
        if [ "${selected:-0}" -eq 0 ]; then
            echo "${NAME[i]} error no test of the tree ${TREE[i]} has a label of Catch and a name Tests matches" >>"$out/RESULTS"
            echo "error       ${NAME[i]}: no test of the tree ${TREE[i]} has a label of Catch ${CATCH[i]} and a name matching ${TESTS[i]:-anything}"
            continue
        fi
        # And passing there: tests that fail without the mutant kill nothing.
        # Once a clone for each set of tests.
        key="${TREE[i]}|${CATCH[i]}|${TESTS[i]}"
        if [ -z "${clean[$key]:-}" ]; then
            echo "== its tests without the mutant" >>"$log"
            clean[$key]=passed
            tree_ctest "$clone" "${TREE[i]}" --label-regex "^(${CATCH[i]})\$" \
                ${TESTS[i]:+--tests-regex "${TESTS[i]}"} >>"$log" 2>&1 || clean[$key]=failed
        fi
        if [ "${clean[$key]}" = failed ]; then
            echo "${NAME[i]} error its tests fail without it" >>"$out/RESULTS"
            echo "error       ${NAME[i]}: its tests fail without the mutant (log: $log)"
            continue
        fi
        echo "== the mutant" >>"$log"
        FROM=${FROM[i]} TO=${TO[i]} perl -0777 -pi -e 's/\Q$ENV{FROM}\E/$ENV{TO}/' "$clone/${FILE[i]}"
        if git -C "$clone" diff --quiet -- "${FILE[i]}"; then
            echo "${NAME[i]} error its edit changed nothing" >>"$out/RESULTS"
            echo "error       ${NAME[i]}: its edit changed nothing in ${FILE[i]}"
            continue
        fi
        if ! build "$clone" "${TREE[i]}" "$log"; then
            # A mistake the compiler stops shows nothing of the tests.
            echo "${NAME[i]} error it does not build" >>"$out/RESULTS"
            echo "error       ${NAME[i]}: it does not build, so it tests nothing: make it an edit that builds (log: $log)"
        else
            tree_ctest "$clone" "${TREE[i]}" --label-regex "^(${CATCH[i]})\$" \
                ${TESTS[i]:+--tests-regex "${TESTS[i]}"} >>"$log" 2>&1
            status=$?
            failed=$(failed_since_the_mutant "$log")
            if [ $status -ne 0 ]; then
                echo "${NAME[i]} killed ${failed:-(ctest status $status)}" >>"$out/RESULTS"
                echo "killed      ${NAME[i]}: ${failed:-ctest status $status}"
            # mutants_list fails any edit of a line the list names: it holds
            # the list to the tree, and catches no fault.
            elif [ -n "$whole" ] && ! tree_ctest "$clone" "${TREE[i]}" -E '^mutants_list$' >>"$log" 2>&1; then
                failed=$(failed_since_the_mutant "$log")
                echo "${NAME[i]} killed-elsewhere $failed" >>"$out/RESULTS"
                echo "killed      ${NAME[i]}: by the whole tree, not by its Catch: $failed"
            else
                echo "${NAME[i]} survived" >>"$out/RESULTS"
                echo "SURVIVED    ${NAME[i]}: ${FILE[i]} (log: $log)"
            fi
        fi
        git -C "$clone" checkout -q -- "${FILE[i]}"
    done
}
started=$(date +%s) head=$(git -C "$top" rev-parse --short HEAD)
for ((w = 1; w <= jobs; w++)); do
    worker "$w" "$queue" &
done
wait
# Those that reach past their clone, one at a time in the first clone,
# once the others are done.
[ ! -s "$alone" ] || worker 1 "$alone"
# A mutant that no worker ran (a worker whose clone failed, one killed) is
# no pass.
while read -r place i; do
    grep -q "^${NAME[i]} " "$out/RESULTS" || {
        echo "${NAME[i]} error it did not run (its run's workers ended first)" >>"$out/RESULTS"
        echo "error       ${NAME[i]}: it did not run: its run's workers ended first"
    }
done <<<"$order"
survivors=$(awk '$2 == "survived" || $2 == "error" { print $1 }' "$out/RESULTS")
count() { awk -v o="$1" '$2 ~ o' "$out/RESULTS" | wc -l; }
seconds=$(($(date +%s) - started))
echo "mutants.sh: $(count '^killed') killed, $(count '^survived$') survived, $(count '^equivalent$') equivalent, $(count '^elsewhere$') run elsewhere, $(count '^error$') errors, of $(wc -l <"$out/RESULTS") in $seconds s (HEAD $head)"
# The run as a record for tests/mutation-runs/, whose figures the docs
# render: what ran, where and how, then each outcome, by name.
{
    listed=$(realpath --relative-base="$top" "$list")
    echo "# list: ${listed#"$top"/}"
    echo "# head: $head"
    echo "# host: $("$top/scripts/this-host.sh")"
    echo "# date: $(date -u +%F)"
    echo "# seconds: $seconds"
    echo "# options: --jobs $jobs${only:+ --only $only}${whole:+ --whole-tree}"
    sort "$out/RESULTS"
} >"$out/RECORD"
if [ -n "$survivors" ]; then
    echo "mutants.sh: survivors and errors (a survivor is a check that can be broken unseen: kill it with a test, or mark it Equivalent with the reason; an error is the list's to mend):" $survivors
    exit 1
fi
