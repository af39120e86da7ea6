#!/usr/bin/env bash
# Times talvento-harvest --pairs beside the plain read, side by side in one run, the runs
# interleaved and the files in the page cache, and checks that both find the same entries:
#   table    --pairs on a dense proxy table whose addresses and ports stand in cells of their own
#            (bench-corpus pair-html) against the plain read of the same table with each address
#            and port joined in one cell (joined-html: the same entries, the same size)
#   no-table --pairs on a file without tables, fields or objects (dense-log) against the same
#            command without it
#
# usage: bench/pairs_compare.sh [DIR]
#   DIR        where the files are made (and kept); a temporary folder, removed at the end, if absent
#   BUILD_DIR  build folder holding talvento-harvest and bench/bench-corpus (default: build/benchmarks,
#              the benchmarks preset)
#   SIZE_MB    size of each file in MiB (default: 200)
#   RUNS       timed runs of each command; the medians count (default: 7)
set -euo pipefail
source "$(dirname "$0")/timing.sh"

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build/benchmarks}
size_mb=${SIZE_MB:-200}
runs=${RUNS:-7}
harvest=$build/talvento-harvest
corpus=$build/bench/bench-corpus
for tool in "$harvest" "$corpus"; do
    if [[ ! -x $tool ]]; then
        echo "pairs_compare.sh: $tool is missing; build first (see BUILD_DIR)" >&2
        exit 2
    fi
done

work_dir "$@"

# The generator is deterministic, so a file of the right size is the right file.
make_text() {
    local kind=$1 file=$2
    [[ -f $file && $(stat -c %s "$file") -eq $((size_mb * 1024 * 1024)) ]] || "$corpus" "$kind" "$size_mb" "$file"
}
make_text pair-html "$dir/pairs.html"
make_text joined-html "$dir/joined.html"
make_text dense-log "$dir/log.txt"

printf '%-9s %7s %8s %8s %7s %8s %6s\n' what MiB_in pairs_s plain_s ratio entries agree
compare() {
    local name=$1 paired=$2 plain=$3 a=() b=() i
    cat "$paired" "$plain" >/dev/null
    "$harvest" --pairs "$paired" >/dev/null
    "$harvest" "$plain" >/dev/null
    for ((i = 0; i < runs; i++)); do
        a+=("$(seconds "$harvest" --pairs "$paired")")
        b+=("$(seconds "$harvest" "$plain")")
    done
    local ma mb ours theirs agree=no
    ma=$(printf '%s\n' "${a[@]}" | median)
    mb=$(printf '%s\n' "${b[@]}" | median)
    ours=$("$harvest" --pairs "$paired" | md5sum)
    theirs=$("$harvest" "$plain" | md5sum)
    [[ $ours == "$theirs" ]] && agree=yes
    printf '%-9s %7s %8s %8s %6sx %8s %6s\n' "$name" $(($(stat -c %s "$paired") / 1048576)) "$ma" "$mb" \
        "$(awk -v a="$ma" -v b="$mb" 'BEGIN { printf "%.2f", a / b }')" "$("$harvest" "$plain" | wc -l)" "$agree"
}
compare table "$dir/pairs.html" "$dir/joined.html"
compare no-table "$dir/log.txt" "$dir/log.txt"
