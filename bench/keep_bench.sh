#!/usr/bin/env bash
# Times talvento-harvest --keep --format url beside its plain run on generated dense files, whole
# process against whole process with the files in the page cache, the runs interleaved so that a
# load on the machine falls on all alike; prints the medians and their ratios (goal: at most 1.5 on
# the file of schemes and logins):
#   dense-kept  an entry a line, most with a scheme or a login (provider exports, URL lists), an
#               address written with several forms
#   dense-export the same, each address with one form wherever it stands, as one provider's export
#   dense-log   the same size of proxy logs without either, where --keep must write the plain list
#
# usage: bench/keep_bench.sh [DIR]
#   DIR        where the files are made (and kept); a temporary folder, removed at the end, if absent
#   BUILD_DIR  build holding talvento-harvest and bench/bench-corpus (default: build/ci)
#   SIZE_MB    size of each file in MiB (default: 200)
#   RUNS       timed runs of each command (default: 7)
#   KINDS      the kinds timed (default: dense-kept dense-export dense-log)
set -euo pipefail
source "$(dirname "$0")/timing.sh"

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build/ci}
size_mb=${SIZE_MB:-200}
runs=${RUNS:-7}
harvest=$build/talvento-harvest
corpus=$build/bench/bench-corpus

for tool in "$harvest" "$corpus"; do
    if [[ ! -f $tool ]]; then
        echo "keep_bench.sh: $tool is missing; build first (cmake --build --preset ci)" >&2
        exit 2
    fi
done

work_dir "$@"
for kind in ${KINDS:-dense-kept dense-export dense-log}; do
    file=$dir/$kind-$size_mb.txt
    # The generator is deterministic, so a file of the right size is the right file.
    if [[ ! -f $file || $(stat -c %s "$file") -ne $((size_mb * 1024 * 1024)) ]]; then
        "$corpus" "$kind" "$size_mb" "$file" >/dev/null
    fi
    cat "$file" >/dev/null

    plain=() kept=() ratios=()
    seconds "$harvest" --keep --format url "$file" >/dev/null
    for ((i = 0; i < runs; i++)); do
        plain+=("$(seconds "$harvest" "$file")")
        kept+=("$(seconds "$harvest" --keep --format url "$file")")
        ratios+=("$(awk -v p="${plain[i]}" -v k="${kept[i]}" 'BEGIN { printf "%.4f\n", k / p }')")
    done
    m_plain=$(printf '%s\n' "${plain[@]}" | median)
    m_kept=$(printf '%s\n' "${kept[@]}" | median)
    echo "$kind, $size_mb MiB: $("$harvest" "$file" | wc -l) entries, $("$harvest" --keep "$file" | wc -l) with their forms;" \
        "$runs interleaved runs each, medians:"
    awk -v p="$m_plain" -v k="$m_kept" 'BEGIN {
        printf "  plain                     %7.3f s\n", p
        printf "  --keep --format url       %7.3f s   / plain %5.2f (goal <= 1.5)\n", k, k / p
    }'
    echo "  run by run, median of --keep / plain: $(printf '%s\n' "${ratios[@]}" | median)"
    echo "  all runs (s): plain ${plain[*]}; --keep ${kept[*]}"
done
