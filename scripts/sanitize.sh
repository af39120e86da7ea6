#!/usr/bin/env bash
# Builds with AddressSanitizer and UBSan, asserts on, and runs every test, then builds with ThreadSanitizer and
# runs the window tests, whose harvests run on a worker thread. `scripts/sanitize.sh asan` or
# `scripts/sanitize.sh tsan` runs one of the two.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

asan()
{
    echo "== address and undefined behaviour sanitizers: every test"
    cmake --preset asan >/dev/null || return
    # The presets set the sanitizers' options and suppressions for the build too, whose test
    # discovery runs the test programs.
    cmake --build --preset asan -j "$jobs" || return
    ctest --preset asan -j "$jobs"
}

tsan()
{
    echo "== thread sanitizer: the window tests"
    cmake --preset tsan >/dev/null || return
    # The build preset makes the window tests and nothing else; the test preset runs them (the
    # label ui) with the options and suppressions.
    cmake --build --preset tsan -j "$jobs" || return
    # Kernels with more address randomisation than this TSan runtime knows leave no room for its
    # shadow memory; without randomisation it always fits. Any program of the build shows which at
    # its start.
    local run=()
    if build/tsan/talvento-harvest --version 2>&1 | grep -q "unexpected memory mapping"; then
        run=(setarch "$(uname -m)" -R)
    fi
    "${run[@]}" ctest --preset tsan -j "$jobs"
}

# Both run even when the first fails, so that one run shows every finding. Called from a condition,
# the functions run without errexit: each step that must stop them returns on failure itself.
status=0
case "${1:-all}" in
asan) asan || status=1 ;;
tsan) tsan || status=1 ;;
all)
    asan || status=1
    tsan || status=1
    ;;
*)
    echo "usage: scripts/sanitize.sh [asan|tsan]" >&2
    exit 2
    ;;
esac
[ "$status" -eq 0 ] && echo "SANITIZERS PASSED"
exit "$status"
