#!/usr/bin/env bash
# Builds the door and starts a local session on a ready sample setup in scratch/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target minvault mvedit
root="$PWD"
rm -rf scratch && mkdir -p scratch/node1
cp sample/minvault.cfg scratch/minvault.cfg
cp sample/timebank.ans scratch/timebank.ans
# A node time file as the host leaves it: 60 minutes, no flags.
printf '\x3c\x00' > scratch/node1/doors.tmp
head -c 40 /dev/zero >> scratch/node1/doors.tmp
cd scratch
exec "$root/build/default/minvault" minvault.cfg /L
