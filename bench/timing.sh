# Sourced by the comparison scripts of bench/: the folder they work in and how they time a run.

# dir := $1 when given (made if need be, kept), else a temporary folder removed at exit.
work_dir() {
    if [[ $# -ge 1 ]]; then
        dir=$1
        mkdir -p "$dir"
    else
        dir=$(mktemp -d)
        trap 'rm -rf "$dir"' EXIT
    fi
}

# Seconds that one run of a command takes, its output discarded.
seconds() {
    local start=$EPOCHREALTIME
    "$@" >/dev/null
    awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.4f\n", b - a }'
}

# The median of the numbers on standard input, one a line.
median() {
    sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'
}
