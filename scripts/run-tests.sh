#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer, fuzzes each
# reader of outside input for a few seconds, then runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$(nproc)"
# A short fuzz run of every target; the targets share the processors, so each gets
# less time on a small machine.
if [ "$(nproc)" -ge 4 ]; then fuzz_seconds=10; else fuzz_seconds=5; fi
scripts/fuzz.sh --seconds "$fuzz_seconds"
ctest --preset asan -j "$(nproc)" "$@"
