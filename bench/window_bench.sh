#!/usr/bin/env bash
# Builds the window benchmark in Release and runs every row of it, each beside harvest-files on the
# same input: the Text run, the Folder run and the result buttons offscreen in one process; then,
# on a private X server whose clipboard xclip owns (as a browser would own it), the Clipboard run
# and the paste into the Text box, each in a fresh process of its own for its peak memory.
# Usage: bench/window_bench.sh [BUILD_DIR] [window-bench options...]
#   BUILD_DIR defaults to build/benchmarks (the benchmarks preset); options such as --reps 5,
#   --scale 0.1 or --keep DIR (keeps the 2 GB tree for the next run) go to every window-bench run.
#   Big inputs go to $WINDOW_BENCH_DATA (default: a fresh folder below /tmp), removed at the end.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/benchmarks
if [[ $# -gt 0 && $1 != -* ]]; then
    build=$1
    shift
fi

if [[ $build == "$root/build/benchmarks" ]]; then
    (cd "$root" && cmake --preset benchmarks >/dev/null)
else
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON >/dev/null
fi
cmake --build "$build" -j2 --target window-bench harvest-files
bench=$build/bench/window-bench

data=${WINDOW_BENCH_DATA:-$(mktemp -d /tmp/window-bench.XXXXXX)}
mkdir -p "$data"
xvfb=""
cleanup() {
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
    rm -f "$data/text.txt" "$data/display"
    [ -z "${WINDOW_BENCH_DATA:-}" ] && rm -rf "$data"
    return 0
}
trap cleanup EXIT

"$bench" --write-text "$data/text.txt" "$@"
echo "== offscreen: Text run, Folder run, result buttons"
"$bench" --only text,folder,list --text-file "$data/text.txt" "$@"

command -v xclip >/dev/null || { echo "xclip is missing (scripts/deps.sh installs it): no clipboard rows"; exit 0; }

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$data/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$data/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n 1 "$data/display")"
export XDG_RUNTIME_DIR=$data/runtime
mkdir -p -m 0700 "$XDG_RUNTIME_DIR"

for row in clipboard paste; do
    echo
    echo "== X server, clipboard owned by xclip: $row (a fresh process)"
    # xclip stays behind to serve the clipboard until another client takes it over.
    xclip -selection clipboard -i "$data/text.txt"
    QT_QPA_PLATFORM=xcb "$bench" --only "$row" --text-file "$data/text.txt" "$@"
done
