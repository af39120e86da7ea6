#!/usr/bin/env bash
# Times talvento-harvest's list options beside its plain run on one generated dense file, whole
# process against whole process with the files in the page cache, the runs interleaved so that a
# load on the machine falls on all alike; prints the medians and the two ratios that matter:
#   --normalize --drop-reserved --format csv against the plain run (goal: at most 1.5), and
#   what --exclude of a list of a million lines adds to the plain run against the time to harvest
#   that list alone (goal: at most 1).
#
# usage: bench/list_options_bench.sh [DIR]
#   DIR        where the files are made (and kept); a temporary folder, removed at the end, if absent
#   BUILD_DIR  build holding talvento-harvest and bench/bench-corpus (default: build/ci)
#   SIZE_MB    size of the file in MiB (default: 200)
#   KIND       bench-corpus kind of the file (default: dense-log)
#   RUNS       timed runs of each command (default: 7)
set -euo pipefail
source "$(dirname "$0")/timing.sh"

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build/ci}
size_mb=${SIZE_MB:-200}
kind=${KIND:-dense-log}
runs=${RUNS:-7}
harvest=$build/talvento-harvest
corpus=$build/bench/bench-corpus

for tool in "$harvest" "$corpus"; do
    if [[ ! -f $tool ]]; then
        echo "list_options_bench.sh: $tool is missing; build first (cmake --build --preset ci)" >&2
        exit 2
    fi
done

work_dir "$@"
file=$dir/$kind-$size_mb.txt
# The generator is deterministic, so a file of the right size is the right file.
if [[ ! -f $file || $(stat -c %s "$file") -ne $((size_mb * 1024 * 1024)) ]]; then
    "$corpus" "$kind" "$size_mb" "$file" >/dev/null
fi
# A dead list as a checker leaves it: a million lines, one entry each, every other entry of the
# file among addresses it never names.
list=$dir/dead-1M.txt
if [[ ! -f $list || $(wc -l <"$list") -ne 1000000 ]]; then
    {
        "$harvest" "$file" | awk 'NR % 2'
        awk 'BEGIN { srand(1); for (i = 0; i < 1000000; i++)
            printf "%d.%d.%d.%d:%d\n", 1 + int(rand() * 222), int(rand() * 256), int(rand() * 256),
                   int(rand() * 256), 1 + int(rand() * 65535) }'
    } | awk 'NR <= 1000000' >"$list"
fi
cat "$file" "$list" >/dev/null

entries=$("$harvest" "$file" | wc -l)
listed=$("$harvest" "$list" | wc -l)
left=$("$harvest" --exclude "$list" "$file" 2>/dev/null | wc -l)

# Seconds that one run of a command takes, its output and its closing line discarded.
seconds() {
    local start=$EPOCHREALTIME
    "$@" >/dev/null 2>&1
    awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.4f\n", b - a }'
}

plain=() listed_opts=() list_alone=() excluded=()
seconds "$harvest" "$file" >/dev/null
seconds "$harvest" --exclude "$list" "$file" >/dev/null
for ((i = 0; i < runs; i++)); do
    plain+=("$(seconds "$harvest" "$file")")
    listed_opts+=("$(seconds "$harvest" --normalize --drop-reserved --format csv "$file")")
    list_alone+=("$(seconds "$harvest" "$list")")
    excluded+=("$(seconds "$harvest" --exclude "$list" "$file")")
done
m_plain=$(printf '%s\n' "${plain[@]}" | median)
m_opts=$(printf '%s\n' "${listed_opts[@]}" | median)
m_list=$(printf '%s\n' "${list_alone[@]}" | median)
m_excluded=$(printf '%s\n' "${excluded[@]}" | median)

echo "$kind, $size_mb MiB, $entries entries; a list of 1000000 lines, $listed entries, $left left; $runs interleaved runs each, medians:"
awk -v p="$m_plain" -v o="$m_opts" -v l="$m_list" -v e="$m_excluded" 'BEGIN {
    printf "  plain                                      %7.3f s\n", p
    printf "  --normalize --drop-reserved --format csv   %7.3f s   / plain %5.2f (goal <= 1.5)\n", o, o / p
    printf "  the list alone                             %7.3f s\n", l
    printf "  --exclude LIST                             %7.3f s   (- plain) / list alone %5.2f (goal <= 1)\n", e, (e - p) / l
}'
# The same ratios run by run, each of one round of the four, which a drifting load shifts less.
pairs_opts=() pairs_excluded=()
for ((i = 0; i < runs; i++)); do
    pairs_opts+=("$(awk -v p="${plain[i]}" -v o="${listed_opts[i]}" 'BEGIN { printf "%.4f\n", o / p }')")
    pairs_excluded+=("$(awk -v p="${plain[i]}" -v l="${list_alone[i]}" -v e="${excluded[i]}" 'BEGIN { printf "%.4f\n", (e - p) / l }')")
done
echo "  run by run, medians: options / plain $(printf '%s\n' "${pairs_opts[@]}" | median)," \
    "(exclude - plain) / list alone $(printf '%s\n' "${pairs_excluded[@]}" | median)"
echo "  all runs (s): plain ${plain[*]}; options ${listed_opts[*]}; list ${list_alone[*]}; exclude ${excluded[*]}"
