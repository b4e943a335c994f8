#!/usr/bin/env bash
# Whole-file figures for the command-line tools: encrypts and decrypts one file
# (256 MiB by default) with quorrin and pelvane and prints throughput and peak
# memory, with openssl's chacha20 and a plain copy of the same file for
# reference, and the engine's keystream throughput for comparison.
#
#   bench/tools_bench.sh [build-folder] [size-in-MiB]
#
# The build folder (default build/release) must hold a built release tree. The
# runs take place in a temporary folder, removed afterwards; MORVEL_BENCH_RUNS
# sets how many runs each figure is the median of (default 3).
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/release}"
mebibytes="${2:-256}"
runs="${MORVEL_BENCH_RUNS:-3}"

for program in "$build/tools/quorrin" "$build/tools/pelvane" /usr/bin/time; do
    [ -x "$program" ] || { echo "tools_bench: missing '$program': build the release preset first" >&2; exit 2; }
done
quorrin=$(realpath "$build/tools/quorrin")
pelvane=$(realpath "$build/tools/pelvane")
engine_bench=""
[ -x "$build/bench/engine_bench" ] && engine_bench=$(realpath "$build/bench/engine_bench")

work=$(mktemp -d "${TMPDIR:-/tmp}/morvel-tools-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
unset MORVELPAR MORVELKEY   # the built-in parameter set and default key
head -c $((mebibytes * 1024 * 1024)) /dev/urandom > clear.bin
bytes=$(stat -c %s clear.bin)

chacha=(openssl enc -chacha20 -K 000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f
        -iv 000000000000000000000000000000ff)

median() {
    sort -g | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'
}

declare -A seconds cpu_seconds
# measure LABEL COMMAND...: runs the command `runs` times and prints the median
# wall time and the median processor time (user + system) as throughput per
# clear byte, and the largest peak resident size. On a busy machine the
# processor time is the steadier figure.
measure() {
    local label=$1 times=() cpu=() peak=0 start end rss status
    shift
    for ((i = 0; i < runs; i++)); do
        start=$(date +%s%N)
        # The file tools end a run with 1; only 2 and above are failures.
        /usr/bin/time -v -o time.log "$@" > /dev/null && status=0 || status=$?
        ((status <= 1)) || { echo "tools_bench: '$*' failed with status $status" >&2; exit 1; }
        end=$(date +%s%N)
        times+=("$(awk -v ns=$((end - start)) 'BEGIN {printf "%.4f", ns / 1e9}')")
        cpu+=("$(awk -F': ' '/User time|System time/ {s += $2} END {printf "%.4f", s}' time.log)")
        rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' time.log)
        ((rss > peak)) && peak=$rss
    done
    seconds[$label]=$(printf '%s\n' "${times[@]}" | median)
    cpu_seconds[$label]=$(printf '%s\n' "${cpu[@]}" | median)
    awk -v label="$label" -v bytes="$bytes" -v s="${seconds[$label]}" -v c="${cpu_seconds[$label]}" -v kib="$peak" \
        'BEGIN {printf "%-24s %8.1f MB/s %7.2f s wall %8.1f MB/s %7.2f s cpu %7.1f MiB peak\n",
                label, bytes / s / 1e6, s, bytes / c / 1e6, c, kib / 1024}'
}

echo "file: $mebibytes MiB of random bytes; median of $runs runs; MB/s per clear byte (10^6 bytes)"
measure "quorrin -e" "$quorrin" -e clear.bin crypt.bin
measure "quorrin -d" "$quorrin" -d back.bin crypt.bin
measure "pelvane -e" "$pelvane" -e clear.bin crypt.txt
measure "pelvane -d" "$pelvane" -d back.txt crypt.txt
measure "openssl chacha20 enc" "${chacha[@]}" -in clear.bin -out chacha.bin
measure "openssl chacha20 dec" "${chacha[@]}" -d -in chacha.bin -out chacha.back
measure "cp" cp clear.bin copy.bin

if ! cmp -s clear.bin back.bin || ! cmp -s clear.bin back.txt || ! cmp -s clear.bin chacha.back; then
    echo "tools_bench: a round trip did not give the file back" >&2
    exit 1
fi
echo "round trips: every one gives the file back"

if [ -n "$engine_bench" ]; then
    # Google Benchmark's rate is per processor second.
    keystream=$("$engine_bench" --benchmark_filter='BM_KeystreamDefaultBlock$' --benchmark_repetitions=5 \
        --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null |
        awk -F, '/_median/ {print $6}')
    if [ -n "$keystream" ]; then
        awk -v k="$keystream" 'BEGIN {printf "%-24s %8.1f MB/s cpu (engine_bench, built-in parameters, block, median)\n", "engine keystream", k / 1e6}'
        for label in "quorrin -e" "quorrin -d" "pelvane -e" "pelvane -d"; do
            awk -v label="$label" -v bytes="$bytes" -v s="${seconds[$label]}" -v c="${cpu_seconds[$label]}" -v k="$keystream" \
                'BEGIN {printf "%-24s %5.0f %% of the keystream throughput by processor time, %5.0f %% by wall time\n",
                        label, 100 * bytes / c / k, 100 * bytes / s / k}'
        done
    fi
fi
