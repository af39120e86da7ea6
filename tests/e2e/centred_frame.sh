#!/usr/bin/env bash
# Starts the real program under a window manager, which adds a title bar and borders once the
# window is mapped, and checks that the whole frame, not only the client area, stands centred on
# the screen (to the pixel, halves rounded down).
#   tests/e2e/centred_frame.sh PROGRAM [WORK_DIR]
set -euo pipefail

program=$(realpath "$1")
work=${2:-$(mktemp -d)}
mkdir -p "$work"
source "$(dirname "$0")/x11.sh"

openbox >>"$log" 2>&1 &
wm=$!
trap 'kill "$wm" 2>/dev/null || true; cleanup' EXIT
for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; sleep 0.1; done

"$program" >>"$log" 2>&1 &
app=$!
main=$(window 'Talvento +by Orbisk')
sleep 0.5

read -r left right top bottom < <(xprop -id "$main" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
[ -n "${bottom:-}" ] || fail "the window manager gave the window no frame extents"
x=$(xwininfo -id "$main" | sed -n 's/.*Absolute upper-left X: *//p')
y=$(xwininfo -id "$main" | sed -n 's/.*Absolute upper-left Y: *//p')
read -r screenWidth screenHeight < <(xdpyinfo | sed -n 's/.*dimensions: *\([0-9]*\)x\([0-9]*\) pixels.*/\1 \2/p')
frameWidth=$((651 + left + right))
frameHeight=$((405 + top + bottom))
wantX=$(((screenWidth - frameWidth) / 2))
wantY=$(((screenHeight - frameHeight) / 2))
frameX=$((x - left))
frameY=$((y - top))
[ "$frameX,$frameY" = "$wantX,$wantY" ] ||
    fail "the frame ($frameWidth x $frameHeight) stands at $frameX,$frameY, not centred at $wantX,$wantY"
echo "e2e: the window's frame ($frameWidth x $frameHeight, title bar $top px) stands centred at $frameX,$frameY"
