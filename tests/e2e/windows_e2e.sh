#!/usr/bin/env bash
# The real Talvento.exe under Wine on a private X server, driven from outside as a person would:
# the window with its caption, its 651 x 405 client area and a frame that can neither be resized
# nor maximized; a Text run over typed lines; two Clipboard runs while xclip owns the X clipboard;
# a Folder run through the system's folder picker over a tree that holds a name no ANSI code page
# can write. Each run ends with its "Parsed N proxies" message and is saved through the system's
# save dialog, and the saved bytes are compared with what the Linux build writes (CR LF). Then the
# window is closed during a run, and the program must end; and the window is shown at 192 dots
# per inch, where its client area is 1302 x 810. Screenshots stay in the work folder.
#   tests/e2e/windows_e2e.sh TALVENTO.EXE [WORK_DIR]
set -euo pipefail

program=$(realpath "$1")
work=${2:-$(mktemp -d)}
mkdir -p "$work"
here=$(dirname "$(realpath "$0")")
harvest_cli=$(dirname "$program")/talvento-harvest.exe
source "$here/wine.sh"
clipboard_owner=""
trap 'if [ -n "$clipboard_owner" ]; then kill "$clipboard_owner" 2>/dev/null || true; fi; wine_cleanup' EXIT

start_program() {
    wine "$program" >>"$log" 2>&1 &
    app=$!
    main=$(window 'Talvento +by Orbisk')
}

# Reads the closing message, checks its title and text, and confirms it.
expect_message() {
    local text
    text=$(message_text '^Talvento$')
    grep -qx 'Talvento' <<<"$text" || fail "the message box is not titled Talvento: $text"
    grep -qx "$1" <<<"$text" || fail "the message reads '$text', not '$1'"
    xdotool key Return
    for _ in $(seq 50); do
        xdotool search --onlyvisible --name '^Talvento$' >/dev/null 2>&1 || break
        sleep 0.1
    done
}

# Saves the result list through the system's save dialog to the new file $1, answering the
# dialog's question before a new file.
save_to() {
    local saved=$1
    click "$main" 569 204 # "!!! Save to file !!!"
    focus "$(window '^Select a file name to save$')"
    # The name offered is selected in the name field: typing replaces it.
    xdotool type --delay 5 "$(windows_path "$saved")"
    xdotool key Return
    focus "$(window '^Talvento$')" # "... This file does not exist. Create the file?"
    xdotool key Return
    for _ in $(seq 50); do [ -s "$saved" ] && break; sleep 0.1; done
    [ -f "$saved" ] || fail "nothing was saved to $saved"
}

# Checks that file $1 holds exactly the lines given after it, each followed by CR LF.
check_bytes() {
    local saved=$1 expected actual
    shift
    expected=$(printf '%s\r\n' "$@" | od -An -tx1)
    actual=$(od -An -tx1 "$saved")
    [ "$expected" = "$actual" ] || fail "$saved holds other bytes: $(od -c "$saved" | head -n 20)"
}

# Makes xclip the owner of the X clipboard, with text $1.
own_clipboard() {
    if [ -n "$clipboard_owner" ]; then kill "$clipboard_owner" 2>/dev/null || true; fi
    printf '%s' "$1" | xclip -selection clipboard -quiet >/dev/null 2>&1 &
    clipboard_owner=$!
    sleep 0.5
}

echo "== the window"
start_program
[ "$(client_size "$main")" = 651x405 ] || fail "the client area is $(client_size "$main"), not 651x405"
# The frame Wine asks for: move, minimize and close, neither resizing nor maximizing; and a size
# of its own as both the least and the most.
hints=$(xprop -id "$main" _MOTIF_WM_HINTS | sed 's/.*= //')
functions=$(($(cut -d, -f2 <<<"$hints")))
(((functions & 0x2) == 0 && (functions & 0x10) == 0 && (functions & 0x8) && (functions & 0x20))) ||
    fail "the frame's functions are $hints: resizing or maximizing is offered, or minimizing or closing is not"
xprop -id "$main" WM_NORMAL_HINTS | grep -q 'minimum size: 651 by 405' || fail "the window has no fixed size"
xprop -id "$main" WM_NORMAL_HINTS | grep -q 'maximum size: 651 by 405' || fail "the window has no fixed size"
screenshot "$main" "$work/window"

echo "== a Text run"
click "$main" 262 36 # "Text"
click "$main" 150 150
xdotool type --delay 5 'first 10.0.0.1:8080 and 1.2.3.4:3128'
xdotool key Return
xdotool type --delay 5 'again 10.0.0.1:8080, then 5.6.7.8:80'
click "$main" 492 36 # "Start"
expect_message 'Parsed 3 proxies'
save_to "$work/text.txt"
check_bytes "$work/text.txt" 10.0.0.1:8080 1.2.3.4:3128 5.6.7.8:80

echo "== two Clipboard runs"
click "$main" 569 148 # "Clear RESULTs"
click "$main" 160 36  # "Clipboard"
own_clipboard $'clip one 10.1.1.1:80 and 10.1.1.2:81\n'
click "$main" 492 36
expect_message 'Parsed 2 proxies'
# The hidden box keeps every paste: the second run reads both.
own_clipboard $'clip two 10.1.1.2:81 10.1.1.3:82\n'
click "$main" 492 36
expect_message 'Parsed 5 proxies'
save_to "$work/clipboard.txt"
check_bytes "$work/clipboard.txt" 10.1.1.1:80 10.1.1.2:81 10.1.1.1:80 10.1.1.2:81 10.1.1.3:82

echo "== a Folder run through the folder picker"
# Wine's desktop folder is the home folder, so the tree stands at the top of the picker's tree.
tree="$HOME/e2e-tree"
mkdir -p "$tree/sub"
printf 'list 10.0.0.1:8080\n' >"$tree/a.txt"
printf '<td>1.2.3.4:3128</td> 10.0.0.1:8080\n' >"$tree/sub/b.html"
printf '9.9.9.9:9 is no source here\n' >"$tree/skip.doc"
# An emoji is in no ANSI code page: the name reaches the engine only as Unicode.
printf 'emoji 5.6.7.8:80 found\n' >"$tree/😀 ωμέγα 名前.txt"
click "$main" 569 148 # "Clear RESULTs"
click "$main" 60 36   # "Folder"
click "$main" 492 36
picker=$(window '^Browse for Folder$')
focus "$picker"
xdotool type --delay 50 'e2e-tree' # the tree's entry, found by its first letters
xdotool key Return
expect_message 'Parsed 3 proxies'
save_to "$work/folder-window.txt"
# The order is the system's listing, so the entries are compared as a set with the Linux build's,
# and in order with the Windows command line's over the same tree.
grep -c $'\r$' "$work/folder-window.txt" | grep -qx 3 || fail "the saved lines do not end in CR LF"
tr -d '\r' <"$work/folder-window.txt" | sort >"$work/folder-window.sorted"
printf '%s\n' 1.2.3.4:3128 10.0.0.1:8080 5.6.7.8:80 | sort >"$work/folder-linux.sorted"
cmp -s "$work/folder-window.sorted" "$work/folder-linux.sorted" ||
    fail "the Folder run listed $(cat "$work/folder-window.sorted" | tr '\n' ' ')"
if [ -f "$harvest_cli" ]; then
    wine "$harvest_cli" "$(windows_path "$tree")" >"$work/folder-cli.txt" 2>>"$log"
    [ "$(tr -d '\r' <"$work/folder-window.txt")" = "$(tr -d '\r' <"$work/folder-cli.txt")" ] ||
        fail "the window listed $(tr '\r\n' '  ' <"$work/folder-window.txt"), the command line $(tr '\n' ' ' <"$work/folder-cli.txt")"
fi

echo "== closing the window during a run"
# A tree of many dense files, so that the run lasts well beyond the close.
busy="$HOME/e2e-busy"
python3 - "$busy" <<'PY'
import os, random, sys
root = sys.argv[1]
random.seed(5)
os.makedirs(root, exist_ok=True)
for n in range(40):
    with open(os.path.join(root, f"list{n}.txt"), "w") as out:
        out.write("\n".join(
            f"{random.randrange(256)}.{random.randrange(256)}.{random.randrange(256)}.{random.randrange(256)}:"
            f"{random.randrange(65536)} seen" for _ in range(40000)))
PY
click "$main" 492 36
focus "$(window '^Browse for Folder$')"
xdotool type --delay 50 'e2e-busy'
xdotool key Return
sleep 1
xdotool search --onlyvisible --name '^Talvento$' >/dev/null 2>&1 && fail "the run ended before the close: make its tree bigger"
closed=$(python3 "$here/close_window.py" "$main")
wait_for_end "$app" 5
app=""
echo "the program ended $((($(date +%s%N) - closed) / 1000000)) ms after the close"
[ "$ended_status" -ne 3 ] || fail "a thread of the run was still running when the program ended"
[ "$ended_status" -eq 0 ] || fail "the program exited with status $ended_status after the close"

echo "== at 192 dots per inch"
set_dpi 192
start_program
[ "$(client_size "$main")" = 1302x810 ] || fail "at 2x the client area is $(client_size "$main"), not 1302x810"
screenshot "$main" "$work/window-2x"
python3 "$here/close_window.py" "$main" >/dev/null
wait_for_end "$app" 5
app=""
set_dpi 96

echo "windows e2e: the window under Wine shows, harvests text, the clipboard and a folder as the Linux build does, saves the same bytes, ends when closed during a run and scales to 2x (screenshots in $work)"
