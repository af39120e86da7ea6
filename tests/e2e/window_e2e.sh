#!/usr/bin/env bash
# Starts the real program on a real X server, types two lines into the text box, harvests them,
# confirms the closing message, saves the list through the save dialog and compares the file's
# bytes. On failure it leaves a screenshot beside the log.
#   tests/e2e/window_e2e.sh PROGRAM [WORK_DIR]
set -euo pipefail

program=$(realpath "$1")
work=${2:-$(mktemp -d)}
mkdir -p "$work"
display=":$((100 + RANDOM % 800))"
log="$work/e2e.log"
saved="$work/saved proxies.txt"

Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >"$log" 2>&1 &
xvfb=$!
app=""
cleanup() {
    [ -n "$app" ] && kill "$app" 2>/dev/null || true
    kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
export DISPLAY=$display
unset QT_QPA_PLATFORM
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

fail() {
    echo "e2e: $*" >&2
    xwd -root -silent >"$work/failure.xwd" 2>/dev/null && echo "e2e: screenshot in $work/failure.xwd" >&2
    exit 1
}

# The window id of the first visible window whose name matches, waiting for it.
window() {
    for _ in $(seq 100); do
        local id
        id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1) && [ -n "$id" ] && { echo "$id"; return; }
        sleep 0.1
    done
    fail "no window named '$1'"
}
# Clicks at x,y of a window's client area.
click() {
    xdotool mousemove --window "$1" "$2" "$3" click 1
    sleep 0.2
}

XDG_RUNTIME_DIR=$work "$program" >>"$log" 2>&1 &
app=$!
main=$(window 'Talvento +by Orbisk')

click "$main" 262 36            # "Text"
click "$main" 150 150           # the text box
xdotool type --delay 5 'first 10.0.0.1:8080 and 1.2.3.4:3128'
xdotool key Return
xdotool type --delay 5 'again 10.0.0.1:8080, then 5.6.7.8:80'
click "$main" 492 36            # "Start"

message=$(window '^talvento$')
xdotool key Return
sleep 0.3

click "$main" 569 204           # "!!! Save to file !!!"
dialog=$(window 'Select a file name to save')
xdotool key ctrl+a
xdotool type --delay 5 "$saved"
xdotool key Return
question=$(window '^talvento$')
xdotool key Return
for _ in $(seq 50); do [ -f "$saved" ] && break; sleep 0.1; done
[ -f "$saved" ] || fail "nothing was saved"

expected=$(printf '10.0.0.1:8080\r\n1.2.3.4:3128\r\n5.6.7.8:80\r\n' | od -An -tx1)
actual=$(od -An -tx1 "$saved")
[ "$expected" = "$actual" ] || fail "saved bytes differ: $actual"
echo "e2e: the saved file holds exactly the three harvested lines"
