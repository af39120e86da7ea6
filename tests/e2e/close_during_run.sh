#!/usr/bin/env bash
# Closes the real program's window while a Folder run over a large tree is in progress, again and
# again, and checks that the program ends within a second each time, without a crash.
#   tests/e2e/close_during_run.sh PROGRAM [ROUNDS] [WORK_DIR]
set -euo pipefail

program=$(realpath "$1")
rounds=${2:-20}
work=${3:-$(mktemp -d)}
mkdir -p "$work"
here=$(dirname "$(realpath "$0")")
source "$here/x11.sh"

# A tree of dense, mostly distinct addresses, so that a run lasts well beyond the close.
tree="$work/tree"
if [ ! -d "$tree" ]; then
    python3 - "$tree" <<'PY'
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

worst=0
for round in $(seq "$rounds"); do
    "$program" >>"$log" 2>&1 &
    app=$!
    main=$(window 'Talvento +by Orbisk')
    click "$main" 492 36                        # "Start", with "Folder" selected
    window 'Select a directory please' >/dev/null
    xdotool key ctrl+a
    xdotool type --delay 2 "$tree"
    xdotool key Return
    # Wait until entries arrive, then close mid-run.
    sleep 0.7
    kill -0 "$app" 2>/dev/null || fail "round $round: the program ended before the close"
    start=$(date +%s%N)
    python3 "$here/close_window.py" "$main"
    status=0
    for _ in $(seq 300); do kill -0 "$app" 2>/dev/null || break; sleep 0.01; done
    if kill -0 "$app" 2>/dev/null; then
        fail "round $round: the program still runs 3 s after its window was closed"
    fi
    wait "$app" || status=$?
    app=""
    elapsed=$((($(date +%s%N) - start) / 1000000))
    [ "$status" -eq 0 ] || fail "round $round: the program exited with status $status"
    [ "$elapsed" -gt "$worst" ] && worst=$elapsed
    [ "$elapsed" -lt 1000 ] || fail "round $round: the program took $elapsed ms to end"
done
echo "e2e: closed during a run $rounds times; the program ended each time, at most $worst ms after the close"
