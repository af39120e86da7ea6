#!/usr/bin/env bash
# Times talvento-harvest.exe under Wine beside the Linux talvento-harvest on one generated dense
# file and on a tree of many small lists, whole process against whole process with the text in the
# page cache, the runs interleaved so that a load on the machine falls on all alike; prints the
# medians, what Wine alone costs to start the program (talvento-harvest.exe --version, timed in the
# same rounds) and the ratios with that start taken off. For the tree, also the least a Windows
# program can do over it: plain-tree-read.exe, one thread listing each folder once and opening,
# reading and closing each file once, and the same reads on as many threads as the machine has cores
# (what Wine lets more threads gain on the opens and reads alone).
#
# usage: bench/wine_compare.sh [DIR]
#   DIR            where the file and the tree are made (and kept); a temporary folder, removed at
#                  the end, if absent
#   BUILD_DIR      Linux build holding talvento-harvest and bench/bench-corpus (default: build/ci)
#   WINDOWS_BUILD  Windows build holding talvento-harvest.exe, plain-tree-read.exe and its Wine
#                  prefix (default: build/windows, as scripts/windows.sh makes it)
#   SIZE_MB        size of the file in MiB (default: 200)
#   KIND           bench-corpus kind of the file (default: dense-log)
#   TREE_FILES     about how many files the tree holds (default: 5000; 0 leaves the tree out)
#   TREE_MB        MiB of text in the tree (default: 50)
#   TREE           an existing folder to time as the tree instead (the 2 GB tree of
#                  bench/compare_rg.sh, say); TREE_FILES and TREE_MB are then not used
#   RUNS           timed runs of each program (default: 9)
set -euo pipefail
source "$(dirname "$0")/timing.sh"

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build/ci}
windows_build=${WINDOWS_BUILD:-$root/build/windows}
size_mb=${SIZE_MB:-200}
kind=${KIND:-dense-log}
runs=${RUNS:-9}
tree_files=${TREE_FILES:-5000}
tree_mb=${TREE_MB:-50}
linux=$build/talvento-harvest
corpus=$build/bench/bench-corpus
exe=$windows_build/talvento-harvest.exe
# Beside the programs where the build puts its programs together (with the window), else in bench/.
plain=$windows_build/plain-tree-read.exe
if [[ ! -f $plain ]]; then
    plain=$windows_build/bench/plain-tree-read.exe
fi
tools=("$linux" "$corpus" "$exe")
tree=${TREE:-}
if [[ -n $tree ]]; then
    tree_files=1
    tree_mb=$(($(du -sm "$tree" | cut -f1)))
fi
if ((tree_files > 0)); then
    tools+=("$plain")
fi

for tool in "${tools[@]}"; do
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
# Wine's server stays up across the runs, so that no run pays for starting it (or waits for the
# last one's to go); it is stopped at the end. (A server already running makes this fail, and is
# kept as it is.)
wineserver -p || true

temporary=
cleanup() {
    wineserver -k 2>/dev/null || true
    if [[ -n $temporary ]]; then
        rm -rf "$temporary"
    fi
}
trap cleanup EXIT
if [[ $# -ge 1 ]]; then
    dir=$1
    mkdir -p "$dir"
else
    dir=$(mktemp -d)
    temporary=$dir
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

# Times the Linux program on $1 beside the .exe under Wine and Wine's start, and prints the medians.
compare() {
    local input=$1 title=$2 mb=$3
    local linux_times=() wine_times=() start_times=()
    # One run of each first, untimed, so that Wine's server and the caches are warm.
    "$linux" "$input" >/dev/null
    wine "$exe" "$input" >/dev/null
    for ((i = 0; i < runs; i++)); do
        linux_times+=("$(seconds "$linux" "$input")")
        wine_times+=("$(seconds wine "$exe" "$input")")
        start_times+=("$(seconds wine "$exe" --version)")
    done
    linux_median=$(printf '%s\n' "${linux_times[@]}" | median)
    wine_median=$(printf '%s\n' "${wine_times[@]}" | median)
    start_median=$(printf '%s\n' "${start_times[@]}" | median)
    echo "$title, $runs interleaved runs each, medians:"
    awk -v l="$linux_median" -v w="$wine_median" -v s="$start_median" -v mb="$mb" 'BEGIN {
        printf "  Linux talvento-harvest              %7.3f s  %7.0f MiB/s\n", l, mb / l
        printf "  talvento-harvest.exe under Wine     %7.3f s  %7.0f MiB/s\n", w, mb / w
        printf "  Wine starting the .exe (--version)  %7.3f s\n", s
        printf "  Wine / Linux                        %7.2f\n", w / l
        printf "  Wine / Linux, Wine'"'"'s start taken off %6.2f\n", (w - s) / l
    }'
    echo "  all runs (s): Linux ${linux_times[*]}; Wine ${wine_times[*]}; start ${start_times[*]}"
}

compare "$file" "$kind, $size_mb MiB, $entries entries" "$size_mb"

if ((tree_files > 0)); then
    if [[ -z $tree ]]; then
        tree=$dir/lists-$tree_files-$tree_mb
    fi
    if [[ ! -d $tree ]]; then
        "$root/bench/make_list_tree.sh" "$corpus" "$tree.new" "$tree_files" "$tree_mb"
        mv "$tree.new" "$tree"
    fi
    find "$tree" -type f -exec cat {} + >/dev/null
    # The listing's order differs between the systems, so the same entries in any order.
    if ! cmp -s <("$linux" "$tree" | sort) <(wine "$exe" "$tree" | sort); then
        echo "wine_compare.sh: the two programs disagree on $tree" >&2
        exit 1
    fi
    files=$(find "$tree" -type f | wc -l)
    compare "$tree" "tree of $files lists, $tree_mb MiB, $("$linux" "$tree" | wc -l) entries" "$tree_mb"
    cores=$(nproc)
    wine "$plain" "$tree" >/dev/null
    plain_times=() wide_times=() tree_wine_times=()
    for ((i = 0; i < runs; i++)); do
        plain_times+=("$(seconds wine "$plain" "$tree")")
        wide_times+=("$(seconds wine "$plain" "$tree" "$cores")")
        tree_wine_times+=("$(seconds wine "$exe" "$tree")")
    done
    plain_median=$(printf '%s\n' "${plain_times[@]}" | median)
    wide_median=$(printf '%s\n' "${wide_times[@]}" | median)
    tree_wine_median=$(printf '%s\n' "${tree_wine_times[@]}" | median)
    echo "the same tree, $runs interleaved runs each, medians:"
    awk -v p="$plain_median" -v q="$wide_median" -v w="$tree_wine_median" -v s="$start_median" -v c="$cores" 'BEGIN {
        printf "  plain-tree-read.exe under Wine      %7.3f s  (one thread: list, open, read, close)\n", p
        printf "  the same on %2d threads              %7.3f s  (listed first, then read)\n", c, q
        printf "  talvento-harvest.exe under Wine     %7.3f s\n", w
        printf "  harvest / plain loop                %7.2f\n", w / p
        printf "  the same, Wine'"'"'s start taken off    %7.2f\n", (w - s) / (p - s)
        printf "  harvest / plain loop on %2d threads, start taken off %5.2f\n", c, (w - s) / (q - s)
    }'
    echo "  all runs (s): plain ${plain_times[*]}; on $cores threads ${wide_times[*]}; harvest ${tree_wine_times[*]}"
fi
