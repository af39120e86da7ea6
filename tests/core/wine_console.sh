#!/bin/sh
# A warning written to a console, as Wine gives one to a program started on a terminal, and the
# console readied for a progress line's controls:
#   wine_console.sh WINE platform-helper.exe
set -eu
wine=$1
helper=$2
text='ünï ж'
# script(1) gives wine a terminal, and Wine's console draws on it in UTF-8, hiding the cursor
# around each piece it writes.
shown=$(LANG=C.UTF-8 script -qec "'$wine' '$helper' warn '$text'" /dev/null \
    | sed 's/\x1b\[[?0-9;]*[A-Za-z]//g' | tr -d '\r')
if [ "$shown" != "$text" ]; then
    echo "the console showed '$shown', not '$text'" >&2
    exit 1
fi

# A progress line's controls: the console is switched to take them. Without a console, nothing is.
shown=$(script -qec "'$wine' '$helper' controls" /dev/null | sed 's/\x1b\[[?0-9;]*[A-Za-z]//g' | tr -d '\r')
if [ "$shown" != "ready, controls on" ]; then
    echo "on a console: '$shown'" >&2
    exit 1
fi
shown=$("$wine" "$helper" controls 2>&1 </dev/null)
if [ "$shown" != "not ready, controls off" ]; then
    echo "without a console: '$shown'" >&2
    exit 1
fi
