#!/usr/bin/env bash
# Starts the real program on a real X server, types two lines into the text box, harvests them,
# confirms the closing message, saves the list through the save dialog and compares the file's
# bytes. On failure it leaves a screenshot beside the log.
#   tests/e2e/window_e2e.sh PROGRAM [WORK_DIR]
set -euo pipefail

program=$(realpath "$1")
work=${2:-$(mktemp -d)}
mkdir -p "$work"
saved="$work/saved proxies.txt"
source "$(dirname "$0")/x11.sh"

"$program" >>"$log" 2>&1 &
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

save_and_compare "$saved" "$main" 10.0.0.1:8080 1.2.3.4:3128 5.6.7.8:80
echo "e2e: the saved file holds exactly the three harvested lines"
