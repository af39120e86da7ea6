#!/usr/bin/env bash
# Builds the Debian package from the release preset, with Debian's hardening flags, into
# build/package/talvento_VERSION_ARCH.deb, and prints its path. `--check` then validates the menu
# entry and the AppStream metadata, checks that they and the window use one name, and runs lintian
# on the package.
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
    echo "== one name for the menu entry, the metadata and the window"
    id=example.orbisk.Talvento
    grep -q "setDesktopFileName(QStringLiteral(\"$id\"))" ui/main.cpp
    grep -q "<id>$id</id>" packaging/$id.metainfo.xml
    grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" packaging/$id.metainfo.xml
    grep -qx "Icon=$id" packaging/$id.desktop
    echo "== desktop-file-validate"
    desktop-file-validate packaging/example.orbisk.Talvento.desktop
    echo "== appstreamcli validate"
    appstreamcli validate --no-net packaging/example.orbisk.Talvento.metainfo.xml
    echo "== lintian"
    # Errors fail the check; warnings are shown.
    lintian --fail-on error --display-level '>=warning' "$deb"
    echo "PACKAGE CHECKS PASSED"
fi
echo "$deb"
