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
#   KINDS      the kinds to compare (default: all nine)
#   THREADS    passed to harvest-files as --threads (default: its own, one per core)
#   TREE_FILES with TREE_MB: also a tree of TREE_FILES files of kind TREE_KIND (default dense-log),
#              TREE_MB MiB in all, timed with rg, harvest-files and harvest-files --threads 1
set -euo pipefail
source "$(dirname "$0")/timing.sh"

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build/benchmarks}
size_mb=${SIZE_MB:-200}
runs=${RUNS:-5}
harvest=$build/bench/harvest-files
harvest_cmd=("$harvest")
[[ -n ${THREADS:-} ]] && harvest_cmd+=(--threads "$THREADS")
corpus=$build/bench/bench-corpus
pattern='[0-9]{1,3}\.[0-9]{1,3}\.[0-9]{1,3}\.[0-9]{1,3}:[0-9]{1,5}'
kinds=(${KINDS:-html csv log urls prose adversarial dense-html dense-log dense-adversarial})

for tool in "$harvest" "$corpus"; do
    if [[ ! -x $tool ]]; then
        echo "compare_rg.sh: $tool is missing; build first (see BUILD_DIR)" >&2
        exit 2
    fi
done
command -v rg > /dev/null || { echo "compare_rg.sh: rg is not installed" >&2; exit 2; }

work_dir "$@"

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
    "${harvest_cmd[@]}" "$file" > /dev/null
    rg -o --no-filename --no-line-number "$pattern" "$file" > /dev/null || true
    ours=$(best_of "${harvest_cmd[@]}" "$file")
    theirs=$(best_of rg -o --no-filename --no-line-number "$pattern" "$file")
    ratio=$(awk -v a="$theirs" -v b="$ours" 'BEGIN { printf "%.2f", a / b }')
    new=$("${harvest_cmd[@]}" --count "$file")
    distinct=$( (rg -o --no-filename --no-line-number "$pattern" "$file" || true) \
        | awk -F'[.:]' '$1 <= 255 && $2 <= 255 && $3 <= 255 && $4 <= 255 && $5 <= 65535' \
        | LC_ALL=C sort -u | wc -l)
    agree=no
    [[ $new -eq $distinct ]] && agree=yes
    printf '%-12s %10s %10s %7sx %12s %12s %6s\n' "$kind" "$ours" "$theirs" "$ratio" "$new" "$distinct" "$agree"
done

if [[ -n ${TREE_FILES:-} ]]; then
    tree_kind=${TREE_KIND:-dense-log}
    tree_mb=${TREE_MB:-2000}
    tree=$dir/tree-$tree_kind-$TREE_FILES-$tree_mb
    if [[ ! -d $tree ]]; then
        # One text generated whole, cut at line ends into the files, a hundred to a folder.
        mkdir -p "$tree"
        "$corpus" "$tree_kind" "$tree_mb" "$tree/base"
        split -C $((tree_mb * 1024 * 1024 / TREE_FILES + 1)) -a 5 -d --additional-suffix=.txt "$tree/base" "$tree/f"
        for file in "$tree"/f*.txt; do
            name=$(basename "$file" .txt)
            sub=$tree/d$((10#${name#f} / 100))
            mkdir -p "$sub"
            mv "$file" "$sub/"
        done
        rm "$tree/base"
    fi
    cat -- "$tree"/*/* > /dev/null
    "$harvest" --count "$tree" > /dev/null
    ours=$(best_of "${harvest_cmd[@]}" "$tree")
    single=$(best_of "$harvest" --threads 1 "$tree")
    theirs=$(best_of rg -o --no-filename --no-line-number "$pattern" "$tree")
    printf '\ntree of %s files, %s MiB of %s\n' "$TREE_FILES" "$tree_mb" "$tree_kind"
    printf '%-28s %10s\n' "harvest-files" "$ours" "harvest-files --threads 1" "$single" "rg -o" "$theirs"
    awk -v a="$theirs" -v b="$ours" -v c="$single" \
        'BEGIN { printf "rg / harvest-files %.2fx, --threads 1 / default %.2fx\n", a / b, c / b }'
fi
