#!/usr/bin/env bash
# Builds the window benchmark in Release and runs it: whole Text and Folder runs in the real window
# (offscreen), the Folder run beside harvest-files on the same tree.
# Usage: bench/window_bench.sh [BUILD_DIR] [window-bench options...]
#   BUILD_DIR defaults to build/benchmarks (the benchmarks preset); options such as --reps 5, --scale 0.1, --only folder or
#   --keep DIR (keeps the 200 MB tree for the next run) go to window-bench.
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
exec "$build/bench/window-bench" "$@"
