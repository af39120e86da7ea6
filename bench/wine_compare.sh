#!/usr/bin/env bash
# Times talvento-harvest.exe under Wine beside the Linux talvento-harvest on one generated dense
# file, whole process against whole process with the file in the page cache, the runs of the two
# interleaved so that a load on the machine falls on both alike; prints the medians and their
# ratio, Wine's own cost included, and what Wine alone costs to start the program.
#
# usage: bench/wine_compare.sh [DIR]
#   DIR            where the file is made (and kept); a temporary folder, removed at the end, if absent
#   BUILD_DIR      Linux build holding talvento-harvest and bench/bench-corpus (default: build/ci)
#   WINDOWS_BUILD  Windows build holding talvento-harvest.exe and its Wine prefix (default: build/windows,
#                  as scripts/windows.sh makes it)
#   SIZE_MB        size of the file in MiB (default: 200)
#   KIND           bench-corpus kind of the file (default: dense-log)
#   RUNS           timed runs of each program (default: 9)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build/ci}
windows_build=${WINDOWS_BUILD:-$root/build/windows}
size_mb=${SIZE_MB:-200}
kind=${KIND:-dense-log}
runs=${RUNS:-9}
linux=$build/talvento-harvest
corpus=$build/bench/bench-corpus
exe=$windows_build/talvento-harvest.exe

for tool in "$linux" "$corpus" "$exe"; do
    if [[ ! -f $tool ]]; then
        echo "wine_compare.sh: $tool is missing; build first (cmake --build build/ci; scripts/windows.sh)" >&2
        exit 2
    fi
done
export WINEPREFIX=$windows_build/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [[ ! -f $WINEPREFIX/system.reg ]]; then
    echo "wine_compare.sh: no Wine prefix in $WINEPREFIX; run scripts/windows.sh first" >&2
    exit 2
fi

if [[ $# -ge 1 ]]; then
    dir=$1
    mkdir -p "$dir"
else
    dir=$(mktemp -d)
    trap 'rm -rf "$dir"' EXIT
fi
file=$dir/$kind-$size_mb.txt
# The generator is deterministic, so a file of the right size is the right file.
if [[ ! -f $file || $(stat -c %s "$file") -ne $((size_mb * 1024 * 1024)) ]]; then
    "$corpus" "$kind" "$size_mb" "$file" >/dev/null
fi
cat "$file" >/dev/null

# Both give the same entries, or the figures mean nothing.
if ! cmp -s <("$linux" "$file") <(wine "$exe" "$file"); then
    echo "wine_compare.sh: the two programs disagree on $file" >&2
    exit 1
fi
entries=$("$linux" "$file" | wc -l)

# Seconds that one run of a command takes, its output discarded.
seconds() {
    local start=$EPOCHREALTIME
    "$@" >/dev/null
    awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.4f\n", b - a }'
}

median() {
    sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'
}

# One run of each first, untimed, so that Wine's server and the caches are warm.
"$linux" "$file" >/dev/null
wine "$exe" "$file" >/dev/null
linux_times=() wine_times=() start_times=()
for ((i = 0; i < runs; i++)); do
    linux_times+=("$(seconds "$linux" "$file")")
    wine_times+=("$(seconds wine "$exe" "$file")")
    start_times+=("$(seconds wine "$exe" --version)")
done
linux_median=$(printf '%s\n' "${linux_times[@]}" | median)
wine_median=$(printf '%s\n' "${wine_times[@]}" | median)
start_median=$(printf '%s\n' "${start_times[@]}" | median)

echo "$kind, $size_mb MiB, $entries entries, $runs interleaved runs each, medians:"
awk -v l="$linux_median" -v w="$wine_median" -v s="$start_median" -v mb="$size_mb" 'BEGIN {
    printf "  Linux talvento-harvest              %7.3f s  %7.0f MiB/s\n", l, mb / l
    printf "  talvento-harvest.exe under Wine     %7.3f s  %7.0f MiB/s\n", w, mb / w
    printf "  Wine / Linux                        %7.2f\n", w / l
    printf "  Wine starting the .exe (--version)  %7.3f s\n", s
}'
echo "  all runs (s): Linux ${linux_times[*]}; Wine ${wine_times[*]}"
