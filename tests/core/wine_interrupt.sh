#!/usr/bin/env bash
# A Ctrl+C (Wine makes one of a SIGINT) while a save's new file exists: the file is removed and the
# program ends there, by the system's own handler: with STATUS_CONTROL_C_EXIT on Windows, of which
# Linux would see the low byte; Wine's own handler ends it with 0.
#   wine_interrupt.sh WINE platform-helper.exe
set -uo pipefail
wine=$1
helper=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Job control, so that the program in the background is not started ignoring SIGINT.
set -m
: >"$work/new.tmp"
"$wine" "$helper" interrupt "Z:$work/new.tmp" </dev/null >"$work/out" 2>"$work/err" &
pid=$!
for _ in $(seq 300); do
    grep -qx ready "$work/out" 2>/dev/null && break
    sleep 0.1
done
kill -s INT "$pid"
wait "$pid"
rc=$?
status=0
if grep -q "not interrupted" "$work/err" || { [ "$rc" -ne 0 ] && [ "$rc" -ne $((0xC000013A & 0xFF)) ]; }; then
    echo "status $rc, not that of an interrupt ($(cat "$work/err"))" >&2
    status=1
fi
if [ -e "$work/new.tmp" ]; then
    echo "the save's new file was left behind" >&2
    status=1
fi
exit $status
