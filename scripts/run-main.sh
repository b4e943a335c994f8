#!/usr/bin/env bash
# Installs what is needed, builds the release preset, then shows the three
# command-line tools at work on the built-in parameter set and default key:
# a sample file through quorrin and pelvane and a string through linwode,
# each encrypted and decrypted back to its input.
#
# MORVEL_BUILD_DIR selects another build folder (default build/release).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build="${MORVEL_BUILD_DIR:-build/release}"
cmake --preset release -B "$build"
cmake --build "$build" -j "$(nproc)"

quorrin=$(realpath "$build/tools/quorrin")
pelvane=$(realpath "$build/tools/pelvane")
linwode=$(realpath "$build/tools/linwode")
work=$(mktemp -d "${TMPDIR:-/tmp}/morvel-main-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
unset MORVELPAR MORVELKEY   # the built-in parameter set and default key

# The file tools end a completed run with status 1 (0 is their usage text).
run_file_tool() {
    local status=0
    "$@" || status=$?
    if ((status != 1)); then
        echo "run-main: '$*' ended with status $status" >&2
        exit 1
    fi
}

check_same() {
    if cmp -s "$1" "$2"; then
        echo "    $2 is byte for byte $1"
    else
        echo "run-main: $2 differs from $1" >&2
        exit 1
    fi
}

{
    printf 'MORVEL sample file.\r\nLine ends, a zero byte \0, 0x1A \x1a and 0xFF \xff.\n'
    head -c 100000 /dev/urandom
} > sample.bin
echo
echo "== sample file: $(stat -c %s sample.bin) bytes"

echo "== quorrin: raw cipher bytes of the same length"
run_file_tool "$quorrin" -e sample.bin sample.qrn
echo "    sample.qrn: $(stat -c %s sample.qrn) bytes"
run_file_tool "$quorrin" -d sample.back.bin sample.qrn
check_same sample.bin sample.back.bin

echo "== pelvane: a size field and base64 text"
run_file_tool "$pelvane" -e sample.bin sample.pel
echo "    sample.pel: $(stat -c %s sample.pel) bytes, starting: $(head -c 50 sample.pel)..."
run_file_tool "$pelvane" -d sample.back.txt sample.pel
check_same sample.bin sample.back.txt

echo "== linwode: one string"
string="Meet me at the old mill at 9."
encrypted=$("$linwode" -e "$string")
echo "$encrypted" | sed 's/^/    /'
text=$(printf '%s\n' "$encrypted" | sed -n 's/^Crypt: //p')
decrypted=$("$linwode" -d "$text")
echo "$decrypted" | sed 's/^/    /'
plain=$(printf '%s\n' "$decrypted" | sed -n 's/^Plain: //p')
if [ "$plain" != "$string" ]; then
    echo "run-main: linwode gave '$plain' back instead of '$string'" >&2
    exit 1
fi
echo
echo "Every round trip gave its input back."
