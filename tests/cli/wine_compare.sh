#!/usr/bin/env bash
# talvento-harvest.exe under Wine beside the Linux talvento-harvest, on the same inputs: the same
# standard output byte for byte (LF line ends on both), the same saved list (CR LF on both), the
# same exit statuses; over a folder tree the entries in the order of Windows' listing.
#   tests/cli/wine_compare.sh LINUX_PROGRAM WINE WINDOWS_PROGRAM
set -uo pipefail

linux=$(realpath "$1")
wine=$2
windows=$(realpath "$3")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0
compared=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# same NAME [ARGS...]: both programs on the same arguments, standard input from ./stdin; their
# standard output and status must agree. The status is left in $status, the outputs in
# linux.out, windows.out, their standard error in linux.err, windows.err.
same() {
    local name=$1 linux_status
    shift
    "$linux" "$@" <stdin >linux.out 2>linux.err
    linux_status=$?
    "$wine" "$windows" "$@" <stdin >windows.out 2>windows.err
    status=$?
    compared=$((compared + 1))
    cmp -s linux.out windows.out || fail "$name: standard output differs ($(cmp linux.out windows.out 2>&1))"
    [ "$linux_status" -eq "$status" ] || fail "$name: status $linux_status on Linux, $status on Windows"
}

# same_saved NAME [ARGS...]: both save their list with -o; the files must agree byte for byte.
same_saved() {
    local name=$1 linux_status
    shift
    rm -f linux.saved windows.saved
    "$linux" -o linux.saved "$@" <stdin 2>linux.err
    linux_status=$?
    "$wine" "$windows" -o windows.saved "$@" <stdin 2>windows.err
    status=$?
    compared=$((compared + 1))
    cmp -s linux.saved windows.saved || fail "$name: saved lists differ ($(cmp linux.saved windows.saved 2>&1))"
    [ "$linux_status" -eq "$status" ] || fail "$name: status $linux_status on Linux, $status on Windows"
    [ -s linux.saved ] && grep -q $'\r$' linux.saved || fail "$name: no CR LF list saved"
}

# as_listed NAME PATHS -- ARGS...: the Windows program on ARGS gives what the Linux program gives
# on PATHS, the files that ARGS stand for on Windows, in their order there.
as_listed() {
    local name=$1 paths=()
    shift
    while [ "$1" != -- ]; do
        paths+=("$1")
        shift
    done
    shift
    "$linux" "${paths[@]}" >expected.out 2>&1 </dev/null
    "$wine" "$windows" "$@" >windows.out 2>windows.err </dev/null
    status=$?
    compared=$((compared + 1))
    cmp -s expected.out windows.out || fail "$name: not the entries in Windows' order$(diff expected.out windows.out)"
    [ "$status" -eq 0 ] && [ ! -s windows.err ] || fail "$name: status $status, $(cat windows.err)"
}

# Texts of every kind the scanner tells apart, and one big enough to be read in chunks by helper
# threads (8 MB and more).
printf 'one 10.0.0.1:8080 two 1.2.3.4:80\r\nagain 10.0.0.1:8080\r\n' >crlf.txt
printf '1.1.1.1:1\r2.2.2.2:2\n\r3.3.3.3:3\0004.4.4.4:4\n' >breaks.txt
printf '300.1.1.1:80 1.1.1.1:65536 2.2.2.2:65535 01.2.3.4:5 1.2.3.4:05 5.6.7.8:9x 9.8.7.6:5:4 1.2.3.4.5:6\n' >edges.csv
awk 'BEGIN {
    srand(7)
    for (i = 0; i < 400000; i++) {
        r = int(rand() * 6)
        if (r == 0) printf "<tr><td>%d.%d.%d.%d</td><td>%d</td></tr>\n", rand() * 300, rand() * 256, rand() * 256, rand() * 256, rand() * 70000
        else if (r == 1) printf "%d.%d.%d.%d:%d\r\n", rand() * 256, rand() * 256, rand() * 4, rand() * 256, rand() * 70000
        else if (r == 2) printf "%d.%d.%d.%d:%d.%d.%d.%d:%d ", rand() * 256, rand() * 256, rand() * 256, rand() * 256, rand() * 99999, rand() * 256, rand() * 256, rand() * 256, rand() * 9999
        else if (r == 3) printf "12:30:45 0%d.1.1.1:80 %d..%d.%d:%d\n", rand() * 9, rand() * 256, rand() * 256, rand() * 256, rand() * 999
        else printf "%d.%d.%d.%d:%d and text\n", rand() * 256, rand() * 256, rand() * 256, rand() * 256, rand() * 65536
    }
}' >big.txt
: >stdin

for file in crlf.txt breaks.txt edges.csv big.txt; do
    same "file $file" "$file"
    same "file $file, --sort ip" --sort ip "$file"
    same "file $file, --sort port" --sort port "$file"
    same_saved "file $file, -o" "$file"
    cp "$file" stdin
    same "standard input from $file" -
    same "standard input from $file, --sort port" --sort port
    : >stdin
done
[ "$(wc -l <linux.out)" -gt 100000 ] || fail "the big file gave few entries"

# --keep: schemes and logins around entries, across the big file's pieces too.
printf 'SOCKS5://u:p@1.2.3.4:1080 1.2.3.4:8080:user:pw\r\nhttps://5.6.7.8:443 1.2.3.4:8080:US:HTTP a:b#c@7.7.7.7:80\n' >forms.txt
awk '{ print "socks5h://u" NR ":p@" $0 ":x:y" }' big.txt >>forms.txt
for form in url proxychains csv; do
    same "--keep --format $form" --keep --format "$form" forms.txt
    same "--keep --format $form, --sort port" --keep --format "$form" --sort port forms.txt
done
cp forms.txt stdin
same "--keep, standard input" --keep -
: >stdin
same_saved "--keep, -o" --keep forms.txt

# A tree whose listing orders differ: Linux's by the bytes of the names, Windows' by their upper
# case, unit by unit (NTFS's order, which Wine keeps too), so "Beta.TXT" comes after "alpha.txt"
# and "_under.txt" after "Zeta". Names outside any ANSI code page, a link back to an ancestor
# (made here, which Wine shows as a folder) and entries that the folder rules pass over.
mkdir -p tree/Zeta tree/sub/deeper tree/.hidden tree/Über
entry=0
for name in alpha.txt Beta.TXT c.csv Zeta/inner.htm ёлка.txt 中文.html ünïcode.csv sub/deeper/d.mht sub/Ab.txt \
    sub/aa.txt .hidden/x.txt _under.txt 0zero.txt Über/in.txt; do
    entry=$((entry + 1))
    # Each file's own entry, and one that an earlier file may have had.
    printf '%s 10.0.0.%d:80 and 10.0.1.%d:80\r\n' "$name" "$entry" $((entry % 4)) >"tree/$name"
done
ln -s .. tree/sub/up
printf '9.9.9.9:99' >tree/small.txt
printf '8.8.8.8:8 is no source\n' >tree/notes.doc
windows_order=(0zero.txt alpha.txt Beta.TXT c.csv sub/aa.txt sub/Ab.txt sub/deeper/d.mht Zeta/inner.htm _under.txt
    Über/in.txt ünïcode.csv ёлка.txt 中文.html)

as_listed "tree" "${windows_order[@]/#/tree/}" -- tree
"$linux" tree >linux.out </dev/null
cmp -s linux.out windows.out && fail "tree: the same order on both, so the tree tells nothing"
# Sorted as text, the order of finding is gone; by port, it stays within each port.
same "tree, --sort ip" --sort ip tree
same_saved "tree, -o --sort ip" tree --sort ip
as_listed "tree, --sort port" --sort port "${windows_order[@]/#/tree/}" -- --sort port tree

# Folders and files named as Windows names its devices, which WSL, MSYS2 and Cygwin make: in a
# folder they are what the listing gives, read as on Linux; a device named alone stays the device.
mkdir devices devices/aux devices/aux.d devices/nul
for name in aux/list.txt aux.d/list.txt nul/in.htm con.txt com1.csv; do
    printf '%s 10.0.2.%d:80\r\n' "$name" ${#name} >"devices/$name"
done
same "names of devices" devices
[ -s windows.out ] && [ "$status" -eq 0 ] || fail "names of devices: status $status, $(cat windows.err)"
same "names of devices, named" devices/con.txt devices/aux/list.txt

# Arguments in any language, and a wildcard, which the program expands itself on Windows as its
# listing matches it: in its order, ignoring case (small.txt too: a file named is read whatever its
# size).
same "arguments in any language" tree/ёлка.txt tree/中文.html tree/Über/in.txt
as_listed "tree/*.txt" tree/0zero.txt tree/alpha.txt tree/Beta.TXT tree/small.txt tree/_under.txt tree/ёлка.txt \
    -- 'tree/*.txt'

# Exit statuses: an input that cannot be read (its warning names it as given), a usage error.
same "a missing file among others" tree/alpha.txt 'нет такого.txt' tree/c.csv
[ "$status" -eq 1 ] || fail "a missing file: status $status"
prefix="talvento-harvest: cannot read 'нет такого.txt': "
grep -q "^$prefix" linux.err && grep -q "^$prefix" windows.err || fail "missing file's warning: $(cat windows.err)"
for args in "--bogus" "--sort name tree" "-o"; do
    # shellcheck disable=SC2086
    same "usage: $args" $args
    [ "$status" -eq 2 ] || fail "usage $args: status $status"
    cmp -s linux.err windows.err || fail "usage $args: messages differ: $(cat linux.err windows.err)"
done

[ "$failures" -eq 0 ] && echo "Wine beside Linux: all $compared runs the same"
exit $((failures > 0))
