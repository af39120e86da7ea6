#!/usr/bin/env bash
# The Windows packages under Wine, in a Wine prefix of their own: the setup program installs
# silently into Program Files with a Start-menu entry and an entry among the installed programs,
# the installed Talvento.exe shows its window, a second install replaces the first, and the silent
# uninstall removes the files, the menu entry and the entry again. The zip, unpacked into a folder
# of its own, starts from there too.
#   tests/e2e/windows_install.sh SETUP.EXE ZIP [WORK_DIR]
set -euo pipefail

setup=$(realpath "$1")
zip=$(realpath "$2")
work=${3:-$(mktemp -d)}
mkdir -p "$work"
here=$(dirname "$(realpath "$0")")
source "$here/wine.sh"

program_files="$WINEPREFIX/drive_c/Program Files/Talvento"
menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Talvento"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Talvento'

# Starts Windows program $1, waits for its window, checks its client area and closes it.
show_and_close() {
    wine "$1" >>"$log" 2>&1 &
    app=$!
    local main
    main=$(window 'Talvento +by Orbisk')
    [ "$(client_size "$main")" = 651x405 ] || fail "$1: the client area is $(client_size "$main")"
    screenshot "$main" "$work/$2"
    python3 "$here/close_window.py" "$main" >/dev/null
    wait_for_end "$app" 10
    app=""
    [ "$ended_status" -eq 0 ] || fail "$1 exited with status $ended_status"
}

# The installed program's entry, or nothing when there is none.
installed_entry() {
    local entry
    entry=$(wine reg query "$key" 2>/dev/null) && tr -d '\r' <<<"$entry"
    return 0
}

echo "== silent install"
started=$(date +%s%N)
wine "$setup" /S >>"$log" 2>&1 || fail "the setup program failed"
echo "installed in $((($(date +%s%N) - started) / 1000000)) ms"
for file in Talvento.exe talvento-harvest.exe Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll libstdc++-6.dll \
    plugins/platforms/qwindows.dll plugins/styles/qwindowsvistastyle.dll qt.conf LICENSE.txt Uninstall.exe; do
    [ -f "$program_files/$file" ] || fail "the install has no $file"
done
[ -f "$menu/Talvento.lnk" ] || fail "the install made no Start-menu entry"
entry=$(installed_entry)
for value in 'DisplayName +REG_SZ +Talvento$' 'Publisher +REG_SZ +Orbisk$' 'DisplayVersion +REG_SZ +[0-9.]+$' \
    'DisplayIcon +REG_SZ +C:\\Program Files\\Talvento\\Talvento.exe$'; do
    grep -Eq "^ +$value" <<<"$entry" || fail "the installed program's entry lacks $value: $entry"
done
show_and_close 'C:\Program Files\Talvento\Talvento.exe' installed
out=$(printf 'one 10.0.0.1:8080\r\nagain 10.0.0.1:8080 1.2.3.4:80\n' | wine 'C:\Program Files\Talvento\talvento-harvest.exe' 2>>"$log" | tr -d '\r')
[ "$out" = $'10.0.0.1:8080\n1.2.3.4:80' ] || fail "the installed talvento-harvest.exe gave: $out"

echo "== a second install replaces the first"
# As if an earlier version were installed: the setup program runs its uninstaller first.
wine reg add "$key" /v DisplayVersion /t REG_SZ /d 0.0 /f >>"$log" 2>&1
wine "$setup" /S >>"$log" 2>&1 || fail "the second install failed"
grep -Eq '^ +DisplayVersion +REG_SZ +0\.0$' <<<"$(installed_entry)" && fail "the entry still names the earlier version"
[ -f "$program_files/Talvento.exe" ] || fail "the second install left no Talvento.exe"
[ "$(wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' 2>/dev/null | grep -c 'Talvento')" -eq 1 ] ||
    fail "more than one entry for Talvento among the installed programs"

echo "== silent uninstall"
# The uninstaller copies itself away, starts the copy and returns at once: the removal is waited for.
wine 'C:\Program Files\Talvento\Uninstall.exe' /S >>"$log" 2>&1 || fail "the uninstaller failed"
for _ in $(seq 100); do
    [ ! -e "$program_files/Talvento.exe" ] && [ -z "$(installed_entry)" ] && [ ! -e "$menu" ] && break
    sleep 0.2
done
[ ! -e "$program_files" ] || fail "the uninstall left $(ls -A "$program_files" | tr '\n' ' ')"
[ ! -e "$menu" ] || fail "the uninstall left the Start-menu entry"
[ -z "$(installed_entry)" ] || fail "the uninstall left the entry among the installed programs"

echo "== the zip, from a folder of its own"
rm -rf "$work/unzipped"
mkdir -p "$work/unzipped"
(cd "$work/unzipped" && unzip -q "$zip")
unpacked=$(find "$work/unzipped" -name Talvento.exe -print -quit)
[ -n "$unpacked" ] || fail "the zip holds no Talvento.exe"
show_and_close "$(windows_path "$unpacked")" unzipped

echo "windows packages: the setup program installs, starts, replaces and uninstalls silently; the zip starts from any folder"
