#!/usr/bin/env bash
# Installs the Debian package with apt on a fresh Debian 12 made by debootstrap, which never built
# anything, then starts the installed window on a private X server there, checks that it shows and
# that the command line works, and leaves a screenshot. Needs root and the Debian mirror; takes a
# few minutes, so the test command does not run it.
#   tests/e2e/clean_system.sh PACKAGE [WORK_DIR]
set -euo pipefail

deb=$(realpath "$1")
work=${2:-$(mktemp -d)}
root="$work/bookworm"
mkdir -p "$work"
command -v debootstrap >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq debootstrap >/dev/null
if [ ! -x "$root/usr/bin/apt-get" ]; then
    debootstrap --variant=minbase bookworm "$root" http://deb.debian.org/debian >"$work/debootstrap.log"
fi
mount -t proc proc "$root/proc"
mount --bind /dev "$root/dev"
trap 'umount "$root/proc" "$root/dev"' EXIT
cp /etc/resolv.conf "$root/etc/resolv.conf"
cp "$deb" "$root/tmp/"

chroot "$root" /bin/bash -euo pipefail -c "
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends /tmp/$(basename "$deb") xvfb xdotool x11-apps >/tmp/install.log
    out=\$(printf 'one 10.0.0.1:8080 two 1.2.3.4:80\n' | talvento-harvest)
    [ \"\$out\" = \$'10.0.0.1:8080\n1.2.3.4:80' ] || { echo \"talvento-harvest gave: \$out\" >&2; exit 1; }
    export HOME=/root XDG_RUNTIME_DIR=/tmp/runtime
    mkdir -p -m 0700 \$XDG_RUNTIME_DIR
    Xvfb :7 -screen 0 1024x768x24 -nolisten tcp >/tmp/xvfb.log 2>&1 &
    xvfb=\$!
    trap 'kill \$xvfb \${app:-} 2>/dev/null || true' EXIT
    sleep 1
    export DISPLAY=:7
    talvento >/tmp/talvento.log 2>&1 &
    app=\$!
    for _ in \$(seq 100); do
        id=\$(xdotool search --onlyvisible --name 'Talvento +by Orbisk' 2>/dev/null | head -n 1) && [ -n \"\$id\" ] && break
        sleep 0.1
    done
    [ -n \"\${id:-}\" ] || { echo 'no window' >&2; cat /tmp/talvento.log >&2; exit 1; }
    xwd -id \"\$id\" -silent >/tmp/window.xwd
"
cp "$root/tmp/window.xwd" "$work/window.xwd"
echo "clean system: installed with apt, the window shows (screenshot in $work/window.xwd)"
