#!/usr/bin/env bash
# The command line as a script uses it: what it writes, where, and its exit status.
#   tests/cli/harvest_cli_test.sh [RUNNER] PROGRAM
# RUNNER starts PROGRAM: wine starts talvento-harvest.exe, whose paths are then those of Wine's
# drive Z: and whose causes of failure the texts of Windows.
set -uo pipefail

runner=()
if [ $# -eq 2 ]; then
    runner=("$1")
    shift
fi
program=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0

windows=false
[[ $program == *.exe ]] && windows=true
# The system's causes, each as Wine words it or as Windows does.
if $windows; then
    no_file=("File not found." "The system cannot find the file specified.")
    no_path=("Path not found." "The system cannot find the path specified.")
    not_folder=("${no_path[@]}")
else
    no_file=("No such file or directory")
    no_path=("No such file or directory")
    not_folder=("Not a directory")
fi

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

harvest() {
    "${runner[@]}" "$program" "$@"
}

# has_line PREFIX CAUSE...: whether ./err holds a line that is PREFIX followed by one of the causes.
has_line() {
    local prefix=$1 cause
    shift
    for cause in "$@"; do
        grep -qxF -- "$prefix$cause" err && return 0
    done
    return 1
}

# run NAME EXPECTED_STATUS EXPECTED_STDOUT [ARGS...]: runs the program with stdin from ./stdin,
# keeping its stderr in ./err.
run() {
    local name=$1 status=$2 expected=$3
    shift 3
    local out rc
    out=$(harvest "$@" <stdin 2>err)
    rc=$?
    [ "$rc" -eq "$status" ] || fail "$name: status $rc, expected $status ($(cat err))"
    [ "$out" = "$expected" ] || fail "$name: output"$'\n'"$out"$'\n'"expected"$'\n'"$expected"
}

# A tree with every kind of entry the folder rules tell apart.
mkdir -p tree/sub tree/.hidden
printf 'one 10.0.0.1:8080 two 1.2.3.4:80\r\nagain 10.0.0.1:8080\n' >tree/a.txt
printf '<td>5.6.7.8:3128</td><td>1.2.3.4:80</td>' >tree/sub/b.HTML
printf '9.9.9.9:99' >tree/small.txt                 # 10 bytes: too small for a folder scan
printf '8.8.8.8:8 is no source here\n' >tree/notes.doc
printf '7.7.7.7:7 hidden away\n' >tree/.hidden/c.txt
printf '300.1.1.1:80 1.1.1.1:65536 2.2.2.2:65535\n' >tree/valid.csv
: >stdin

run "a folder by the folder rules" 0 $'10.0.0.1:8080\n1.2.3.4:80\n5.6.7.8:3128\n2.2.2.2:65535' tree
[ -s err ] && fail "stderr is not a terminal, yet: $(cat err)"
run "files named are read whatever their name and size" 0 $'9.9.9.9:99\n8.8.8.8:8\n10.0.0.1:8080\n1.2.3.4:80' \
    tree/small.txt tree/notes.doc -- tree/a.txt
run "entries new once across inputs" 0 $'5.6.7.8:3128\n1.2.3.4:80\n10.0.0.1:8080' tree/sub tree/a.txt
run "--sort ip" 0 $'1.2.3.4:80\n10.0.0.1:8080\n2.2.2.2:65535\n5.6.7.8:3128' --sort ip tree
run "--sort=port" 0 $'1.2.3.4:80\n5.6.7.8:3128\n10.0.0.1:8080\n2.2.2.2:65535' --sort=port tree
run "-s port" 0 $'1.2.3.4:80\n5.6.7.8:3128\n10.0.0.1:8080\n2.2.2.2:65535' -s port tree

# Standard input, cut into lines at CR, LF and CR LF, as the text box would be.
printf '1.1.1.1:1\r2.2.2.2:2\r\n3.3.3.3:3\n1.1.1.1:1 4.4.4.4:4' >stdin
run "no path reads standard input" 0 $'1.1.1.1:1\n2.2.2.2:2\n3.3.3.3:3\n4.4.4.4:4'
run "- reads standard input in its place" 0 $'5.6.7.8:3128\n1.2.3.4:80\n1.1.1.1:1\n2.2.2.2:2\n3.3.3.3:3\n4.4.4.4:4\n10.0.0.1:8080' \
    tree/sub - tree/a.txt
# A kept list drops the repeat of an earlier input too (1.2.3.4:80 of tree/sub in tree/a.txt).
run "a sorted list across inputs" 0 $'1.1.1.1:1\n2.2.2.2:2\n3.3.3.3:3\n4.4.4.4:4\n1.2.3.4:80\n5.6.7.8:3128\n10.0.0.1:8080' \
    --sort port tree/sub - tree/a.txt
printf '1.1.1.1:1\0002.2.2.2:2\n' >stdin
run "standard input ends at a NUL" 0 '1.1.1.1:1'
: >stdin

# -o writes the bytes that Save writes; an empty list, an empty file.
run "-o" 0 '' -o saved.txt tree/a.txt
[ "$(od -An -tx1 saved.txt)" = "$(printf '10.0.0.1:8080\r\n1.2.3.4:80\r\n' | od -An -tx1)" ] \
    || fail "-o bytes: $(od -c saved.txt)"
run "-o with --sort" 0 '' --output=sorted.txt --sort ip tree/a.txt
[ "$(od -An -tx1 sorted.txt)" = "$(printf '1.2.3.4:80\r\n10.0.0.1:8080\r\n' | od -An -tx1)" ] \
    || fail "-o --sort bytes: $(od -c sorted.txt)"
printf 'old' >empty.txt
mkdir nothing && printf 'no address\n' >nothing/plain.txt
run "-o, nothing found" 0 '' -o empty.txt nothing --sort ip
[ -f empty.txt ] && [ ! -s empty.txt ] || fail "-o, nothing found: $(od -c empty.txt)"

# A pipe or a device named is read to its end as standard input is, in its place.
if $windows; then
    run "a device named" 0 '' NUL
    # Expanded by the program, in the order of the system's listing; one that matches nothing stays.
    run "a wildcard" 0 $'10.0.0.1:8080\n1.2.3.4:80\n9.9.9.9:99' 'tree/*.txt'
    run "a wildcard that matches nothing" 1 '' 'tree/*.none'
    grep -q "^talvento-harvest: cannot read 'tree/\*.none': " err || fail "wildcard: $(cat err)"
else
    mkfifo pipe
    printf '6.6.6.6:6\r\n1.2.3.4:80\n' >pipe &
    run "a FIFO named" 0 $'10.0.0.1:8080\n1.2.3.4:80\n6.6.6.6:6' tree/a.txt pipe
    wait
    run "a pipe named" 0 $'7.7.7.7:7\n10.0.0.1:8080\n1.2.3.4:80' <(printf '7.7.7.7:7 and 10.0.0.1:8080') tree/a.txt
    run "a device named" 0 '' /dev/null
fi

# --decode: a UTF-16 list and a saved web page read as their text, a folder's .mhtml files too;
# without it, as they stand. A file that cannot be read still counts.
mkdir web
printf '\377\3761\000.\0002\000.\0003\000.\0004\000:\0008\0000\000\r\000\n\000' >web/list.txt
printf '%s\r\n' 'MIME-Version: 1.0' 'Content-Type: multipart/related;' '	boundary="----=_Part"' '' \
    '------=_Part' 'Content-Type: text/html' 'Content-Transfer-Encoding: quoted-printable' '' \
    '<td>10.0.0.3:80=' '80</td><td>1=' '92.168.0.1:3128</td>' '------=_Part--' >web/page.mhtml
cp web/page.mhtml web/page.mht
run "without --decode" 0 $'10.0.0.3:80\n92.168.0.1:3128' web
run "--decode" 0 $'1.2.3.4:80\n10.0.0.3:8080\n192.168.0.1:3128' --decode web
run "--decode, files named" 1 $'10.0.0.3:8080\n192.168.0.1:3128\n1.2.3.4:80' web/page.mhtml missing.txt web/list.txt --decode

# --pairs: a proxy site's table, a CSV and a JSON export, a copied table; a folder's .json and .tsv
# files too. Without it, only what is written whole; with --decode, the table of a saved page.
mkdir published
printf '<table>\n<tr><th>IP Address</th><th>Port</th></tr>\n<tr><td>113.120.189.184</td>\n<td>9999</td></tr></table>\n' \
    >published/site.html
printf '\357\273\277ip,port,country\r\n"5.6.7.8",3128,DE\r\n' >published/export.csv
printf '[{"ip": "10.1.1.1", "port": 4153},\n {"port": "80", "host": "1.2.3.4"}]\n' >published/export.json
printf '2.2.2.2\t8080\tHTTP\n7.7.7.7:7 seen 10.0.0.1 2 times\n' >published/copied.tsv
run "without --pairs" 0 '' published
run "--pairs" 0 $'7.7.7.7:7\n1.2.3.4:80\n5.6.7.8:3128\n10.1.1.1:4153\n2.2.2.2:8080\n113.120.189.184:9999' \
    --pairs --sort port published
run "--pairs, files named" 0 $'113.120.189.184:9999\n10.1.1.1:4153\n1.2.3.4:80' \
    --pairs published/site.html published/export.json
# A table copied from a browser, through standard input: the same as the file.
cp published/copied.tsv stdin
run "--pairs, standard input" 0 $'2.2.2.2:8080\n7.7.7.7:7' --pairs
run "without --pairs, standard input" 0 '7.7.7.7:7'
: >stdin
mkdir saved
printf '%s\r\n' 'MIME-Version: 1.0' 'Content-Type: multipart/related;' '	boundary="----=_Part"' '' \
    '------=_Part' 'Content-Type: text/html' 'Content-Transfer-Encoding: quoted-printable' '' \
    '<table><tr><td>10.9.8.7</td><td>80=' '80</td></tr></table>' '------=_Part--' >saved/page.mhtml
run "--pairs, a saved page as it stands" 0 '' --pairs saved/page.mhtml
run "--pairs --decode, a saved page" 0 '10.9.8.7:8080' --pairs --decode saved

# Inputs that cannot be read: a warning each, the rest still written, status 1.
run "missing and unreadable inputs" 1 $'10.0.0.1:8080\n1.2.3.4:80' missing.txt tree/a.txt tree/a.txt/below
has_line "talvento-harvest: cannot read 'missing.txt': " "${no_file[@]}" || fail "missing: $(cat err)"
has_line "talvento-harvest: cannot read 'tree/a.txt/below': " "${not_folder[@]}" || fail "below a file: $(cat err)"
[ "$(wc -l <err)" -eq 2 ] || fail "one line per unreadable input: $(cat err)"
run "-o is still written when an input is missing" 1 '' -o partial.txt tree/a.txt missing.txt
[ "$(od -An -tx1 partial.txt)" = "$(printf '10.0.0.1:8080\r\n1.2.3.4:80\r\n' | od -An -tx1)" ] || fail "partial -o"

# Usage errors and outputs that cannot be written: status 2 and one line that says why.
for args in "--bogus" "--sort" "--sort name" "-o" "-x tree"; do
    # shellcheck disable=SC2086
    run "usage: $args" 2 '' $args
    [ "$(wc -l <err)" -eq 1 ] && grep -q '^talvento-harvest: ' err || fail "usage message for $args: $(cat err)"
done
run "-o into a missing folder" 2 '' -o no/such/folder.txt tree/a.txt
# As the system names it in full: under Wine, on drive Z: with Windows' separators.
shown=$work/no/such/folder.txt
$windows && shown="Z:${shown//\//\\}"
has_line "talvento-harvest: Cannot create file \"$shown\". " "${no_path[@]}" || fail "save error text: $(cat err)"
if ! $windows; then
    "$program" tree >/dev/full 2>err
    rc=$?
    [ "$rc" -eq 2 ] && grep -qx 'talvento-harvest: cannot write to standard output: No space left on device' err \
        || fail "a full output: status $rc, $(cat err)"
fi

# A reader that stops early (| head) ends the program quietly, long before its input ends.
for i in $(seq 0 255); do
    for j in $(seq 0 255); do echo "10.$i.$j.1:8080"; done
done >many.txt
out=$(harvest many.txt 2>err | head -n 2)
rc=${PIPESTATUS[0]}
[ "$out" = $'10.0.0.1:8080\n10.0.1.1:8080' ] || fail "| head output: $out"
[ "$rc" -eq 0 ] && [ ! -s err ] || fail "| head: status $rc, stderr $(cat err)"

# --help and --version on standard output, status 0.
run "--help" 0 "$(harvest -h)" --help
grep -q '^Usage: talvento-harvest \[OPTION...\] \[--\] \[PATH...\]$' <(harvest --help) || fail "--help text"
run "--version" 0 'talvento-harvest 0.1' --version

# A progress line only where standard error is a terminal (under Wine, the console it gives a
# program started on a terminal, drawn in UTF-8), the name shown right in any language and the
# line's end cleared by the control, which the terminal gets as such.
if command -v script >/dev/null; then
    cp many.txt 'списки.txt'
    LANG=C.UTF-8 script -qec "${runner[*]} '$program' 'списки.txt' >/dev/null" /dev/null >tty.txt
    grep -q $'file 1 of 1: списки.txt\033\\[K' tty.txt || fail "no progress on a terminal: $(od -c tty.txt | head)"
fi

[ "$failures" -eq 0 ] && echo "command line: all passed"
exit $((failures > 0))
