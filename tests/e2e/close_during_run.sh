#!/usr/bin/env bash
# Closes the real program's window while a Folder run is in progress, again and again: while it
# lists a tree of many folders, while it reads a tree of many files, and while it reads one file of
# a few hundred megabytes in chunks. Each time the program must end within a second, without a
# crash, and with status 0, which it gives only when every thread of the run stopped before it
# ended. Prints the worst and the median time from the close to the end.
#   tests/e2e/close_during_run.sh PROGRAM [ROUNDS] [WORK_DIR]
set -euo pipefail

program=$(realpath "$1")
rounds=${2:-20}
work=${3:-$(mktemp -d)}
mkdir -p "$work"
here=$(dirname "$(realpath "$0")")
source "$here/x11.sh"

# A tree of dense, mostly distinct addresses, so that a run lasts well beyond the close.
files="$work/files"
if [ ! -d "$files" ]; then
    python3 - "$files" <<'PY'
import os, random, sys
root = sys.argv[1]
random.seed(5)
for folder in range(4):
    os.makedirs(os.path.join(root, f"part{folder}"), exist_ok=True)
    for n in range(50):
        lines = "\n".join(
            f"{random.randrange(256)}.{random.randrange(256)}.{random.randrange(256)}.{random.randrange(256)}:"
            f"{random.randrange(65536)} seen" for _ in range(40000))
        with open(os.path.join(root, f"part{folder}", f"list{n}.txt"), "w") as out:
            out.write(lines)
PY
fi
# A tree of many folders and no source, whose listing alone outlasts the close.
folders="$work/folders"
if [ ! -d "$folders" ]; then
    python3 - "$folders" <<'PY'
import os, sys
root = sys.argv[1]
for a in range(300):
    for b in range(300):
        os.makedirs(os.path.join(root, f"a{a}", f"b{b}"))
PY
fi
# One file of 300 MiB of distinct addresses, read in chunks by the run's helpers: its entries keep
# the run going well beyond the close.
big="$work/big"
if [ ! -d "$big" ]; then
    mkdir -p "$big.part"
    python3 - "$big.part/big.txt" <<'PY'
import sys
with open(sys.argv[1], "w") as out:
    i = 0
    while out.tell() < 300 << 20:
        out.write("".join(f"{i >> 24 & 255}.{i >> 16 & 255}.{i >> 8 & 255}.{i & 255}:{i % 65536} up\n"
                          for i in range(i, i + 1000000)))
        i += 1000000
PY
    mv "$big.part" "$big"
fi

times=()
# close_round NAME TREE DELAY: one start, run, close and end.
close_round() {
    local name=$1 tree=$2 delay=$3
    "$program" >>"$log" 2>&1 &
    app=$!
    local main
    main=$(window 'Talvento +by Orbisk')
    click "$main" 492 36                        # "Start", with "Folder" selected
    window 'Select a directory please' >/dev/null
    xdotool key ctrl+a
    xdotool type --delay 2 "$tree"
    xdotool key Return
    sleep "$delay"
    kill -0 "$app" 2>/dev/null || fail "$name: the program ended before the close"
    local start status=0 elapsed
    start=$(python3 "$here/close_window.py" "$main")
    for _ in $(seq 300); do kill -0 "$app" 2>/dev/null || break; sleep 0.005; done
    if kill -0 "$app" 2>/dev/null; then
        fail "$name: the program still runs 1.5 s after its window was closed"
    fi
    wait "$app" || status=$?
    app=""
    elapsed=$((($(date +%s%N) - start) / 1000000))
    [ "$status" -ne 3 ] || fail "$name: a thread of the run was still running when the program ended"
    [ "$status" -eq 0 ] || fail "$name: the program exited with status $status"
    [ "$elapsed" -lt 1000 ] || fail "$name: the program took $elapsed ms to end"
    times+=("$elapsed")
}

half=$(((rounds + 1) / 2))
for round in $(seq "$rounds"); do close_round "files, round $round" "$files" 0.7; done
for round in $(seq "$half"); do close_round "listing, round $round" "$folders" 0.3; done
for round in $(seq "$half"); do close_round "big file, round $round" "$big" 0.5; done

sorted=$(printf '%s\n' "${times[@]}" | sort -n)
count=${#times[@]}
median=$(echo "$sorted" | sed -n "$(((count + 1) / 2))p")
worst=$(echo "$sorted" | tail -n 1)
echo "e2e: closed during a run $count times (files, listing, a big file); each time every thread stopped and the program ended, at most $worst ms and a median of $median ms after the close (goal 100 ms)"
