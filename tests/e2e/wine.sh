# Shared by the Windows end-to-end scripts: a private X server (x11.sh), a Wine prefix of their own
# in $work with a home of its own, and helpers for Windows programs under it. Expects $work to be
# set before it is sourced.

screen=${screen:-1920x1200x24}
source "$(dirname "${BASH_SOURCE[0]}")/x11.sh"

export HOME="$work/home"
export WINEPREFIX="$work/prefix"
export WINEDEBUG=-all
# No offers to install Mono and Gecko.
export WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$HOME"
wine_cleanup() {
    cleanup
    wineserver -k 2>/dev/null || true
}
trap wine_cleanup EXIT
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot -i >>"$log" 2>&1 || fail "wineboot could not make the prefix $WINEPREFIX"
    wineserver -w
fi
# Debian's Wine names its own fonts (MS Sans Serif, Tahoma) in the registry but looks for them
# only in the Windows folder, as Windows does; the fonts-wine package has them elsewhere.
if [ -d /usr/share/wine/fonts ]; then
    cp -n /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
fi

# The Windows form of a path of this system, and back.
windows_path() { winepath -w "$1" 2>/dev/null; }
unix_path() { winepath -u "$1" 2>/dev/null; }

# Screen resolution in dots per inch for the programs started from here on.
set_dpi() {
    wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >>"$log" 2>&1
    wine reg add 'HKCC\Software\Fonts' /v LogPixels /t REG_DWORD /d "$1" /f >>"$log" 2>&1
}

# Gives the X window the keyboard. Without a window manager nobody else does.
focus() {
    xdotool windowfocus --sync "$1" 2>/dev/null || xdotool windowfocus "$1" 2>/dev/null || true
    sleep 0.2
}

# The client area's size of an X window, as WIDTHxHEIGHT. Wine makes the X window of a window with
# a frame the size of its client area when it leaves the frame to the window manager.
client_size() {
    eval "$(xdotool getwindowgeometry --shell "$1")"
    echo "${WIDTH}x${HEIGHT}"
}

# The text of the message box that is open, as Windows' message boxes give it on ctrl+c: the
# title, the text and the buttons between lines of dashes. The clipboard is the box's afterwards.
message_text() {
    local box text=""
    for _ in $(seq 10); do
        box=$(window "$1") || exit 1
        focus "$box"
        xdotool key ctrl+c
        sleep 0.5
        text=$(xclip -o -selection clipboard 2>/dev/null | tr -d '\r')
        [[ $text == ---* ]] && break
    done
    echo "$text"
}

# Waits until process $1 has ended, at most $2 seconds, and sets $ended_status to its status.
wait_for_end() {
    local pid=$1 seconds=$2
    for _ in $(seq $((seconds * 20))); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
    kill -0 "$pid" 2>/dev/null && fail "the program still runs $seconds s later"
    ended_status=0
    wait "$pid" || ended_status=$?
}

# Leaves a picture of X window $1 in $2 (PNG where ImageMagick is at hand).
screenshot() {
    sleep 1 # a window that has just been shown may not be painted yet
    xwd -id "$1" -silent >"$2.xwd"
    if command -v convert >/dev/null && convert "$2.xwd" "$2.png" 2>/dev/null; then
        rm -f "$2.xwd"
    fi
}
