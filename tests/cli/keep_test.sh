#!/usr/bin/env bash
# --keep as a script uses it: the forms written around entries carried into each output form, the
# plain list where there are none, and a login kept out of everything but the output.
#   tests/cli/keep_test.sh PROGRAM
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

# run NAME EXPECTED_STATUS EXPECTED_STDOUT [ARGS...]: stdin from ./stdin, stderr kept in ./err.
run() {
    local name=$1 status=$2 expected=$3
    shift 3
    "$program" "$@" <stdin >out 2>err
    local rc=$?
    [ "$rc" -eq "$status" ] || fail "$name: status $rc, expected $status ($(cat err))"
    [ "$(cat out)" = "$expected" ] || fail "$name: output"$'\n'"$(cat out)"$'\n'"expected"$'\n'"$expected"
}

# Logins here are secrets: none may show on standard error.
no_secret() {
    grep -q -e hunter2 -e 's3cret' -e 'p#ss' err && fail "$1: a login on standard error: $(cat err)"
}

printf '047.098.219.185:08080 47.98.219.185:8080 10.0.0.1:80\n1.2.3.4:3128 012.1.2.3:80 127.0.0.1:8080\n5.6.7.8:0 9.9.9.9:080\n' >plain.txt
cat >forms.txt <<'TEXT'
SOCKS5://alice:hunter2@1.2.3.4:1080 and 1.2.3.4:1080
<td>https://5.6.7.8:443</td> 5.6.7.8:3128:bob:s3cret
socks5h://1.2.3.4:1080 socks4a://9.9.9.9:1080 1.2.3.4:8080:US:HTTP
"eve:p#ss@7.7.7.7:8000" 1.1.1.1:80:2.2.2.2:90 socks5://alice:hunter2@1.2.3.4:1080
TEXT
: >stdin

# Without a form in the text, --keep writes the plain list, in every form.
for form in "" csv json url proxychains '{entry} {scheme}'; do
    for more in "" "--sort=ip" "--sort=port" "--normalize --drop-reserved"; do
        # shellcheck disable=SC2086
        "$program" ${form:+--format "$form"} $more plain.txt >expected.bytes 2>expected.err
        # shellcheck disable=SC2086
        "$program" --keep ${form:+--format "$form"} $more plain.txt >kept.bytes 2>kept.err
        cmp -s expected.bytes kept.bytes || fail "plain text, '$form' $more: --keep changed the output: $(od -c kept.bytes | head)"
        cmp -s expected.err kept.err || fail "plain text, '$form' $more: --keep changed standard error: $(cat kept.err)"
    done
done

for more in "" "--format csv" "--sort port"; do
    # shellcheck disable=SC2086
    "$program" $more -o expected.saved plain.txt 2>/dev/null
    # shellcheck disable=SC2086
    "$program" --keep $more -o kept.saved plain.txt 2>/dev/null
    cmp -s expected.saved kept.saved || fail "plain text, -o $more: --keep changed the file: $(od -c kept.saved | head)"
done

run "url" 0 $'socks5://alice:hunter2@1.2.3.4:1080\n1.2.3.4:1080\nhttps://5.6.7.8:443\nbob:s3cret@5.6.7.8:3128\nsocks5h://1.2.3.4:1080\nsocks4a://9.9.9.9:1080\n1.2.3.4:8080\neve:p%23ss@7.7.7.7:8000\n1.1.1.1:80\n2.2.2.2:90' \
    --keep --format url forms.txt
[ -s err ] && fail "url: stderr $(cat err)"
run "no format is url" 0 "$(cat out)" --keep forms.txt
"$program" --keep - <forms.txt >out 2>err
[ "$(cat out)" = "$("$program" --keep forms.txt)" ] || fail "standard input: $(cat out)"
run "csv" 0 "$(printf 'ip,port,scheme,user,pass\r\n1.2.3.4,1080,socks5,alice,hunter2\r\n1.2.3.4,1080,,,\r\n1.2.3.4,1080,socks5h,,\r\n9.9.9.9,1080,socks4a,,\r')" \
    --keep --format csv --port 1080 --not-port 8000 forms.txt
[ "$(cat err)" = "talvento-harvest: left out: 6 by --port" ] || fail "csv: $(cat err)"
run "json" 0 $'[\n{"ip":"5.6.7.8","port":3128,"user":"bob","pass":"s3cret"}\n]' --keep --format json --port 3128 forms.txt

# A UTF-16 file's forms, read with --decode.
printf 's\0o\0c\0k\0s\0005\0:\0/\0/\0u\0:\0p\0@\0001\0.\0002\0.\0003\0.\0004\0:\0008\0\n\0' >utf16.txt
run "--decode" 0 'socks5://u:p@1.2.3.4:8' --keep --decode utf16.txt

# proxychains knows no socks5h, socks4a or https, and no login with a "#".
run "proxychains" 0 $'socks5 1.2.3.4 1080 alice hunter2\nhttp 1.2.3.4 1080\nhttp 5.6.7.8 443\nhttp 5.6.7.8 3128 bob s3cret\nsocks5 1.2.3.4 1080\nsocks4 9.9.9.9 1080\nhttp 1.2.3.4 8080\nhttp 1.1.1.1 80\nhttp 2.2.2.2 90' \
    --keep --format proxychains forms.txt
[ "$(cat err)" = "talvento-harvest: left out: 1 with a login that proxychains cannot hold (a space or #)" ] \
    || fail "proxychains: $(cat err)"
no_secret proxychains

# Sorted, the forms of one entry stand together in the order found.
run "--sort ip" 0 $'1.1.1.1:80\nsocks5://alice:hunter2@1.2.3.4:1080\n1.2.3.4:1080\nsocks5h://1.2.3.4:1080\n1.2.3.4:8080\n2.2.2.2:90\nbob:s3cret@5.6.7.8:3128\nhttps://5.6.7.8:443\neve:p%23ss@7.7.7.7:8000\nsocks4a://9.9.9.9:1080' \
    --keep --sort ip forms.txt
run "--sort port" 0 $'1.1.1.1:80\n2.2.2.2:90\nhttps://5.6.7.8:443\nsocks5://alice:hunter2@1.2.3.4:1080\n1.2.3.4:1080\nsocks5h://1.2.3.4:1080\nsocks4a://9.9.9.9:1080\nbob:s3cret@5.6.7.8:3128\neve:p%23ss@7.7.7.7:8000\n1.2.3.4:8080' \
    --keep --sort port forms.txt

# --exclude of a plain entry leaves out every form of it.
printf '1.2.3.4:1080\n5.6.7.8:3128\n' >dead.txt
run "--exclude" 0 $'https://5.6.7.8:443\nsocks4a://9.9.9.9:1080\n1.2.3.4:8080\neve:p%23ss@7.7.7.7:8000\n1.1.1.1:80\n2.2.2.2:90' \
    --keep --exclude dead.txt forms.txt
[ "$(cat err)" = "talvento-harvest: left out: 4 by --exclude" ] || fail "--exclude: $(cat err)"
no_secret "--exclude"

# A new -o file that holds a login is its owner's alone; one without keeps the usual mode, and an
# existing file its own.
umask 022
run "-o" 0 '' --keep --format csv -o secret.csv forms.txt
[ "$(stat -c %a secret.csv)" = 600 ] || fail "-o with a login: mode $(stat -c %a secret.csv)"
grep -q hunter2 secret.csv || fail "-o: the login is written"
run "-o without a login" 0 '' --keep -o open.txt plain.txt
[ "$(stat -c %a open.txt)" = 644 ] || fail "-o without a login: mode $(stat -c %a open.txt)"
printf 'old\r\n' >shared.txt && chmod 640 shared.txt
run "-o over a file" 0 '' --keep -o shared.txt forms.txt
[ "$(stat -c %a shared.txt)" = 640 ] || fail "-o over a file: mode $(stat -c %a shared.txt)"
[ "$(head -c 38 shared.txt | od -c | head -1)" = "$(printf 'socks5://alice:hunter2@1.2.3.4:1080\r\n' | head -c 38 | od -c | head -1)" ] \
    || fail "-o over a file: $(od -c shared.txt | head -3)"
run "-o without --keep" 0 '' --format csv -o plain.csv forms.txt
[ "$(stat -c %a plain.csv)" = 644 ] || fail "-o without --keep: mode $(stat -c %a plain.csv)"

# Errors and warnings name files, never logins.
run "an unreadable input" 1 "$("$program" --keep forms.txt)" --keep forms.txt missing-hunter2.txt
grep -q "cannot read 'missing-hunter2.txt'" err || fail "unreadable input: $(cat err)"
mkdir dir
run "-o into a folder" 2 '' --keep -o dir forms.txt
no_secret "-o into a folder"

# With --pairs, the pairs are kept too, among the entries written whole, with their row's login
# and protocol; the entries found are those of --pairs alone.
printf 'ip,port\n1.2.3.4,80\n' >pair.csv
run "--pairs --keep" 0 '1.2.3.4:80' --pairs --keep pair.csv
printf 'socks5://9.9.9.9:1\nip,port,username,password,protocol\n1.2.3.4,80,alice,hunter2,SOCKS5\n5.6.7.8,3128,,,https\n' >login.csv
cp login.csv stdin
run "--pairs --keep, login columns" 0 $'socks5://9.9.9.9:1\nsocks5://alice:hunter2@1.2.3.4:80\nhttps://5.6.7.8:3128' \
    --pairs --keep login.csv
no_secret "--pairs --keep"
run "--pairs --keep, standard input, proxychains" 0 $'socks5 9.9.9.9 1\nsocks5 1.2.3.4 80 alice hunter2\nhttp 5.6.7.8 3128' \
    --pairs --keep --format proxychains
: >stdin
[ "$("$program" --pairs --keep --format '{ip}:{port}' login.csv)" = "$("$program" --pairs login.csv)" ] \
    || fail "--pairs --keep found other entries than --pairs"

[ "$failures" -eq 0 ] && echo "--keep: all passed"
exit $((failures > 0))
