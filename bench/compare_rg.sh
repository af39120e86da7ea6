#!/usr/bin/env bash
# Times harvest-files against `rg -o` with the same pattern on one generated file of each kind,
# whole process against whole process with the files in the page cache, and checks that both find
# the same distinct valid entries.
#
# usage: bench/compare_rg.sh [DIR]
#   DIR        where the files are made (and kept); a temporary folder, removed at the end, if absent
#   BUILD_DIR  build folder holding bench/harvest-files and bench/bench-corpus (default: build/benchmarks, the benchmarks preset)
#   SIZE_MB    size of each file in MiB (default: 200)
#   RUNS       timed runs of each command; the best counts (default: 5)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build/benchmarks}
size_mb=${SIZE_MB:-200}
runs=${RUNS:-5}
harvest=$build/bench/harvest-files
corpus=$build/bench/bench-corpus
pattern='[0-9]{1,3}\.[0-9]{1,3}\.[0-9]{1,3}\.[0-9]{1,3}:[0-9]{1,5}'
kinds=(html csv log urls prose adversarial)

for tool in "$harvest" "$corpus"; do
    if [[ ! -x $tool ]]; then
        echo "compare_rg.sh: $tool is missing; build first (see BUILD_DIR)" >&2
        exit 2
    fi
done
command -v rg > /dev/null || { echo "compare_rg.sh: rg is not installed" >&2; exit 2; }

if [[ $# -ge 1 ]]; then
    dir=$1
    mkdir -p "$dir"
else
    dir=$(mktemp -d)
    trap 'rm -rf "$dir"' EXIT
fi

# Best wall-clock seconds of $runs runs of a command, its output discarded.
best_of() {
    local best="" start end elapsed
    for ((i = 0; i < runs; i++)); do
        start=$EPOCHREALTIME
        "$@" > /dev/null || [[ $? -eq 1 ]]  # rg exits with 1 when nothing matches
        end=$EPOCHREALTIME
        elapsed=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }')
        if [[ -z $best ]] || awk -v a="$elapsed" -v b="$best" 'BEGIN { exit !(a < b) }'; then
            best=$elapsed
        fi
    done
    echo "$best"
}

# The generator is deterministic, so a file of the right size is the right file.
want=$((size_mb * 1024 * 1024))
for kind in "${kinds[@]}"; do
    file=$dir/$kind.txt
    if [[ ! -f $file || $(stat -c %s "$file") -ne $want ]]; then
        "$corpus" "$kind" "$size_mb" "$file"
    fi
done

printf '%-12s %10s %10s %8s %12s %12s %6s\n' kind harvest_s rg_s ratio harvest_new rg_distinct agree
for kind in "${kinds[@]}"; do
    file=$dir/$kind.txt
    # Into the page cache, and each program run once before it is timed.
    cat "$file" > /dev/null
    "$harvest" "$file" > /dev/null
    rg -o --no-filename --no-line-number "$pattern" "$file" > /dev/null || true
    ours=$(best_of "$harvest" "$file")
    theirs=$(best_of rg -o --no-filename --no-line-number "$pattern" "$file")
    ratio=$(awk -v a="$theirs" -v b="$ours" 'BEGIN { printf "%.2f", a / b }')
    new=$("$harvest" --count "$file")
    distinct=$( (rg -o --no-filename --no-line-number "$pattern" "$file" || true) \
        | awk -F'[.:]' '$1 <= 255 && $2 <= 255 && $3 <= 255 && $4 <= 255 && $5 <= 65535' \
        | LC_ALL=C sort -u | wc -l)
    agree=no
    [[ $new -eq $distinct ]] && agree=yes
    printf '%-12s %10s %10s %7sx %12s %12s %6s\n' "$kind" "$ours" "$theirs" "$ratio" "$new" "$distinct" "$agree"
done
