#!/usr/bin/env bash
# Time and peak memory of reading a large parameter file of junk: the reader
# keeps at most one word of 255 bytes and one buffer, whatever the file holds.
# Each file is read by pelvane's start-up (it prints its usage text).
#
#   bench/parameter_file_bench.sh [build-folder] [size-in-MiB]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/release}"
mebibytes="${2:-200}"

for program in "$build/tools/pelvane" /usr/bin/time; do
    [ -x "$program" ] || { echo "parameter_file_bench: missing '$program': build the release preset first" >&2; exit 2; }
done
pelvane=$(realpath "$build/tools/pelvane")
work=$(mktemp -d "${TMPDIR:-/tmp}/morvel-parameter-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
unset MORVELKEY

bytes=$((mebibytes * 1024 * 1024))
head -c "$bytes" /dev/zero | tr '\0' 'w' >one-word.par
head -c "$bytes" /dev/zero | tr '\0' 'c' | fold -w 200 | sed 's/^/# /' >comment-lines.par
head -c "$bytes" /dev/urandom | tr -d '\t\n\v\f\r #' | tr '\200-\377' ' ' >random-words.par

echo "parameter files of about $mebibytes MiB, read by pelvane's start-up"
for file in one-word.par comment-lines.par random-words.par; do
    size=$(stat -c %s "$file")
    MORVELPAR=$file /usr/bin/time -f '%e %M' -o time.log "$pelvane" >/dev/null
    read -r seconds kib <time.log
    awk -v name="$file" -v size="$size" -v s="$seconds" -v kib="$kib" \
        'BEGIN {if (s < 0.01) s = 0.01
                printf "%-22s %6.0f MiB %6.2f s %8.1f MB/s %6.1f MiB peak\n",
                name, size / 1048576, s, size / s / 1e6, kib / 1024}'
done
