#!/usr/bin/env bash
# Drags a folder and a file from a drag source of our own onto the real program on a real X
# server, as from a file manager, confirms the closing message, saves the list and compares the
# file's bytes with what the dropped paths hold, in their order. Then, in the same window, it clears
# the list and drops two files from a second source, which must harvest exactly those two.
#   tests/e2e/drag_drop.sh PROGRAM DRAG_SOURCE [WORK_DIR]
set -euo pipefail

program=$(realpath "$1")
source_program=$(realpath "$2")
work=${3:-$(mktemp -d)}
mkdir -p "$work"
saved="$work/saved.txt"
source "$(dirname "$0")/x11.sh"

mkdir -p "$work/drop/tree/sub"
printf 'list 10.0.0.1:8080\n' >"$work/drop/tree/a.txt"
printf '<td>1.2.3.4:3128</td> 10.0.0.1:8080\n' >"$work/drop/tree/sub/b.html"
printf '9.9.9.9:9 is no source here\n' >"$work/drop/tree/skip.doc"
printf '5.6.7.8:80' >"$work/drop/dump.log"

"$program" >>"$log" 2>&1 &
app=$!
main=$(window 'Talvento +by Orbisk')
"$source_program" "$work/drop/dump.log" "$work/drop/tree" >"$work/drag.out" 2>>"$log" &
dragger=$!
trap 'kill "$dragger" 2>/dev/null || true; cleanup' EXIT

# Presses on the source window $1, moves over the window in steps (the target sees the drag enter
# and move), releases over the result panel.
drag_onto_window() {
    xdotool mousemove --window "$1" 80 45 mousedown 1
    sleep 0.3
    eval "$(xdotool getwindowgeometry --shell "$main")"
    for step in $(seq 1 10); do
        xdotool mousemove $((80 + (X + 500 - 80) * step / 10)) $((685 + (Y + 150 - 685) * step / 10))
        sleep 0.1
    done
    sleep 0.3
    xdotool mouseup 1
}

drag_onto_window "$(window '^drag source$')"
message=$(window '^talvento$')
xdotool key Return
sleep 0.3
grep -q 'drop taken' "$work/drag.out" || fail "the window did not take the drop: $(cat "$work/drag.out")"

save_and_compare "$saved" "$main" 5.6.7.8:80 10.0.0.1:8080 1.2.3.4:3128
echo "e2e: a real drag of a file and a folder harvested exactly what they hold, in order"

# The second source takes the first one's place on the screen: the first must be gone, or the
# press may land on it and drag the folder again.
click "$main" 568 148           # "Clear"
kill "$dragger"
wait "$dragger" 2>/dev/null || true
for _ in $(seq 100); do
    xdotool search --onlyvisible --name '^drag source$' >/dev/null 2>&1 || break
    sleep 0.1
done
printf '7.7.7.7:77\n10.0.0.1:8080\n' >"$work/drop/two.txt"
"$source_program" "$work/drop/two.txt" "$work/drop/dump.log" >"$work/drag2.out" 2>>"$log" &
dragger=$!
drag_onto_window "$(window '^drag source$')"
window '^talvento$' >/dev/null
xdotool key Return
sleep 0.3
grep -q 'drop taken' "$work/drag2.out" || fail "the window did not take the second drop: $(cat "$work/drag2.out")"
save_and_compare "$work/saved2.txt" "$main" 7.7.7.7:77 10.0.0.1:8080 5.6.7.8:80
echo "e2e: after Clear, a second drop of two files harvested exactly those two, in order"
