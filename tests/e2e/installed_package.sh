#!/usr/bin/env bash
# Unpacks the Debian package into an empty root, away from any build, checks that every library
# the programs need is found on this system and that the command line works without a display,
# then starts the unpacked window on a real X server and checks that it shows, with the class that
# its menu entry names. Leaves a screenshot of the window.
#   tests/e2e/installed_package.sh PACKAGE [WORK_DIR]
set -euo pipefail

deb=$(realpath "$1")
work=${2:-$(mktemp -d)}
mkdir -p "$work"
root="$work/root"
rm -rf "$root"
dpkg-deb -x "$deb" "$root"
source "$(dirname "$0")/x11.sh"

for program in "$root"/usr/bin/*; do
    if ldd "$program" | grep -q 'not found'; then
        ldd "$program" >&2
        fail "$(basename "$program"): a library is missing"
    fi
done

# The command line needs no display.
out=$(printf 'one 10.0.0.1:8080\r\nagain 10.0.0.1:8080 1.2.3.4:80\n' | env -u DISPLAY "$root/usr/bin/talvento-harvest")
[ "$out" = $'10.0.0.1:8080\n1.2.3.4:80' ] || fail "talvento-harvest from the package gave: $out"

# Only the unpacked root and the system: no build folder on any path, a fresh home.
mkdir -p "$work/home"
(cd / && env HOME="$work/home" PATH="$root/usr/bin:/usr/bin:/bin" XDG_DATA_DIRS="$root/usr/share:/usr/share" \
    talvento >>"$log" 2>&1) &
app=$!
main=$(window 'Talvento +by Orbisk')
# On X11 a desktop matches the window to its menu entry and icon by the window's class.
entry="$root/usr/share/applications/example.orbisk.Talvento.desktop"
class=$(sed -n 's/^StartupWMClass=//p' "$entry")
xprop -id "$main" WM_CLASS >"$work/window.class"
grep -q "= \"$class\", \"$class\"\$" "$work/window.class" \
    || fail "the window's class is not $class: $(cat "$work/window.class")"
xwd -id "$main" -silent >"$work/window.xwd"
echo "installed package e2e: the window shows (screenshot in $work/window.xwd)"
