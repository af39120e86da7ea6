#!/usr/bin/env bash
# Times talvento-harvest --decode beside the plain read, side by side in one run, the runs
# interleaved and the files in the page cache, and checks that both find the same entries:
#   plain  --decode on a plain file against the same command without it (detection only)
#   mht    --decode on a web archive (quoted-printable HTML and an image part) against the plain
#          read of the text it holds
#   utf16  --decode on a UTF-16 file against the plain read of the text it holds
#
# usage: bench/decode_compare.sh [DIR]
#   DIR        where the files are made (and kept); a temporary folder, removed at the end, if absent
#   BUILD_DIR  build folder holding talvento-harvest, bench/bench-corpus and bench/decode-corpus
#              (default: build/benchmarks, the benchmarks preset)
#   SIZE_MB    size of the plain file, the archive and the UTF-16 file in MiB (default: 200)
#   KIND       the bench-corpus kind of the text (default: html)
#   RUNS       timed runs of each command; the medians count (default: 7)
set -euo pipefail
source "$(dirname "$0")/timing.sh"

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build/benchmarks}
size_mb=${SIZE_MB:-200}
kind=${KIND:-html}
runs=${RUNS:-7}
harvest=$build/talvento-harvest
corpus=$build/bench/bench-corpus
encode=$build/bench/decode-corpus
for tool in "$harvest" "$corpus" "$encode"; do
    if [[ ! -x $tool ]]; then
        echo "decode_compare.sh: $tool is missing; build first (see BUILD_DIR)" >&2
        exit 2
    fi
done

work_dir "$@"

# The generator is deterministic, so a file of the right size is the right file. The archive's
# text is sized so that the archive comes to about SIZE_MB (quoted-printable adds about 4 %), the
# UTF-16 file's text is half of it.
make_text() {
    local mb=$1 file=$2
    [[ -f $file && $(stat -c %s "$file") -eq $((mb * 1024 * 1024)) ]] || "$corpus" "$kind" "$mb" "$file"
}
make_text "$size_mb" "$dir/plain.txt"
make_text $((size_mb * 24 / 25)) "$dir/page-text.txt"
make_text $((size_mb / 2)) "$dir/utf16-text.txt"
[[ -f $dir/page.mht ]] || "$encode" mht "$dir/page-text.txt" "$dir/page.mht"
[[ -f $dir/utf16.txt ]] || "$encode" utf16 "$dir/utf16-text.txt" "$dir/utf16.txt"

printf '%-7s %8s %8s %10s %10s %7s %6s\n' what MiB_in decode_s plain_s ratio entries agree
compare() {
    local name=$1 decoded=$2 plain=$3 a=() b=() i
    cat "$decoded" "$plain" > /dev/null
    "$harvest" --decode "$decoded" > /dev/null
    "$harvest" "$plain" > /dev/null
    for ((i = 0; i < runs; i++)); do
        a+=("$(seconds "$harvest" --decode "$decoded")")
        b+=("$(seconds "$harvest" "$plain")")
    done
    local ma mb ours theirs agree=no
    ma=$(printf '%s\n' "${a[@]}" | median)
    mb=$(printf '%s\n' "${b[@]}" | median)
    ours=$("$harvest" --decode "$decoded" | md5sum)
    theirs=$("$harvest" "$plain" | md5sum)
    [[ $ours == "$theirs" ]] && agree=yes
    printf '%-7s %8s %8s %10s %9sx %7s %6s\n' "$name" $(($(stat -c %s "$decoded") / 1048576)) "$ma" "$mb" \
        "$(awk -v a="$ma" -v b="$mb" 'BEGIN { printf "%.2f", a / b }')" "$("$harvest" "$plain" | wc -l)" "$agree"
}
compare plain "$dir/plain.txt" "$dir/plain.txt"
compare mht "$dir/page.mht" "$dir/page-text.txt"
compare utf16 "$dir/utf16.txt" "$dir/utf16-text.txt"
