#!/usr/bin/env bash
# The shell tests' own helpers shown what they must tell apart: within
# gives up at its limit, and says how long it took; gone tells a live
# process from an ended one and from a zombie; expect holds a value to the
# whole of what is wanted; re matches a path of regex
# characters as itself alone; md_fill quotes an app's words for the shell.
set -uo pipefail
here=$(dirname "$0")
# shellcheck source=testing/shell/checks.sh
source "$here/checks.sh"
# shellcheck source=testing/shell/markdown.sh
source "$here/markdown.sh"

# within: a test that never holds fails at the limit, not before or long
# after; one that holds at once passes at once.
within 0.3 false
status=$? spent=$took
[ "$status" -ne 0 ] && awk -v t="$spent" 'BEGIN { exit !(t >= 0.3 && t < 2) }' &&
    pass "within 0.3 false gives up after $spent s" ||
    fail "within 0.3 false: status $status after $spent s"
within 5 true && awk -v t="$took" 'BEGIN { exit !(t < 1) }' &&
    pass "within 5 true holds at once ($took s)" ||
    fail "within 5 true: failed, or took $took s"

# gone: this shell lives; an ended, reaped child is gone, and so is a
# zombie, which no kill reaches.
gone $$ && fail "gone: this shell is gone" || pass "gone: this shell lives"
sleep 30 &
alive=$!
gone "$alive" && fail "gone: a sleeping child is gone" || pass "gone: a sleeping child lives"
kill "$alive"
wait "$alive" 2>/dev/null
gone "$alive" && pass "gone: a killed, reaped child is gone" || fail "gone: a killed, reaped child lives"
# A zombie: a child of a process that does not reap it.
pidfile=$(mktemp)
bash -c 'sleep 0.1 </dev/null >/dev/null 2>&1 & echo $! >"$1"; exec sleep 10 </dev/null >/dev/null 2>&1' - "$pidfile" &
parent=$!
within 3 test -s "$pidfile"
zombie=$(cat "$pidfile")
is_zombie() { [ "$(ps -o stat= -p "$zombie" 2>/dev/null | cut -c1)" = Z ]; }
within 3 is_zombie
gone "$zombie" && pass "gone: a zombie is gone" || fail "gone: a zombie ($(ps -o stat= -p "$zombie")) lives"
kill "$parent"
rm -f "$pidfile"

# expect: equal passes; a prefix, an extension or a case apart fails (its
# verdict read from a subshell, whose FAIL line is not this test's).
for pair in 'ab|ab|ok' 'ab|abc|FAIL' 'abc|ab|FAIL' 'ab|aB|FAIL' '|x|FAIL' 'x||FAIL'; do
    IFS='|' read -r got want verdict <<<"$pair"
    said=$(failures=0; expect "a case" "$got" "$want"; echo "failures=$failures")
    [[ $said == "$verdict"* && $said == *"failures=$([ "$verdict" = ok ] && echo 0 || echo 1)" ]] &&
        pass "expect [$got] for [$want]: $verdict" || fail "expect [$got] for [$want] said: ${said/FAIL/F*IL}"
done

# re: each regex character of a path is itself, and only itself.
for path in '/a b/x.y' '/a$b/c' '/a+b/(c)' '/a[b]/c*d' '/a^b/c?d{2}' '/a|b/c\d'; do
    pattern=$(re "$path")
    grep -qxE -- "$pattern" <<<"$path" && ! grep -qxE -- "$pattern" <<<"$(tr '][.*^$+?(){}|\\' z <<<"$path")" &&
        pass "re: [$path] matches itself alone" ||
        fail "re: [$path] as [$pattern]"
done

# md_fill: the app's words quoted for the shell, a space, a $ and a quote
# among them; LIB and the app's words both literal to sed.
line=$(echo 'LD_PRELOAD=LIB java ... your app ...' | md_fill '/lib & \x/egl.so' java -jar "/my app/\$x'q.jar")
# shellcheck disable=SC2016
expect "md_fill: a line with both placeholders" "$line" 'LD_PRELOAD=/lib & \x/egl.so java -jar /my\ app/\$x\'"'"'q.jar '
eval "words=(${line#LD_PRELOAD=* java })" 2>/dev/null
expect "md_fill: the app's words, read back by the shell" "${words[*]:-}" "-jar /my app/\$x'q.jar"

checks_finish "the shell helpers"
