#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for SECONDS (default 60) from a copy of its
# seed corpus; fails on any crash, sanitizer report or difference from the reference.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
targets=(fuzz_scanner fuzz_lines)
build=build/fuzz

echo "== fuzz build (clang)"
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTALVENTO_BUILD_FUZZ=ON -DTALVENTO_BUILD_UI=OFF -DTALVENTO_BUILD_BENCH=OFF >/dev/null
if [ ! -d "$build/tests/fuzz" ]; then
    echo "tests/CMakeLists.txt does not add the fuzz folder" >&2
    exit 1
fi
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"

# The fuzzer adds what it finds to the corpus it runs on, so it runs on a copy outside the tree;
# crash inputs are kept in the build folder.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$build/artifacts"
status=0
for target in "${targets[@]}"; do
    echo "== $target for ${seconds}s"
    cp -r "tests/fuzz/corpus/$target" "$work/$target"
    # An input that takes seconds is a hang: none needs more than milliseconds.
    if "$build/tests/fuzz/$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
        -artifact_prefix="$build/artifacts/$target-" "$work/$target" >"$work/$target.log" 2>&1; then
        grep -E '^stat::number_of_executed_units|^stat::new_units_added' "$work/$target.log" || true
    else
        status=1
        tail -n 60 "$work/$target.log"
        echo "$target FAILED; replay the input with: $build/tests/fuzz/$target $build/artifacts/$target-*" >&2
    fi
done
[ "$status" -eq 0 ] && echo "FUZZING PASSED"
exit "$status"
