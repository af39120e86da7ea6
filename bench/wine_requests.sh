#!/usr/bin/env bash
# Counts the requests that one run of a Windows program makes to Wine's server, by kind, with the
# server's own trace (wineserver -d1), after one untimed start of the program so that the prefix's
# own start-up is not counted: each look at a file that the server answers is one or more.
#
# usage: bench/wine_requests.sh EXE [ARG...]
#   WINDOWS_BUILD  Windows build holding the Wine prefix (default: build/windows)
#   TOP            how many kinds to print (default: 15)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
if [[ $# -lt 1 ]]; then
    echo "usage: bench/wine_requests.sh EXE [ARG...]" >&2
    exit 2
fi
export WINEPREFIX=${WINDOWS_BUILD:-$root/build/windows}/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [[ ! -f $WINEPREFIX/system.reg ]]; then
    echo "wine_requests.sh: no Wine prefix in $WINEPREFIX; run scripts/windows.sh first" >&2
    exit 2
fi
if wineserver -k 2>/dev/null; then
    wineserver -w
fi
log=$(mktemp)
trap 'wineserver -k 2>/dev/null || true; rm -f "$log"' EXIT
wineserver -f -d1 2>"$log" &
sleep 1
wine "$1" --version >/dev/null 2>&1 || true
start=$(wc -l <"$log")
wine "$@" >/dev/null 2>&1 || true
wineserver -k
wait
# A request is "id: name( arguments )"; its reply, "id: name() = status { ... }", is left out.
tail -n +$((start + 1)) "$log" | grep -E '^[0-9a-f]+: [a-z_]+\(' | grep -vE '^[0-9a-f]+: [a-z_]+\(\) = ' |
    sed -E 's/^[0-9a-f]+: ([a-z_]+)\(.*/\1/' | sort | uniq -c | sort -rn >"$log.counts"
head -n "${TOP:-15}" "$log.counts"
awk '{ total += $1 } END { printf "%9d requests in all\n", total }' "$log.counts"
rm -f "$log.counts"
