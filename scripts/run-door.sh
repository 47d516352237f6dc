#!/usr/bin/env bash
# Builds the door and starts a local session on a ready sample setup in scratch/.
# The bank (minvault.dat) and the log stay in scratch/ from one run to the next, so a
# withdrawal on a later call can be tried; each run is a new call with 60 minutes in
# doors.tmp, as a host writes it before each call. --fresh starts from an empty bank.
set -euo pipefail
cd "$(dirname "$0")/.."
fresh=false
case "${1:-}" in
  --fresh) fresh=true ;;
  "") ;;
  *) echo "usage: scripts/run-door.sh [--fresh]" >&2; exit 2 ;;
esac
scripts/deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "${MINVAULT_JOBS:-$(nproc)}" --target minvault mvedit
root="$PWD"
if $fresh; then rm -rf scratch; fi
mkdir -p scratch/node1
cp sample/minvault.cfg scratch/minvault.cfg
cp sample/timebank.ans scratch/timebank.ans
# A node time file as the host leaves it: 60 minutes, no flags.
printf '\x3c\x00' > scratch/node1/doors.tmp
head -c 40 /dev/zero >> scratch/node1/doors.tmp
cd scratch
exec "$root/build/default/minvault" minvault.cfg /L
