#!/usr/bin/env bash
# run-fuzzers.sh BUILD_DIR SECONDS — runs every fuzz target briefly from its seed corpus (with
# fifteen targets and ./test's 5 seconds, about a minute and a half; fuzz/run-long runs longer).
# Inputs may grow to a megabyte: deep nesting and long lists only show in large inputs.
set -euo pipefail
dir=$1; seconds=$2
root=$(pwd)
shopt -s nullglob
# A target written but left out of fuzz/CMakeLists.txt would never run: refuse that.
for source in "$root"/fuzz/fuzz_*.cpp; do
    name=$(basename "$source" .cpp)
    [[ -x "$dir/fuzz/$name" ]] || { echo "fuzz target $name was not built (missing in fuzz/CMakeLists.txt?)"; exit 1; }
done
for target in "$dir"/fuzz/fuzz_*; do
    [[ -f "$target" && -x "$target" ]] || continue
    name=$(basename "$target")
    corpus=$(mktemp -d)
    seeds="$root/fuzz/corpus/${name#fuzz_}"
    [[ -d "$seeds" ]] && cp -r "$seeds"/. "$corpus"/
    echo "fuzzing $name for ${seconds}s"
    "$target" -max_total_time="$seconds" -max_len=1048576 -rss_limit_mb=2048 -timeout=10 -print_final_stats=0 \
        -artifact_prefix="$dir/fuzz/$name-" "$corpus" 2>"$dir/fuzz/$name.log" \
        || { tail -n 60 "$dir/fuzz/$name.log"; exit 1; }
    rm -rf "$corpus"
done
echo "fuzz targets: no finding"
