#!/usr/bin/env bash
# Times GNU sort on the lists that sort-bench uses, to put its figures in proportion.
# Usage: bench/sort_compare.sh BUILD_DIR   (BUILD_DIR holds the built sort-bench)
set -euo pipefail

build=${1:?usage: $0 BUILD_DIR}
bench=$(find "$build" -name sort-bench -type f -perm -u+x | head -n 1)
[[ -n $bench ]] || { echo "sort-bench not found below $build" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bench" --write-lists "$work"

# The C locale keeps GNU sort to plain byte comparisons, its fastest mode.
export LC_ALL=C
timed() {
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null
    end=$(date +%s%N)
    printf '%8.1f ms  %s\n' "$(((end - start) / 1000))e-3" "${*:1:$#-1}"
}
for list in realistic worst; do
    file=$work/$list.txt
    echo "$list: $(wc -l <"$file") lines"
    timed sort -u "$file"
    timed sort -s -t: -k2,2n "$file"
done
