#!/usr/bin/env bash
# Starts the real program on a real X server, types two lines into the text box, harvests them,
# confirms the closing message, saves the list through the save dialog and compares the file's
# bytes. Then it clears the list and harvests a clipboard that xclip owns, big enough to come in
# pieces, and compares the saved list with what the command line finds in the same text. On
# failure it leaves a screenshot beside the log.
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

# Lines broken by LF, CR LF and CR, long lines across the pieces the clipboard comes in, addresses
# repeated and invalid ones: about 6 MB.
clip="$work/clipboard.txt"
awk 'BEGIN {
    for (i = 0; i < 120000; i++) {
        a = i % 256; b = int(i / 256) % 256
        printf "row %d 10.%d.%d.%d:%d junk 300.%d.1.1:80 %d.1.2.3:%d", i, a, b, i % 7, 1 + i % 65535, a, b, 70000 + i
        if (i % 5000 == 0) { for (j = 0; j < 2000; j++) printf " 172.16.%d.%d:%d", j % 256, i % 256, 8000 + j }
        printf (i % 3 == 0) ? "\r\n" : (i % 3 == 1) ? "\n" : "\r"
    }
}' >"$clip"
xclip -selection clipboard -i "$clip"
click "$main" 568 148           # "Clear"
click "$main" 168 36            # "Clipboard"
click "$main" 492 36            # "Start"
window '^talvento$' >/dev/null
xdotool key Return
sleep 0.3

saved="$work/clipboard proxies.txt"
save_list "$saved" "$main"
expected=$("$(dirname "$program")/talvento-harvest" "$clip" | sed 's/$/\r/' | md5sum)
actual=$(md5sum <"$saved")
[ "$expected" = "$actual" ] || fail "the Clipboard run saved other bytes than the command line finds ($(wc -l <"$saved") lines)"
echo "e2e: a Clipboard run of $(wc -c <"$clip") bytes saved the $(wc -l <"$saved") lines the command line finds"
