#!/usr/bin/env bash
# The long soak: many doors at once on one bank file with the bank editor beside them,
# each node handing the caller's time back through one form to a model of its BBS:
# first a clean run, then a run with kills, hang-ups and file faults, then (as root)
# the same with a second user's doors on every other node, all under umask 002 in a
# setgid group directory (a throwaway user made with useradd and removed afterwards).
# Each phase runs for SECONDS (default 600), or for COUNT sessions per node when given
# as COUNTx.
# Further options go to tests/soak/soak.py (--nodes, --transactions, --seed, ...).
#   scripts/soak.sh            two phases of 10 minutes, 32 nodes
#   scripts/soak.sh 1800 --nodes 48
#   scripts/soak.sh 50x        50 sessions per node in each phase
# Each phase ends with mvbank recover and its conservation table (sessions,
# transactions, kills, kills between the writes, recoveries, minutes at the start and
# the end, editor net, unexplained): the bank plus the minutes the BBS models applied;
# an unexplained minute or any other problem fails the phase.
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
  cmake --build --preset asan -j "$(nproc)" --target minvault mvedit mvbank mv_fault_shim
  MINVAULT_BUILD="$PWD/build/asan"
fi
export MINVAULT_BUILD

scratch="$(mktemp -d "${TMPDIR:-/tmp}/minvault-soak.XXXXXX")"
chmod 755 "$scratch"  # a second user's doors reach their files below it
# The programs run from copies, so a rebuild meanwhile does not swap them mid-run.
mkdir "$scratch/bin"
chmod 755 "$scratch/bin"
cp "$MINVAULT_BUILD/minvault" "$MINVAULT_BUILD/mvedit" "$MINVAULT_BUILD/mvbank" \
  "$MINVAULT_BUILD/tests/soak/libmv_fault_shim.so" "$scratch/bin/"
programs=(--minvault "$scratch/bin/minvault" --mvedit "$scratch/bin/mvedit" --mvbank "$scratch/bin/mvbank"
          --shim "$scratch/bin/libmv_fault_shim.so")
phases=(clean faults)
second_user=""
if [ "$(id -u)" -eq 0 ] && command -v useradd >/dev/null; then
  second_user="mvsoak$$"
  useradd --no-create-home --shell /usr/sbin/nologin --user-group "$second_user"
  trap 'userdel "$second_user" 2>/dev/null || true' EXIT
  phases+=(two-users)
else
  echo "soak: not root (or no useradd): the two-user phase is skipped" >&2
fi
status=0
for phase in "${phases[@]}"; do
  flags=()
  [ "$phase" = faults ] && flags=(--faults)
  [ "$phase" = two-users ] && flags=(--faults --second-user "$second_user")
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
