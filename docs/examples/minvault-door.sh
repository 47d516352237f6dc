#!/bin/sh
# Starts the Minvault door for one caller of a BBS that keeps no doors.tmp of its own.
#
#   minvault-door.sh [-d <drop directory>] <bank directory> <configuration file> [<minutes left>]
#
# The door runs in the bank directory (minvault.dat, timebank.ans and minvault.log
# live there; every node uses the same one). The configuration file (one per node,
# relative to the bank directory or absolute) names the drop-file directory on line 2
# and the node's work directory on line 6. This script writes a fresh doors.tmp there
# for the call, holding the caller's minutes: the third argument, else line 19 of a
# DOOR.SYS or line 9 of a DOOR32.SYS in the drop-file directory, else 0. After the
# door has ended, doors.tmp holds the minutes as the door left them (withdrawals
# added, deposits taken off) for a BBS script to read. MINVAULT_COM1..4 and the rest
# of the environment pass through to the door; its exit code is this script's.
#
# With -d, for a BBS that picks the drop-file directory per call, the door runs on a
# copy of the configuration file (minvault-call.cfg in the node's work directory) whose
# line 2 is that directory.
set -eu

usage() {
  echo "usage: $0 [-d <drop directory>] <bank directory> <configuration file> [<minutes left>]" >&2
  exit 2
}
call_drop_dir=
if [ "${1:-}" = "-d" ]; then
  [ $# -ge 2 ] || usage
  call_drop_dir=$2
  shift 2
fi
[ $# -ge 2 ] && [ $# -le 3 ] || usage
bank_dir=$1
config=$2
minutes=${3:-}
door=${MINVAULT:-minvault}

cd "$bank_dir"
[ -r "$config" ] || { echo "$0: cannot read $config" >&2; exit 2; }

# Line N of the configuration file as a host path: CR dropped, backslashes as slashes.
config_line() {
  sed -n "$1p" "$config" | tr -d '\r' | tr '\\' '/'
}
drop_dir=$(config_line 2)
node_dir=$(config_line 6)
[ -n "$drop_dir" ] || drop_dir=/
if [ -n "$call_drop_dir" ]; then
  call_config="${node_dir}minvault-call.cfg"
  # Line 2 replaced, every other line (CR LF ends included) kept as it was.
  # (The directory goes through the environment: awk -v would take its backslashes
  # as escapes.)
  MINVAULT_CALL_DROP_DIR=$call_drop_dir \
    awk 'NR == 2 { cr = sub(/\r$/, ""); $0 = ENVIRON["MINVAULT_CALL_DROP_DIR"] (cr ? "\r" : "") } { print }' \
    "$config" > "$call_config"
  config=$call_config
  drop_dir=$call_drop_dir
fi

# The number at the start of line N of a drop file, when the file is there.
drop_number() {
  for name in "$1" "$(echo "$1" | tr 'A-Z' 'a-z')"; do
    if [ -r "$drop_dir/$name" ]; then
      sed -n "$2p" "$drop_dir/$name" | tr -d '\r' | sed 's/^[[:space:]]*//; s/[^0-9-].*//'
      return
    fi
  done
}
if [ -z "$minutes" ]; then minutes=$(drop_number DOOR.SYS 19); fi
if [ -z "$minutes" ]; then minutes=$(drop_number DOOR32.SYS 9); fi
case $minutes in
  ''|*[!0-9]*) minutes=0 ;;
esac
[ "$minutes" -le 32767 ] || minutes=32767

# The node's work directory is the sysop's to create: without it no doors.tmp can be
# written, and under a BBS only this message would tell why the door did not start.
if [ ! -d "${node_dir:-.}" ]; then
  echo "$0: the node work directory '$node_dir' (line 6 of $config) does not exist; create it first" >&2
  exit 2
fi

# doors.tmp: the minutes as a 16-bit little-endian number, then 40 bytes of zeros
# (no event cut, no log-off request).
node_file="${node_dir}doors.tmp"
low=$((minutes % 256))
high=$((minutes / 256))
# shellcheck disable=SC2059  # the format is built from the two bytes on purpose
printf "\\$(printf '%03o' "$low")\\$(printf '%03o' "$high")" > "$node_file"
head -c 40 /dev/zero >> "$node_file"

exec "$door" "$config"
