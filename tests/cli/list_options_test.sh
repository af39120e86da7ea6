#!/usr/bin/env bash
# The list options as a script uses them: the forms written, the entries left out, and what is
# said about them on standard error.
#   tests/cli/list_options_test.sh PROGRAM
set -uo pipefail

program=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# run NAME EXPECTED_STATUS EXPECTED_STDOUT [ARGS...]: stdin from ./stdin, stderr kept in ./err, the
# output's bytes in ./out.
run() {
    local name=$1 status=$2 expected=$3
    shift 3
    "$program" "$@" <stdin >out 2>err
    local rc=$?
    [ "$rc" -eq "$status" ] || fail "$name: status $rc, expected $status ($(cat err))"
    [ "$(cat out)" = "$expected" ] || fail "$name: output"$'\n'"$(cat out)"$'\n'"expected"$'\n'"$expected"
}

# bytes FILE EXPECTED: FILE holds exactly the bytes printf makes of EXPECTED.
bytes() {
    [ "$(od -An -tx1 "$1")" = "$(printf "$2" | od -An -tx1)" ] || fail "bytes of $1: $(od -c "$1")"
}

printf '047.098.219.185:08080 47.98.219.185:8080 10.0.0.1:80\n1.2.3.4:3128 012.1.2.3:80 127.0.0.1:8080\n5.6.7.8:0 9.9.9.9:080\n' >list.txt
: >stdin

# Without the options, nothing changes.
run "no options" 0 $'047.098.219.185:08080\n47.98.219.185:8080\n10.0.0.1:80\n1.2.3.4:3128\n012.1.2.3:80\n127.0.0.1:8080\n5.6.7.8:0\n9.9.9.9:080' list.txt
[ -s err ] && fail "no options: stderr $(cat err)"

# The forms: standard output and -o carry the same bytes, CR LF for CSV alone.
run "a template" 0 $'47.98.219.185\t8080\n1.2.3.4\t3128\n12.1.2.3\t80\n9.9.9.9\t80' --normalize --drop-reserved --format $'{ip}\t{port}' list.txt
run "proxychains" 0 $'http 047.098.219.185 8080\nhttp 47.98.219.185 8080\nhttp 1.2.3.4 3128\nhttp 9.9.9.9 80' \
    --format proxychains --drop-reserved list.txt
grep -qx 'talvento-harvest: left out: 4 reserved (--drop-reserved)' err || fail "proxychains: $(cat err)"
[ "$(wc -l <err)" -eq 1 ] || fail "one line for what was left out: $(cat err)"
run "url" 0 $'10.0.0.1:80\n1.2.3.4:3128\n012.1.2.3:80\n9.9.9.9:080' --format=url --port 3128,80 list.txt
for form in csv json url proxychains '{entry}'; do
    for sort in "" "--sort=ip"; do
        # shellcheck disable=SC2086
        "$program" --format "$form" $sort list.txt >stdout.bytes 2>err || fail "$form $sort: $(cat err)"
        # shellcheck disable=SC2086
        run "$form $sort to -o" 0 '' --format "$form" $sort -o saved.bytes list.txt
        cmp -s stdout.bytes saved.bytes || fail "$form $sort: -o and standard output differ: $(od -c saved.bytes | head)"
    done
done
"$program" --format csv --not-port 80,3128,8080 list.txt >out 2>err
bytes out 'ip,port,scheme,user,pass\r\n5.6.7.8,0,,,\r\n'
"$program" --format json --normalize --port 80 list.txt >out 2>err
bytes out '[\n{"ip":"10.0.0.1","port":80},\n{"ip":"12.1.2.3","port":80},\n{"ip":"9.9.9.9","port":80}\n]\n'
grep -qx 'talvento-harvest: left out: 4 by --port' err || fail "json: $(cat err)"
"$program" --format json --port 1 list.txt >out 2>err
bytes out '[\n]\n'
"$program" --format csv -o none.csv --port 1 list.txt 2>err
bytes none.csv 'ip,port,scheme,user,pass\r\n'

# --normalize before the repeats are dropped: the first spelling stands for all.
run "--normalize" 0 $'47.98.219.185:8080\n10.0.0.1:80\n1.2.3.4:3128\n12.1.2.3:80\n127.0.0.1:8080\n5.6.7.8:0\n9.9.9.9:80' --normalize list.txt
[ -s err ] && fail "--normalize says nothing: $(cat err)"
run "--normalize --sort port" 0 $'5.6.7.8:0\n10.0.0.1:80\n12.1.2.3:80\n9.9.9.9:80\n1.2.3.4:3128\n47.98.219.185:8080\n127.0.0.1:8080' --normalize --sort port list.txt
run "--normalize -o keeps the saved form" 0 '' --normalize --sort ip -o normal.txt list.txt
bytes normal.txt '1.2.3.4:3128\r\n10.0.0.1:80\r\n12.1.2.3:80\r\n127.0.0.1:8080\r\n47.98.219.185:8080\r\n5.6.7.8:0\r\n9.9.9.9:80\r\n'
# Without it the octal reading counts (012 is 10), with it only the decimal one.
run "--drop-reserved" 0 $'047.098.219.185:08080\n47.98.219.185:8080\n1.2.3.4:3128\n9.9.9.9:080' --drop-reserved list.txt
run "--drop-reserved --normalize" 0 $'47.98.219.185:8080\n1.2.3.4:3128\n12.1.2.3:80\n9.9.9.9:80' --normalize --drop-reserved list.txt
grep -qx 'talvento-harvest: left out: 3 reserved (--drop-reserved)' err || fail "--drop-reserved count: $(cat err)"
run "--port and --not-port" 0 $'9.9.9.9:080' --port 80,0080 --not-port 0,8080 --drop-reserved list.txt
grep -qx 'talvento-harvest: left out: 4 reserved (--drop-reserved), 3 by --port' err || fail "ports: $(cat err)"

# --exclude: the entries of other lists, harvested by the same rules and options, left out.
printf 'dead: 47.98.219.185:8080, 9.9.9.9:80\n' >dead.txt
printf '<td>1.2.3.4:3128</td>\n' >dead.html
run "--exclude" 0 $'047.098.219.185:08080\n10.0.0.1:80\n012.1.2.3:80\n127.0.0.1:8080\n5.6.7.8:0\n9.9.9.9:080' --exclude dead.txt --exclude=dead.html list.txt
grep -qx 'talvento-harvest: left out: 2 by --exclude' err || fail "--exclude count: $(cat err)"
run "--exclude --normalize" 0 $'10.0.0.1:80\n12.1.2.3:80\n127.0.0.1:8080\n5.6.7.8:0' --normalize --exclude dead.txt --exclude dead.html list.txt
run "--exclude from a pipe" 0 $'1.2.3.4:3128\n12.1.2.3:80' --drop-reserved --normalize --exclude <(cat dead.txt) list.txt
printf '9.9.9.9:080\n' >stdin
run "--exclude from standard input" 0 $'047.098.219.185:08080\n47.98.219.185:8080\n1.2.3.4:3128' --exclude - --drop-reserved list.txt
: >stdin
# A list that cannot be read: status 2 and no output at all, to standard output or -o.
run "--exclude of a missing file" 2 '' --exclude missing.txt --format csv list.txt
grep -q "^talvento-harvest: cannot read 'missing.txt': " err && grep -qx "talvento-harvest: --exclude: cannot use 'missing.txt'" err \
    || fail "--exclude missing: $(cat err)"
run "--exclude of a missing file with -o" 2 '' --exclude dead.txt --exclude missing.txt -o never.txt list.txt
[ -e never.txt ] && fail "-o written despite an unreadable --exclude"
mkdir locked && printf '1.1.1.1:1 and more text\n' >locked/a.txt && chmod 000 locked/a.txt
if [ ! -r locked/a.txt ]; then
    run "--exclude of a folder with an unreadable file" 2 '' --exclude locked list.txt
fi
chmod 644 locked/a.txt

# Usage errors: status 2, one line naming what is wrong, nothing read.
for args in "--format" "--format {host}" "--format {ip" "--format ip}" "--format CSV" "--port" "--port 65536" \
    "--port 80,,81" "--not-port x" "--exclude="; do
    # shellcheck disable=SC2086
    run "usage: $args" 2 '' $args list.txt
    [ "$(wc -l <err)" -eq 1 ] && grep -q '^talvento-harvest: ' err || fail "usage message for $args: $(cat err)"
done
"$program" --format '{host}:{port}' list.txt 2>err
grep -q "unknown field '{host}'" err || fail "the unknown field is named: $(cat err)"

# A reader that stops early hears nothing of what was left out.
for i in $(seq 0 255); do
    for j in $(seq 0 255); do echo "10.$i.$j.1:8080 1.$i.$j.1:8080"; done
done >many.txt
out=$("$program" --drop-reserved --format '{ip}' many.txt 2>err | head -n 2)
[ "$out" = $'1.0.0.1\n1.0.1.1' ] || fail "| head: $out"
[ -s err ] && fail "| head: stderr $(cat err)"

[ "$failures" -eq 0 ] && echo "list options: all passed"
exit $((failures > 0))
