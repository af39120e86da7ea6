#!/usr/bin/env bash
# Builds everything with warnings as errors and runs every test: the unit and window tests, the
# same under the address, undefined-behaviour and thread sanitizers, the fuzzers for a minute
# each, the real program on a real X server, and the Debian package, checked and run unpacked.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
jobs=$(nproc)
started=$SECONDS

echo "== release build and tests"
cmake --preset ci >/dev/null
cmake --build --preset ci -j "$jobs"
ctest --preset ci -j "$jobs"

echo "== formatting"
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

scripts/sanitize.sh

echo "== fuzzing"
scripts/fuzz.sh 60

echo "== the program on a real X server"
e2e=$(mktemp -d)
tests/e2e/window_e2e.sh build/ci/talvento "$e2e/save"
tests/e2e/close_during_run.sh build/ci/talvento 20 "$e2e/close"
tests/e2e/centred_frame.sh build/ci/talvento "$e2e/centred"
tests/e2e/drag_drop.sh build/ci/talvento build/ci/drag-source "$e2e/drop"

echo "== the Debian package"
# The check's output is shown as it comes, and its last line names the package. (Not through
# tee /dev/stderr, which reopens a redirected log at its start and writes over it.)
scripts/package.sh --check | tee "$e2e/package.log"
deb=$(tail -n 1 "$e2e/package.log")
tests/e2e/installed_package.sh "$deb" "$e2e/package"
rm -rf "$e2e"

echo "ALL CHECKS PASSED in $((SECONDS - started)) s"
