#!/usr/bin/env bash
# Whole-file figures for the command-line tools: encrypts and decrypts one file
# (256 MiB by default) with quorrin and pelvane and prints throughput and peak
# memory, with openssl's chacha20 and a plain copy of the same file for
# reference, and the engine's keystream throughput for comparison.
#
#   bench/tools_bench.sh [build-folder] [size-in-MiB]
#
# The build folder (default build/release) must hold a built release tree. The
# runs take place in a temporary folder, removed afterwards. MORVEL_BENCH_RUNS
# sets the number of rounds (default 3): each round runs every command once
# and samples the engine's keystream, so that a load that changes over time
# touches all figures alike; each figure is the median over the rounds.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/release}"
mebibytes="${2:-256}"
rounds="${MORVEL_BENCH_RUNS:-3}"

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
labels=("quorrin -e" "quorrin -d" "pelvane -e" "pelvane -d"
        "openssl chacha20 enc" "openssl chacha20 dec" "cp")
# Sets `command` to the command line of a label.
command_for() {
    case $1 in
        "quorrin -e") command=("$quorrin" -e clear.bin crypt.bin) ;;
        "quorrin -d") command=("$quorrin" -d back.bin crypt.bin) ;;
        "pelvane -e") command=("$pelvane" -e clear.bin crypt.txt) ;;
        "pelvane -d") command=("$pelvane" -d back.txt crypt.txt) ;;
        "openssl chacha20 enc") command=("${chacha[@]}" -in clear.bin -out chacha.bin) ;;
        "openssl chacha20 dec") command=("${chacha[@]}" -d -in chacha.bin -out chacha.back) ;;
        cp) command=(cp clear.bin copy.bin) ;;
    esac
}

median() {
    tr ' ' '\n' | sed '/^$/d' | sort -g | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'
}

# Per label: the wall and processor times (user + system) of every round and
# the largest peak resident size. On a busy machine processor time is the
# steadier figure.
declare -A walls cpus peaks
keystream_rates=""
for ((round = 0; round < rounds; round++)); do
    for label in "${labels[@]}"; do
        # Untimed: write back what the previous command left dirty (cp and
        # openssl do not sync), or the next tool's fsync would wait for it.
        sync
        start=$(date +%s%N)
        # The file tools end a run with 1; only 2 and above are failures.
        command_for "$label"
        /usr/bin/time -v -o time.log "${command[@]}" > /dev/null && status=0 || status=$?
        ((status <= 1)) || { echo "tools_bench: '$label' failed with status $status" >&2; exit 1; }
        end=$(date +%s%N)
        walls[$label]+=" $(awk -v ns=$((end - start)) 'BEGIN {printf "%.4f", ns / 1e9}')"
        cpus[$label]+=" $(awk -F': ' '/User time|System time/ {s += $2} END {printf "%.4f", s}' time.log)"
        rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' time.log)
        ((rss > ${peaks[$label]:-0})) && peaks[$label]=$rss
    done
    if [ -n "$engine_bench" ]; then
        # Google Benchmark's rate is per processor second. The engine combines
        # 64 KiB blocks with the keystream of the same parameter set and dialect
        # as the tools.
        keystream_rates+=" $("$engine_bench" --benchmark_filter='BM_KeystreamDefaultBlock$' \
            --benchmark_min_time=2 --benchmark_format=csv 2>/dev/null |
            awk -F, '/BM_KeystreamDefaultBlock/ {print $6}')"
    fi
done

if ! cmp -s clear.bin back.bin || ! cmp -s clear.bin back.txt || ! cmp -s clear.bin chacha.back; then
    echo "tools_bench: a round trip did not give the file back" >&2
    exit 1
fi

echo "file: $mebibytes MiB of random bytes; median of $rounds rounds; MB/s per clear byte (10^6 bytes)"
declare -A wall cpu
for label in "${labels[@]}"; do
    wall[$label]=$(echo "${walls[$label]}" | median)
    cpu[$label]=$(echo "${cpus[$label]}" | median)
    awk -v label="$label" -v bytes="$bytes" -v s="${wall[$label]}" -v c="${cpu[$label]}" -v kib="${peaks[$label]}" \
        'BEGIN {if (c < 0.01) c = 0.01  # below the resolution of the processor time
                printf "%-22s %8.1f MB/s %6.2f s wall %8.1f MB/s %6.2f s cpu %6.1f MiB peak\n",
                label, bytes / s / 1e6, s, bytes / c / 1e6, c, kib / 1024}'
done
echo "round trips: every one gives the file back"

if [ -n "$keystream_rates" ]; then
    keystream=$(echo "$keystream_rates" | median)
    awk -v k="$keystream" 'BEGIN {printf "%-22s %8.1f MB/s cpu (engine_bench, built-in parameters, block)\n", "engine keystream", k / 1e6}'
    # The load on a shared machine changes from round to round: each round's
    # figures are set against the keystream sampled in the same round, and the
    # median of these ratios is printed.
    ratios() {
        awk -v bytes="$bytes" -v times="$1" -v rates="$keystream_rates" 'BEGIN {
            n = split(times, t, " "); split(rates, k, " ")
            for (i = 1; i <= n; ++i) printf "%.4f ", 100 * bytes / t[i] / k[i]
        }' | median
    }
    for label in "quorrin -e" "quorrin -d" "pelvane -e" "pelvane -d"; do
        awk -v label="$label" -v c="$(ratios "${cpus[$label]}")" -v s="$(ratios "${walls[$label]}")" \
            'BEGIN {printf "%-22s %5.0f %% of the keystream throughput by processor time, %5.0f %% by wall time\n",
                    label, c, s}'
    done
fi
