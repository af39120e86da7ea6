#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, asserts on, and runs each for SECONDS (default 60) from a
# copy of its seed corpus; then the same targets over the scanner without its vector pass (the path
# other machines get) for half as long. Fails on any crash, sanitizer report or difference from the
# reference.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
targets=(fuzz_scanner fuzz_lines fuzz_decode fuzz_kept fuzz_pairs)

# The fuzzer adds what it finds to the corpus it runs on, so it runs on a copy outside the tree;
# crash inputs are kept in the build folder.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0

fuzz()
{
    local preset=$1 time=$2 build=build/$1
    echo "== fuzz build ($preset)"
    cmake --preset "$preset" >/dev/null || return
    if [ ! -d "$build/tests/fuzz" ]; then
        echo "tests/CMakeLists.txt does not add the fuzz folder" >&2
        return 1
    fi
    # The build preset makes the fuzz targets and nothing else.
    cmake --build --preset "$preset" -j "$(nproc)" || return
    mkdir -p "$build/artifacts"
    for target in "${targets[@]}"; do
        echo "== $target ($preset) for ${time}s"
        rm -rf "${work:?}/$target"
        cp -r "tests/fuzz/corpus/$target" "$work/$target"
        # An input that takes seconds is a hang: none needs more than milliseconds.
        if "$build/tests/fuzz/$target" -max_total_time="$time" -timeout=10 -print_final_stats=1 \
            -artifact_prefix="$build/artifacts/$target-" "$work/$target" >"$work/$target.log" 2>&1; then
            grep -E '^stat::number_of_executed_units|^stat::new_units_added' "$work/$target.log" || true
        else
            status=1
            tail -n 60 "$work/$target.log"
            echo "$target FAILED; replay the input with: $build/tests/fuzz/$target $build/artifacts/$target-*" >&2
        fi
    done
}

fuzz fuzzing "$seconds" || status=1
fuzz fuzzing-portable "$((seconds / 2 > 0 ? seconds / 2 : 1))" || status=1
[ "$status" -eq 0 ] && echo "FUZZING PASSED"
exit "$status"
