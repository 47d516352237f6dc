#!/usr/bin/env bash
# Builds a release build and runs every benchmark, then prints one table: each figure
# next to its reference measured in the same run, and PASS/MISS where there is a goal.
#
#   scripts/bench.sh [--quick] [--build-dir DIR]
#
# The full run takes a few minutes (two idle minutes among them). --quick shortens the
# idle intervals (60 s -> 3 s, local and remote), the start-up runs (21 -> 5), the
# telnet echo keys (2000 -> 400), the screen draws and editor searches (5 -> 1), and
# Google Benchmark's minimum time per figure (1 s -> 0.1 s) and repetitions (5 -> 1);
# its idle figures are then coarse (the kernel counts processor time in 10 ms ticks).
# The in-process echo and key-wait figures (bench_key_echo: 2000 keys, 3 s idle) are
# the same in both runs. Noisy figures are repeated and their median taken (the worst
# search under contention is the worst of all repetitions). Benchmarks are never part
# of ctest.
# Exit code: 0 when every benchmark ran (a MISS is a finding, not a failure), 1 when
# one could not run.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

quick=0
build="$root/build/bench"
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) quick=1 ;;
    --build-dir) build=$(realpath -m "$2"); shift ;;
    -h|--help) awk 'NR > 1 && !/^#/ { exit } NR > 1 { sub(/^# ?/, ""); print }' "$0"; exit 0 ;;
    *) echo "bench.sh: unknown argument: $1" >&2; exit 2 ;;
  esac
  shift
done

if [ "$quick" = 1 ]; then
  idle_s=3; startup_runs=5; echo_keys=400; min_time=0.1; repetitions=1; screen_runs=1
else
  idle_s=60; startup_runs=21; echo_keys=2000; min_time=1; repetitions=5; screen_runs=5
fi

echo "== building a release build in $build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMINVAULT_SANITIZE=OFF \
  -DMINVAULT_TESTS=OFF -DMINVAULT_BENCH=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target minvault mvedit bench_ansi_interpreter bench_bank_search \
  bench_door_idle bench_key_echo bench_door_session bench_minimal_line >/dev/null

door="$build/minvault"
editor="$build/mvedit"
benches="$build/bench"
results=$(mktemp -d /tmp/minvault-bench-results-XXXXXX)
trap 'rm -rf "$results"' EXIT
mkdir "$results/work"

failed=()
# run NAME COMMAND...: shows the program's own output and keeps it for the table.
run() {
  local name=$1
  shift
  echo
  echo "== $name: $*"
  # Each program runs in a scratch directory, so whatever it leaves behind goes with it.
  local started=$SECONDS
  if ! (cd "$results/work" && "$@") 2>&1 | tee "$results/$name.txt"; then
    failed+=("$name")
  fi
  echo "== $name took $((SECONDS - started)) s"
}

# Other work on the machine shows in the latency figures; the table names the load.
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
gbench_flags=(--benchmark_min_time="$min_time" --benchmark_repetitions="$repetitions")
run ansi_interpreter "$benches/bench_ansi_interpreter" "${gbench_flags[@]}" \
  --benchmark_out="$results/ansi_interpreter.json" --benchmark_out_format=json
run bank_search "$benches/bench_bank_search" "${gbench_flags[@]}" \
  --benchmark_out="$results/bank_search.json" --benchmark_out_format=json
run local_idle "$benches/bench_door_idle" --seconds="$idle_s" "$door"
run remote_idle "$benches/bench_door_session" remote-idle --door="$door" --seconds="$idle_s"
run telnet_echo "$benches/bench_door_session" telnet-echo --door="$door" --keys="$echo_keys"
run key_echo "$benches/bench_key_echo"
run startup "$benches/bench_door_session" startup --door="$door" --minimal="$benches/bench_minimal_line" \
  --runs="$startup_runs"
run screen "$benches/bench_door_session" screen --door="$door" --runs="$screen_runs"
run editor_search "$benches/bench_door_session" editor-search --door="$door" --editor="$editor" \
  --runs="$screen_runs"
run memory "$benches/bench_door_session" memory --door="$door" --editor="$editor" \
  --minimal="$benches/bench_minimal_line"

load_after=$(cut -d' ' -f1-3 /proc/loadavg)

echo
echo "== load average (1, 5, 15 min) before: $load_before, after: $load_after on $(nproc) CPUs"
if [ "$quick" = 1 ]; then
  echo "== figures (quick run: idle ${idle_s} s, ${startup_runs} start-ups, ${echo_keys} echo keys, single runs"\
    "of the others)"
else
  echo "== figures"
fi
table_ok=0
/usr/bin/env python3 - "$results" <<'PY' || table_ok=$?
import json
import os
import re
import statistics
import sys

results = sys.argv[1]
figures = {}
for name in os.listdir(results):
    if name.endswith(".txt"):
        with open(os.path.join(results, name), encoding="utf-8", errors="replace") as text:
            for line in text:
                match = re.match(r"RESULT (\S+) (\S+) (\S+)", line)
                if match:
                    figures[match.group(1)] = float(match.group(2))


def gbench(file, benchmark, field, combine="median"):
    """The field over the benchmark's repetitions: their median, or their max."""
    path = os.path.join(results, file)
    if not os.path.exists(path):
        return None
    with open(path, encoding="utf-8") as src:
        data = json.load(src)
    values = []
    for entry in data.get("benchmarks", []):
        if entry.get("run_name", entry.get("name")) != benchmark or entry.get("run_type") == "aggregate":
            continue
        if entry.get("error_occurred") is True or entry.get(field) is None:
            return None
        value = entry[field]
        if field.endswith("_time"):  # to milliseconds
            value *= {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[entry.get("time_unit", "ns")]
        values.append(value)
    if not values:
        return None
    return max(values) if combine == "max" else statistics.median(values)


def ms(value):
    return f"{value:.2f} ms"


rows = []  # figure, measured, reference, ratio, goal, verdict
missing = []


def row(figure, measured, reference, ratio, goal="-", met=None):
    verdict = "-" if met is None else ("PASS" if met else "MISS")
    rows.append((figure, measured, reference, ratio, goal, verdict))


def need(*values):
    return all(v is not None for v in values)


def speed(figure, measured_us, reference_us, reference, fraction, goal_text):
    """A screen drawn in measured_us against the reference's time for the same bytes:
    the ratio is the door's speed as a fraction of the reference's."""
    size = figures.get("screen_bytes")
    if need(measured_us, reference_us, size) and measured_us > 0:
        ratio = reference_us / measured_us
        row(figure, f"{size / measured_us * 1e6 / 2**20:.2f} MiB/s",
            f"{reference} {size / reference_us * 1e6 / 2**20:.1f} MiB/s", f"{ratio:.3f} of it", goal_text,
            ratio >= fraction)
    else:
        missing.append(figure)


speed("344 KB ANSI screen to a telnet caller", figures.get("screen_telnet"), figures.get("screen_sender"),
      "plain sender, 4 KiB writes", 1 / 10, ">= 1/10")
speed("the same screen to a caller on a pty", figures.get("screen_pty"), figures.get("screen_cat"),
      "cat to a pty", 1 / 3, ">= 1/3")

interp = gbench("ansi_interpreter.json", "BM_LocalWriteAnsiScreens", "bytes_per_second")
copy = gbench("ansi_interpreter.json", "BM_PlainCopyIntoScreenBuffer", "bytes_per_second")
if need(interp, copy):
    ratio = interp / copy
    row("ANSI interpreter, 4 MiB screen file", f"{interp / 2**20:.1f} MiB/s",
        f"plain copy into screen buffer {copy / 2**20:.0f} MiB/s", f"{ratio:.3f} of it", ">= 1/5", ratio >= 1 / 5)
else:
    missing.append("ANSI interpreter")

search = gbench("bank_search.json", "BM_FindOrCreateAccountForANewCaller", "real_time")
read = gbench("bank_search.json", "BM_ReadWholeFileIn1MiBReads", "real_time")
if need(search, read):
    ratio = search / read
    row("FindOrCreateAccount, absent name, 32767 records", ms(search),
        f"whole file in 1 MiB reads {ms(read)}", f"{ratio:.1f}x", "<= 5x", ratio <= 5)
else:
    missing.append("bank search")

worst = gbench("bank_search.json", "BM_FindOrCreateAccountWhileEightDoorsSearch", "worst_ms", combine="max")
if need(search, worst):
    ratio = worst / search
    row("the same search, 8 other doors searching, worst", ms(worst), f"the search alone {ms(search)}",
        f"{ratio:.1f}x", "<= 3x", ratio <= 3)
else:
    missing.append("bank search under contention")

editor_us = figures.get("editor_search")
door_end = gbench("bank_search.json", "BM_FindOrCreateAccountNearTheEnd", "real_time")
if need(editor_us, door_end):
    ratio = editor_us / 1000 / door_end
    row("mvedit search, last record less first", ms(editor_us / 1000), f"the door's search {ms(door_end)}",
        f"{ratio:.1f}x", "<= 2x", ratio <= 2)
else:
    missing.append("editor search")


def idle(figure, prefix):
    cpu = figures.get(prefix + "_cpu")
    wall = figures.get(prefix + "_wall")
    if need(cpu, wall):
        row(figure, f"{cpu:.3f}% of a core", f"wall time {wall:.1f} s",
            f"{cpu / 100 * wall:.3f} s CPU", "< 1%", cpu < 1.0)
    else:
        missing.append(figure)


idle("door idle at menu, local (pty)", "local_idle")
idle("door idle at menu, remote (telnet)", "remote_idle")
idle("key wait idle, remote, in-process", "inprocess_remote_idle")


def echo(figure, door_key, loopback_key, reference):
    door_us = figures.get(door_key)
    loop_us = figures.get(loopback_key)
    if need(door_us, loop_us) and loop_us > 0:
        ratio = door_us / loop_us
        row(figure, f"{door_us:.1f} us", f"{reference} {loop_us:.1f} us", f"{ratio:.2f}x", "<= 2x", ratio <= 2)
    else:
        missing.append(figure)


echo("key echo median, door process, telnet/TCP", "echo_door_median", "echo_loopback_median",
     "echo process, TCP")
echo("key echo median, in-process line input", "inprocess_door_echo_median", "inprocess_loopback_echo_median",
     "echo thread, unix socket")

door_ms = figures.get("startup_door_median")
minimal_ms = figures.get("startup_minimal_median")
if need(door_ms, minimal_ms):
    row("start-up to first menu, local, median", ms(door_ms), f"minimal program {ms(minimal_ms)}",
        f"{door_ms / minimal_ms:.1f}x")
else:
    missing.append("start-up")

minimal_kb = figures.get("memory_minimal_peak")
for figure, key in (("peak RSS, door session", "memory_door_peak"),
                    ("peak RSS, editor on a 32767-record bank", "memory_editor_peak")):
    value = figures.get(key)
    if need(value, minimal_kb):
        row(figure, f"{value:.0f} KiB", f"minimal C++ program {minimal_kb:.0f} KiB", f"{value / minimal_kb:.2f}x")
    else:
        missing.append(figure)

header = ("figure", "measured", "reference (same run)", "ratio", "goal", "verdict")
widths = [max(len(str(r[i])) for r in rows + [header]) for i in range(len(header))]
line = "  ".join("-" * w for w in widths)
print(line)
print("  ".join(str(h).ljust(w) for h, w in zip(header, widths)))
print(line)
for r in rows:
    print("  ".join(str(c).ljust(w) for c, w in zip(r, widths)))
print(line)
for name in missing:
    print(f"NOT MEASURED: {name}")
sys.exit(1 if missing else 0)
PY

# The transaction rate: one door's withdrawals and deposits a second against a
# program making the fewest durable writes the same move needs (note, bank record,
# new doors.tmp and its rename: four syncs), interleaved in rounds in the same run.
# Kept apart from the table above, with its own row and verdict.
cmake --build "$build" -j "$(nproc)" --target bench_transaction_rate >/dev/null
if [ "$quick" = 1 ]; then rate_rounds=5; else rate_rounds=15; fi
run transaction_rate "$benches/bench_transaction_rate" --door="$door" --rounds="$rate_rounds" --per-round=20
/usr/bin/env python3 - "$results/transaction_rate.txt" <<'PY' || table_ok=1
import re
import sys

figures = {}
with open(sys.argv[1], encoding="utf-8", errors="replace") as text:
    for line in text:
        match = re.match(r"RESULT (\S+) (\S+) (\S+)", line)
        if match:
            figures[match.group(1)] = float(match.group(2))
if "transaction_ratio" not in figures:
    print("NOT MEASURED: transactions a second, one door")
    sys.exit(1)
ratio = figures["transaction_ratio"]
print(f"transactions a second, one door: {figures['transaction_door_rate']:.0f}/s against "
      f"{figures['transaction_reference_rate']:.0f}/s of the fewest durable writes (same run), ratio {ratio:.2f} "
      f"(rounds {figures['transaction_ratio_low']:.2f}-{figures['transaction_ratio_high']:.2f}), goal >= 0.80: "
      f"{'PASS' if ratio >= 0.8 else 'MISS'}")
PY

if [ ${#failed[@]} -gt 0 ]; then
  echo "benchmarks that failed to run: ${failed[*]}" >&2
  exit 1
fi
exit "$table_ok"
