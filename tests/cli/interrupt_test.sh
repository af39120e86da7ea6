#!/usr/bin/env bash
# SIGINT and SIGTERM while -o's save writes its new file: the program ends as the signal ends it,
# the new file is gone and the old one whole.
#   tests/cli/interrupt_test.sh PROGRAM HOLD_FSYNC_LIBRARY
set -uo pipefail
program=$(realpath "$1")
hold=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
# Job control, so that the program in the background gets the signals a terminal would send.
set -m
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

for signal in INT TERM; do
    rm -f ./* ./.out.txt.*
    printf '1.2.3.4:80\n5.6.7.8:3128\n' >in.txt
    printf 'old\r\n' >out.txt
    # The sanitizer's run-time would refuse to come after the library.
    LD_PRELOAD=$hold ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" "$program" -o out.txt in.txt 2>err &
    pid=$!
    for _ in $(seq 100); do
        [ -e fsync-reached ] && break
        sleep 0.1
    done
    [ -e fsync-reached ] || fail "SIG$signal: the save never reached its flush ($(cat err))"
    new=$(ls -A | grep -c '^\.out\.txt\..*\.tmp$')
    [ "$new" -eq 1 ] || fail "SIG$signal: no new file beside the target while it is written: $(ls -A)"
    kill -s "$signal" "$pid"
    wait "$pid"
    rc=$?
    expected=$((128 + $(kill -l "$signal")))
    [ "$rc" -eq "$expected" ] || fail "SIG$signal: status $rc, expected $expected ($(cat err))"
    left=$(ls -A | grep -v -x -e in.txt -e out.txt -e err -e fsync-reached)
    [ -z "$left" ] || fail "SIG$signal: left behind: $left"
    [ "$(cat out.txt)" = $'old\r' ] || fail "SIG$signal: the old file changed"
done

if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)" >&2
    exit 1
fi
echo "interrupt tests passed"
