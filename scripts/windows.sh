#!/usr/bin/env bash
# The Windows build: Qt for Windows first when its cache is missing (scripts/qt-windows.sh, once
# per machine), then the windows preset (MinGW-w64, in build/windows): the engine, talvento-harvest
# and the window with their tests under Wine, in a Wine prefix of the build's own; talvento-harvest.exe
# beside the Linux build's on the same inputs; the setup program and the zip
# (build/windows/Talvento-VERSION-win64-setup.exe and -win64.zip); the real window end to end and
# both packages installed and started under Wine. Installs what it needs.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh --windows
jobs=$(nproc)
started=$SECONDS

echo "== Qt for Windows"
qt=${TALVENTO_QT_WINDOWS:-$(scripts/qt-windows.sh | tail -n 1)}
echo "$qt"
# The host's Qt gives moc, rcc and uic; Debian keeps its CMake files below an architecture folder.
host_cmake=$(dirname "$(dirname "$(dpkg -L qt6-base-dev | grep -m1 '/cmake/Qt6/Qt6Config.cmake$')")")

echo "== Windows build"
cmake --preset windows -DTALVENTO_QT_WINDOWS="$qt" -DQT_HOST_PATH_CMAKE_DIR="$host_cmake" >/dev/null
cmake --build build/windows -j "$jobs"

# The same prefix and settings as the tests' own (tests/windows.cmake, tests/ui/windows.cmake): no
# messages of Wine's, no offer to install Mono or Gecko.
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
wineserver -k 2>/dev/null || true

echo "== the setup program and the zip"
rm -f build/windows/Talvento-*-win64-setup.exe build/windows/Talvento-*-win64.zip
(cd build/windows && cpack -G NSIS >/dev/null && cpack -G ZIP >/dev/null)
setup=$(ls build/windows/Talvento-*-win64-setup.exe)
zip=$(ls build/windows/Talvento-*-win64.zip)
ls -l "$setup" "$zip"
# The wizard shows Talvento's pictures and line, not NSIS's own.
nsi=build/windows/_CPack_Packages/win64/NSIS/project.nsi
for line in "^BrandingText 'Talvento [0-9.]*'$" 'MUI_HEADERIMAGE_BITMAP ".*/talvento-setup-header.bmp"' \
    'MUI_WELCOMEFINISHPAGE_BITMAP ".*/talvento-setup-side.bmp"' 'MUI_UNWELCOMEFINISHPAGE_BITMAP ".*/talvento-setup-side.bmp"' \
    'MUI_ICON ".*/talvento.ico"' 'MUI_UNICON ".*/talvento.ico"'; do
    grep -q "$line" "$nsi" || { echo "the setup program's script lacks $line" >&2; exit 1; }
done

echo "== the window under Wine, end to end"
e2e=$(mktemp -d)
tests/e2e/windows_e2e.sh build/windows/Talvento.exe "$e2e/window"
echo "== the packages under Wine"
tests/e2e/windows_install.sh "$setup" "$zip" "$e2e/packages"
rm -rf "$e2e"

echo "WINDOWS CHECKS PASSED in $((SECONDS - started)) s"
