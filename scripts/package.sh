#!/usr/bin/env bash
# Builds the Debian package from the release preset, with Debian's hardening flags, into
# build/package/talvento_VERSION_ARCH.deb, and prints its path. `--check` then validates the menu
# entry and the AppStream metadata in the package, checks that the icon and the launcher they name
# are there, and runs lintian on it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh --package
build=build/package
# Every hardening Debian knows, bind-now included.
flags() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"; }

cmake --preset release -B "$build" \
    -DCMAKE_CXX_FLAGS="$(flags CPPFLAGS) $(flags CXXFLAGS)" \
    -DCMAKE_EXE_LINKER_FLAGS="$(flags LDFLAGS)" >/dev/null
cmake --build "$build" -j "$(nproc)"
rm -f "$build"/talvento_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(realpath "$build"/talvento_*.deb)

if [ "${1:-}" = "--check" ]; then
    # The menu entry and the metadata as the package installs them, made by the build from the
    # same id, version and homepage as the programs.
    unpacked=$(mktemp -d)
    trap 'rm -rf "$unpacked"' EXIT
    dpkg-deb -x "$deb" "$unpacked"
    echo "== desktop-file-validate"
    desktop-file-validate "$unpacked"/usr/share/applications/*.desktop
    echo "== appstreamcli validate-tree"
    # The metadata, and that the menu entry it names as its launcher is there.
    appstreamcli validate-tree --no-net "$unpacked"
    echo "== the menu entry's icon"
    icon=$(sed -n 's/^Icon=//p' "$unpacked"/usr/share/applications/*.desktop)
    if ! compgen -G "$unpacked/usr/share/icons/hicolor/*/apps/$icon.*" >/dev/null; then
        echo "the package has no icon named $icon" >&2
        exit 1
    fi
    echo "== lintian"
    # Errors fail the check; warnings are shown.
    lintian --fail-on error --display-level '>=warning' "$deb"
    echo "PACKAGE CHECKS PASSED"
fi
echo "$deb"
