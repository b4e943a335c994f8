#!/usr/bin/env bash
# Builds the libFuzzer targets and runs each for a short time (seconds, default 20).
# Every target runs even after one fails; the script fails when any did, and
# shows the end of that target's log (what differed, the stack, the saved input).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-20}"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
shopt -s nullglob
targets=(build/fuzz/fuzz/*_fuzz)
[ ${#targets[@]} -gt 0 ] || { echo "no fuzz targets in build/fuzz/fuzz"; exit 1; }
failed=()
for target in "${targets[@]}"; do
    name=$(basename "$target")
    corpus="build/fuzz/corpus/$name"
    log="build/fuzz/$name.log"
    mkdir -p "$corpus"
    seeds=()
    [ -d "fuzz/seeds/$name" ] && seeds=("fuzz/seeds/$name")
    echo "fuzzing $name for ${seconds}s"
    status=0
    "$target" -max_total_time="$seconds" -artifact_prefix="build/fuzz/$name-" -rss_limit_mb=2048 \
        -print_final_stats=0 "$corpus" "${seeds[@]}" >"$log" 2>&1 || status=$?
    if [ "$status" -eq 0 ]; then
        tail -n 1 "$log"
    else
        tail -n 40 "$log"
        echo "FAILED: $name (exit status $status; log $log)"
        failed+=("$name")
    fi
done
if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzz targets that failed: ${failed[*]}"
    exit 1
fi
