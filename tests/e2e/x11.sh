# Shared by the end-to-end scripts: a private X server and a few xdotool helpers.
# Expects $work (a folder for logs and screenshots) to be set before it is sourced, and takes the
# screen's size from $screen (1024x768x24 unless set).

log="$work/e2e.log"
fail() {
    echo "e2e: $*" >&2
    xwd -root -silent >"$work/failure.xwd" 2>/dev/null && echo "e2e: screenshot in $work/failure.xwd" >&2
    exit 1
}

# The server picks a free display itself and names it once it takes connections.
rm -f "$work/display"
# -noreset: a server that resets when its last client leaves refuses the next one for a moment.
Xvfb -displayfd 3 -screen 0 "${screen:-1024x768x24}" -nolisten tcp -noreset 3>"$work/display" >"$log" 2>&1 &
xvfb=$!
app=""
cleanup() {
    [ -n "$app" ] && kill "$app" 2>/dev/null || true
    kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { cat "$log" >&2; fail "the X server did not start"; }
export DISPLAY=":$(head -n 1 "$work/display")"
export XDG_RUNTIME_DIR=$work/runtime
mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM
xdpyinfo >/dev/null 2>&1 || fail "cannot reach the X server on $DISPLAY"

# The id of the first visible window whose name matches, waiting for it.
window() {
    local id
    for _ in $(seq 100); do
        id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1) && [ -n "$id" ] && {
            echo "$id"
            return
        }
        sleep 0.1
    done
    fail "no window named '$1'"
}

# Clicks at x,y of a window's client area.
click() {
    xdotool mousemove --window "$1" "$2" "$3" click 1
    sleep 0.2
}

# Saves the result list through the real save dialog to the new file $1.
save_list() {
    local saved=$1 main=$2
    click "$main" 569 204           # "!!! Save to file !!!"
    window 'Select a file name to save' >/dev/null
    xdotool key ctrl+a
    xdotool type --delay 5 "$saved"
    xdotool key Return
    window '^talvento$' >/dev/null  # the question before a new file is created
    xdotool key Return
    for _ in $(seq 50); do [ -f "$saved" ] && break; sleep 0.1; done
    [ -f "$saved" ] || fail "nothing was saved"
}

# Saves the result list as save_list does and checks that the file holds exactly the CR LF lines
# given after it.
save_and_compare() {
    local saved=$1 main=$2
    shift 2
    save_list "$saved" "$main"
    local expected actual
    expected=$(printf '%s\r\n' "$@" | od -An -tx1)
    actual=$(od -An -tx1 "$saved")
    [ "$expected" = "$actual" ] || fail "saved bytes differ: $actual"
}
