#!/usr/bin/env bash
# Makes a tree of many small proxy lists, as the history of a public list kept in a repository
# gives it: a folder per snapshot, each with an http, a socks4 and a socks5 list of some KiB, the
# text generated (bench-corpus, kind csv: ip:port rows with a country and a check time).
# Deterministic: the same arguments give the same tree, so a figure over it can be made again.
#
# usage: bench/make_list_tree.sh CORPUS DIR [FILES] [MB]
#   CORPUS  the bench-corpus program (build/ci/bench/bench-corpus)
#   DIR     the tree's folder, made anew (it must not exist yet)
#   FILES   about how many files (default: 5000)
#   MB      MiB of text in all (default: 50)
set -euo pipefail

if [[ $# -lt 2 ]]; then
    echo "usage: bench/make_list_tree.sh CORPUS DIR [FILES] [MB]" >&2
    exit 2
fi
corpus=$1
tree=$2
files=${3:-5000}
mb=${4:-50}
if [[ -e $tree ]]; then
    echo "make_list_tree.sh: $tree exists already" >&2
    exit 2
fi

mkdir -p "$tree"
"$corpus" csv "$mb" "$tree/all" >/dev/null
# Cut at line ends into pieces of about equal size, named p00000.txt on.
split -C $((mb * 1024 * 1024 / files + 1)) -a 5 -d --additional-suffix=.txt "$tree/all" "$tree/p"
rm "$tree/all"
lists=(http socks4 socks5)
for piece in "$tree"/p*.txt; do
    name=${piece##*/p}
    n=$((10#${name%.txt}))
    printf -v snapshot '%s/%05d' "$tree" $((n / 3))
    if ((n % 3 == 0)); then
        mkdir "$snapshot"
    fi
    mv "$piece" "$snapshot/${lists[n % 3]}.txt"
done
