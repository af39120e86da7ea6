#!/usr/bin/env bash
# Builds with AddressSanitizer and UBSan, asserts on, and runs every test, then builds with ThreadSanitizer and
# runs the window tests, whose harvests run on a worker thread. `scripts/sanitize.sh asan` or
# `scripts/sanitize.sh tsan` runs one of the two.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
root=$PWD

asan()
{
    echo "== address and undefined behaviour sanitizers: every test"
    cmake --preset asan >/dev/null || return
    # The test discovery runs the test programs while building, so the options hold from here on.
    export ASAN_OPTIONS=detect_leaks=1
    export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp print_suppressions=0"
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    cmake --build build/asan -j "$jobs" || return
    ctest --test-dir build/asan --output-on-failure -j "$jobs"
}

tsan()
{
    echo "== thread sanitizer: the window tests"
    cmake --preset tsan >/dev/null || return
    # Every tests/ui/*Test.cpp that is registered as a test; nothing else is built.
    local registered name
    local uiTests=()
    registered=$(ctest --test-dir build/tsan -N 2>/dev/null || true)
    for source in tests/ui/*Test.cpp; do
        name=$(basename "$source" .cpp)
        if grep -qE "Test +#[0-9]+: $name\$" <<<"$registered"; then
            uiTests+=("$name")
        fi
    done
    if [ ${#uiTests[@]} -eq 0 ]; then
        echo "no window tests are registered" >&2
        return 1
    fi
    cmake --build build/tsan -j "$jobs" --target "${uiTests[@]}" || return
    export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/tests/tsan.supp"
    # Kernels with more address randomisation than this TSan runtime knows leave no room for its
    # shadow memory; without randomisation it always fits.
    local run=()
    if QT_QPA_PLATFORM=offscreen "build/tsan/tests/${uiTests[0]}" -functions 2>&1 \
        | grep -q "unexpected memory mapping"; then
        run=(setarch "$(uname -m)" -R)
    fi
    "${run[@]}" ctest --test-dir build/tsan --output-on-failure -j "$jobs" \
        -R "^($(IFS='|' && echo "${uiTests[*]}"))\$"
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
