#!/usr/bin/env bash
# The long soak: many doors at once on one bank file with the bank editor beside them,
# first a clean run, then a run with kills, hang-ups and file faults. Each phase runs
# for SECONDS (default 600), or for COUNT sessions per node when given as COUNTx.
# Further options go to tests/soak/soak.py (--nodes, --transactions, --seed, ...).
#   scripts/soak.sh            two phases of 10 minutes, 32 nodes
#   scripts/soak.sh 1800 --nodes 48
#   scripts/soak.sh 50x        50 sessions per node in each phase
# Each phase ends with its conservation table (sessions, transactions, kills, kills
# between the writes, recoveries, minutes at the start and the end, editor net,
# unexplained); an unexplained minute fails the phase.
# Builds the sanitizer preset unless MINVAULT_BUILD names a build directory. The
# scratch files of a phase that finds a problem are kept and named.
set -euo pipefail
cd "$(dirname "$0")/.."

amount="${1:-600}"
[ $# -gt 0 ] && shift
case "$amount" in
  *x) length=(--sessions "${amount%x}") ;;
  *) length=(--sessions 0 --duration "$amount") ;;
esac

if [ -z "${MINVAULT_BUILD:-}" ]; then
  scripts/deps.sh
  cmake --preset asan >/dev/null
  cmake --build --preset asan -j "$(nproc)" --target minvault mvedit mv_fault_shim
  MINVAULT_BUILD="$PWD/build/asan"
fi
export MINVAULT_BUILD

scratch="$(mktemp -d "${TMPDIR:-/tmp}/minvault-soak.XXXXXX")"
# The programs run from copies, so a rebuild meanwhile does not swap them mid-run.
mkdir "$scratch/bin"
cp "$MINVAULT_BUILD/minvault" "$MINVAULT_BUILD/mvedit" "$MINVAULT_BUILD/tests/soak/libmv_fault_shim.so" "$scratch/bin/"
programs=(--minvault "$scratch/bin/minvault" --mvedit "$scratch/bin/mvedit" --shim "$scratch/bin/libmv_fault_shim.so")
status=0
for phase in clean faults; do
  flags=()
  [ "$phase" = faults ] && flags=(--faults)
  if /usr/bin/python3 tests/soak/soak.py --root "$scratch/$phase" "${programs[@]}" "${length[@]}" "${flags[@]}" "$@"; then
    rm -rf "${scratch:?}/$phase"
  else
    status=1
    echo "soak: the $phase phase found problems; its files are in $scratch/$phase" >&2
  fi
done
if [ "$status" -eq 0 ]; then
  rm -rf "${scratch:?}/bin"
  rmdir "$scratch"
fi
exit "$status"
