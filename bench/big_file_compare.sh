#!/usr/bin/env bash
# Times one big file beside a tree of the same text: harvest-files --count on one dense file and on
# the same bytes cut at line ends into files of 2 MiB below a folder, side by side in one run, the
# runs interleaved and the files in the page cache; prints the medians, MiB/s, the file's share of
# the tree's throughput and the CPU time of each; both must find the same number of entries.
#
# usage: bench/big_file_compare.sh [DIR]
#   DIR        where the files are made (and kept); a temporary folder, removed at the end, if absent
#   BUILD_DIR  build folder holding bench/harvest-files and bench/bench-corpus
#              (default: build/benchmarks, the benchmarks preset)
#   SIZE_MB    size of the file and of the tree in MiB (default: 200)
#   KIND       the bench-corpus kind of the text (default: dense-log)
#   RUNS       timed runs of each; the medians count (default: 7)
#   THREADS    --threads for harvest-files (default: one per core)
set -euo pipefail
source "$(dirname "$0")/timing.sh"

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build/benchmarks}
size_mb=${SIZE_MB:-200}
kind=${KIND:-dense-log}
runs=${RUNS:-7}
harvest=$build/bench/harvest-files
corpus=$build/bench/bench-corpus
for tool in "$harvest" "$corpus"; do
    if [[ ! -x $tool ]]; then
        echo "big_file_compare.sh: $tool is missing; build first (see BUILD_DIR)" >&2
        exit 2
    fi
done
options=(--count)
[[ -n ${THREADS:-} ]] && options+=(--threads "$THREADS")

work_dir "$@"
file=$dir/$kind-$size_mb.log
tree=$dir/$kind-$size_mb-tree
if [[ ! -f $file || $(stat -c %s "$file") -ne $((size_mb * 1024 * 1024)) ]]; then
    "$corpus" "$kind" "$size_mb" "$file"
    rm -rf "$tree"
fi
if [[ ! -d $tree ]]; then
    mkdir -p "$tree"
    (cd "$tree" && split -C 2M -d -a 4 --additional-suffix=.txt "$file" part)
fi
cat "$file" "$tree"/* > /dev/null

# CPU seconds (user + system) of one run, its output discarded.
cpu_seconds() {
    local out
    out=$({ TIMEFORMAT='%U %S'; time "$@" > /dev/null; } 2>&1)
    awk '{ printf "%.4f\n", $1 + $2 }' <<<"$out"
}

one=$("$harvest" "${options[@]}" "$file")
cut=$("$harvest" "${options[@]}" "$tree")
a=() b=() ca=() cb=()
for ((i = 0; i < runs; i++)); do
    a+=("$(seconds "$harvest" "${options[@]}" "$file")")
    b+=("$(seconds "$harvest" "${options[@]}" "$tree")")
    ca+=("$(cpu_seconds "$harvest" "${options[@]}" "$file")")
    cb+=("$(cpu_seconds "$harvest" "${options[@]}" "$tree")")
done
ma=$(printf '%s\n' "${a[@]}" | median)
mb=$(printf '%s\n' "${b[@]}" | median)
printf '%-6s %6s %8s %8s %8s %9s\n' what MiB wall_s MiB/s cpu_s entries
printf '%-6s %6s %8s %8.0f %8s %9s\n' file "$size_mb" "$ma" "$(awk -v s="$size_mb" -v t="$ma" 'BEGIN { print s / t }')" \
    "$(printf '%s\n' "${ca[@]}" | median)" "$one"
printf '%-6s %6s %8s %8.0f %8s %9s\n' tree "$size_mb" "$mb" "$(awk -v s="$size_mb" -v t="$mb" 'BEGIN { print s / t }')" \
    "$(printf '%s\n' "${cb[@]}" | median)" "$cut"
echo "the file's MiB/s / the tree's: $(awk -v a="$ma" -v b="$mb" 'BEGIN { printf "%.2f", b / a }') (goal: at least 0.5)"
[[ $one == "$cut" ]] || { echo "big_file_compare.sh: the file and the tree found different counts" >&2; exit 1; }
