#!/usr/bin/env bash
# Builds the Windows build (the windows preset: MinGW-w64, in build/windows) and runs its tests
# under Wine, in a Wine prefix of the build's own, made on the first run; then sets its
# talvento-harvest.exe beside the Linux build's on the same inputs. Installs what it needs.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh --windows
jobs=$(nproc)

echo "== Windows build"
cmake --preset windows >/dev/null
cmake --build build/windows -j "$jobs"

# The same prefix and settings as the tests' own (tests/windows.cmake): no messages of Wine's, no
# offer to install Mono or Gecko.
export WINEPREFIX=$PWD/build/windows/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "== Wine prefix in $WINEPREFIX"
    wineboot -i >/dev/null 2>&1
    wineserver -w
fi

echo "== Windows tests under Wine"
ctest --test-dir build/windows --output-on-failure -j "$jobs"

# The Linux program to compare with: the ci build's, else the release build's (made here).
echo "== talvento-harvest.exe under Wine beside the Linux build"
if [ -f build/ci/build.ninja ]; then
    linux_build=build/ci
else
    linux_build=build/release
    scripts/deps.sh --run
    [ -f build/release/build.ninja ] || cmake --preset release >/dev/null
fi
cmake --build "$linux_build" --target talvento-harvest >/dev/null
tests/cli/wine_compare.sh "$linux_build/talvento-harvest" wine build/windows/talvento-harvest.exe
