#!/usr/bin/env bash
# Builds the clang libFuzzer build and runs every fuzz target (or the ones named) for a
# bounded time, several at once, printing per target the runs done and whether it ran
# clean. The committed seeds in fuzz/corpus/<name>/ are only read; what the engine finds
# goes to the build's own corpus, crashes to <build>/artifacts/.
#
#   scripts/fuzz.sh                  every target 20 s
#   scripts/fuzz.sh --seconds 10     every target 10 s (the CI run)
#   scripts/fuzz.sh 300 telnet ansi  the named targets 300 s each
#   scripts/fuzz.sh --long           every target 15 min
#   --jobs N                         targets run at once (default: processors)
#   MINVAULT_FUZZ_BUILD=<dir>        the build directory (default build/fuzz)
#
# A crash is replayed with: <build>/fuzz/<name>_fuzz <artifact>
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${MINVAULT_FUZZ_BUILD:-$root/build/fuzz}
seconds=20
jobs=$(nproc)
targets=()

while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds=${2:?--seconds needs a number}; shift 2 ;;
    --long) seconds=900; shift ;;
    --jobs) jobs=${2:?--jobs needs a number}; shift 2 ;;
    -h|--help) sed -n '2,14p' "$0"; exit 0 ;;
    *[!0-9]*) targets+=("$1"); shift ;;
    *) seconds=$1; shift ;;
  esac
done

if [ ${#targets[@]} -eq 0 ]; then
  for source in "$root"/fuzz/*_fuzz.cpp; do
    name=$(basename "$source" .cpp)
    targets+=("${name%_fuzz}")
  done
fi

cxx=$(command -v clang++ || command -v clang++-14 || true)
cc=$(command -v clang || command -v clang-14 || true)
if [ -z "$cxx" ] || [ -z "$cc" ]; then
  echo "fuzz.sh: clang is needed (clang and libclang-rt-dev)" >&2
  exit 2
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS=-O1 \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_C_COMPILER="$cc" -DMINVAULT_FUZZ=ON -DMINVAULT_SANITIZE=ON \
  -DMINVAULT_WERROR=ON -DMINVAULT_TESTS=OFF -DMINVAULT_BENCH=OFF >/dev/null
build_targets=()
for name in "${targets[@]}"; do build_targets+=("${name}_fuzz"); done
cmake --build "$build" -j "$(nproc)" --target "${build_targets[@]}"

logs="$build/logs"
mkdir -p "$logs" "$build/artifacts"

run_target() {
  local name=$1
  local work="$build/corpus/$name"
  mkdir -p "$work"
  # The kit's start-up messages go to standard error; -close_fd_mask=2 keeps them out of
  # the log while the engine and the sanitizers still report there.
  local status=0
  "$build/fuzz/${name}_fuzz" "$work" "$root/fuzz/corpus/$name" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -close_fd_mask=2 \
    -print_final_stats=1 -artifact_prefix="$build/artifacts/${name}-" >"$logs/$name.log" 2>&1 || status=$?
  echo "$status" >"$logs/$name.status"
}

for name in "${targets[@]}"; do
  rm -f "$logs/$name.status"
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  run_target "$name" &
done
wait

failed=0
for name in "${targets[@]}"; do
  status=$(cat "$logs/$name.status" 2>/dev/null || echo missing)
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$logs/$name.log" | tail -1)
  if [ "$status" = 0 ]; then
    printf '%-16s %10s runs in %ss  clean\n' "$name" "${runs:-?}" "$seconds"
  else
    failed=1
    artifact=$(sed -n 's/.*Test unit written to //p' "$logs/$name.log" | tail -1)
    printf '%-16s %10s runs  FAILED (exit %s) %s  log: %s\n' "$name" "${runs:-?}" "$status" \
      "${artifact:-}" "$logs/$name.log"
  fi
done
exit "$failed"
