#!/bin/sh
# Starts the Minvault door for one caller of a BBS that keeps no doors.tmp of its own.
#
#   minvault-door.sh [-d <drop directory>] <bank directory> <configuration file> [<minutes left>]
#
# The door runs in the bank directory (minvault.dat, timebank.ans and minvault.log
# live there; every node uses the same one). The configuration file (one per node,
# relative to the bank directory or absolute) names the drop-file directory on line 2
# and the node's work directory on line 6. This script writes a fresh doors.tmp there
# for the call, holding the caller's minutes: the third argument, else the minutes
# left of the drop file that line 1 names (DOOR.SYS line 19 for GAP, DOOR32.SYS
# line 9 for DOOR32, CHAIN.TXT line 16 in seconds for WWIV, ...) in the drop-file
# directory of this call, else 0 (negative minutes count as 0). After the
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

# The caller's minutes come from the drop file the configuration names (line 1, the
# BBS type), in the directory the BBS wrote it into for this call, and from no other:
# a drop file of another type left there by an earlier call or another door would
# give another caller's, or a stale, time.
bbs_type=$(config_line 1 | tr 'a-z' 'A-Z')
per_minute=1
case $bbs_type in
  GAP) drop_name=DOOR.SYS; minutes_line=19 ;;
  DOOR32) drop_name=DOOR32.SYS; minutes_line=9 ;;
  WWIV) drop_name=CHAIN.TXT; minutes_line=16; per_minute=60 ;;
  RBBS) drop_name=DORINFO1.DEF; minutes_line=12 ;;
  WC) drop_name=CALLINFO.BBS; minutes_line=5 ;;
  SF) drop_name=SFDOORS.DAT; minutes_line=7 ;;
  VORLAN) drop_name=VORLAN.SYS; minutes_line=7 ;;
  PCB) drop_name=PCBOARD.SYS; minutes_line= ;;
  *) drop_name= ;;
esac

# The drop file by its name in any letter case, as the door finds it.
drop_file() {
  if [ -f "$drop_dir/$1" ]; then
    echo "$drop_dir/$1"
  else
    find "$drop_dir/" -maxdepth 1 -type f -iname "$1" 2>/dev/null | head -n 1
  fi
}
if [ -z "$minutes" ] && [ -n "$drop_name" ]; then
  file=$(drop_file "$drop_name")
  if [ -n "$file" ] && [ -r "$file" ]; then
    if [ -n "$minutes_line" ]; then
      # The number at the start of the line; a fraction (WWIV's seconds) dropped.
      number=$(sed -n "${minutes_line}p" "$file" | tr -d '\r' | sed 's/^[[:space:]]*//; s/[^0-9-].*//')
    else
      # PCBOARD.SYS: minutes left, a 16-bit little-endian number at byte 109.
      number=$(od -An -t d2 -j 109 -N 2 "$file" | tr -d ' ')
    fi
    case $number in
      ''|*[!0-9]*) ;;  # no number, or a negative one: no minutes
      *)
        # Leading zeros would make the shell read octal; a number too long for it is
        # more than the 32767 a doors.tmp holds anyway.
        number=$(echo "$number" | sed 's/^0*\([0-9]\)/\1/')
        [ ${#number} -le 9 ] || number=999999999
        minutes=$((number / per_minute)) ;;
    esac
  fi
fi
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
