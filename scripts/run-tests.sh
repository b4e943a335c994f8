#!/usr/bin/env bash
# Installs what is needed, then builds and runs every test: the release build,
# the sanitizer build, and a short run of each fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --workflow --preset test
cmake --workflow --preset test-sanitize
scripts/run-fuzz.sh "${MORVEL_FUZZ_SECONDS:-20}"
