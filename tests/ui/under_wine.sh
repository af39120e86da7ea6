#!/bin/sh
# Runs a Windows test program under Wine for ctest. Its output goes to a file first: Wine's own
# processes that the test starts (its services, the desktop) would otherwise hold ctest's pipes
# open after the test has ended, and ctest waits for them until the test's time is up.
#   tests/ui/under_wine.sh PROGRAM [ARG...]
out=$(mktemp)
trap 'rm -f "$out"' EXIT
status=0
wine "$@" >"$out" 2>&1 || status=$?
cat "$out"
exit $status
