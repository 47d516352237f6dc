#!/usr/bin/env bash
# Builds a release build and runs every benchmark, then prints one table: each figure
# next to its reference measured in the same run, and PASS/MISS where there is a goal.
# Where a figure has a reference, the two are measured in rounds, one right after the
# other (in turn first), so both meet the same load; the ratio column gives the median
# of the per-round ratios and, in brackets, their 10th to 90th percentile. No timed
# reference starts a process (every reference program runs before its timing starts),
# but for start-up, where starting one is the work measured on both sides.
#
#   scripts/bench.sh [--quick] [--build-dir DIR]
#
# The full run takes a few minutes (two idle minutes among them). --quick shortens the
# idle intervals (60 s -> 3 s, local and remote), the start-up rounds (21 -> 5), the
# telnet echo keys (4000 -> 400), the screen rounds (201 -> 3), the bank search rounds
# (400 -> 100), editor search rounds (40 -> 10) and transaction rounds (101 -> 11), and
# the ANSI interpreter's repetitions (11 -> 3); its idle figures are then coarse (the kernel counts processor
# time in 10 ms ticks). The in-process echo and key-wait figures (bench_key_echo: 10000
# keys, 3 s idle) are the same in both runs. Benchmarks are never part of ctest.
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
  idle_s=3; startup_runs=5; echo_keys=400; repetitions=3; screen_runs=3; search_rounds=100; editor_rounds=10
  transaction_rounds=11
else
  idle_s=60; startup_runs=21; echo_keys=4000; repetitions=11; screen_runs=201; search_rounds=400; editor_rounds=40
  transaction_rounds=101
fi

echo "== building a release build in $build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMINVAULT_SANITIZE=OFF \
  -DMINVAULT_TESTS=OFF -DMINVAULT_BENCH=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target minvault mvedit bench_ansi_interpreter bench_bank_search \
  bench_editor_search bench_door_idle bench_key_echo bench_door_session bench_minimal_line \
  bench_transaction_rate >/dev/null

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
# The interpreter and its reference: repetitions in random order, paired by number.
gbench_flags=(--benchmark_min_time=0.3 --benchmark_repetitions="$repetitions"
  --benchmark_enable_random_interleaving=true)
run ansi_interpreter "$benches/bench_ansi_interpreter" "${gbench_flags[@]}" \
  --benchmark_out="$results/ansi_interpreter.json" --benchmark_out_format=json
run bank_search "$benches/bench_bank_search" --rounds="$search_rounds"
run editor_search "$benches/bench_editor_search" --rounds="$editor_rounds"
run local_idle "$benches/bench_door_idle" --seconds="$idle_s" "$door"
run remote_idle "$benches/bench_door_session" remote-idle --door="$door" --seconds="$idle_s"
run telnet_echo "$benches/bench_door_session" telnet-echo --door="$door" --keys="$echo_keys"
run key_echo "$benches/bench_key_echo"
run startup "$benches/bench_door_session" startup --door="$door" --minimal="$benches/bench_minimal_line" \
  --runs="$startup_runs"
run screen "$benches/bench_door_session" screen --door="$door" --runs="$screen_runs"
run memory "$benches/bench_door_session" memory --door="$door" --editor="$editor" \
  --minimal="$benches/bench_minimal_line"
# Withdrawals and deposits of 1, 8 and 32 doors at once, each with a telnet caller,
# against the same callers served by threads that answer with the door's own screens
# and make the fewest durable writes of the same moves (bank record, doors.tmp under a
# temporary name and its rename: three syncs) at the same concurrency, in interleaved
# rounds. The rounds are short (a few transactions of each
# side), so both sides of a round meet the disk in the same state: the other work on a
# shared machine changes the disk's flush time within seconds, and a sync-bound figure
# follows it.
run transaction_1 "$benches/bench_transaction_rate" --door="$door" --doors=1 --rounds="$transaction_rounds" \
  --per-round=4
run transaction_8 "$benches/bench_transaction_rate" --door="$door" --doors=8 \
  --rounds="$(( (transaction_rounds + 1) / 2 ))" --per-round=2
run transaction_32 "$benches/bench_transaction_rate" --door="$door" --doors=32 \
  --rounds="$(( (transaction_rounds + 1) / 4 ))" --per-round=2

load_after=$(cut -d' ' -f1-3 /proc/loadavg)

echo
echo "== load average (1, 5, 15 min) before: $load_before, after: $load_after on $(nproc) CPUs"
if [ "$quick" = 1 ]; then
  echo "== figures (quick run: idle ${idle_s} s, ${startup_runs} start-ups, ${echo_keys} echo keys, fewer rounds"\
    "of the others)"
else
  echo "== figures"
fi
table_ok=0
/usr/bin/env python3 - "$results" <<'PY' || table_ok=$?
import json
import os
import re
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


def gbench_runs(file, benchmark, field):
    """The field of each repetition of the benchmark, by repetition number."""
    path = os.path.join(results, file)
    if not os.path.exists(path):
        return None
    with open(path, encoding="utf-8") as src:
        data = json.load(src)
    values = {}
    for entry in data.get("benchmarks", []):
        if entry.get("run_name", entry.get("name")) != benchmark or entry.get("run_type") == "aggregate":
            continue
        if entry.get("error_occurred") is True or entry.get(field) is None:
            return None
        values[entry.get("repetition_index", len(values))] = entry[field]
    return values or None


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[int(fraction * (len(ordered) - 1) + 0.5)]


def ms(value):
    return f"{value:.2f} ms"


rows = []  # figure, measured, reference, ratio, goal, verdict
missing = []


def row(figure, measured, reference, ratio, goal="-", met=None):
    verdict = "-" if met is None else ("PASS" if met else "MISS")
    rows.append((figure, measured, reference, ratio, goal, verdict))


def need(*values):
    return all(v is not None for v in values)


def rounds(name):
    """subject median, reference median, and the per-round ratio's median, p10, p90."""
    keys = [name + suffix for suffix in ("_subject", "_reference", "_ratio", "_ratio_p10", "_ratio_p90")]
    values = [figures.get(key) for key in keys]
    return values if need(*values) else None


def times(ratio, low, high):
    return f"{ratio:.2f}x ({low:.2f}-{high:.2f})"


def fraction(ratio, low, high):
    """A slowdown given as the fraction of the reference's speed; the spread turns over."""
    return f"{1 / ratio:.3f} of it ({1 / high:.3f}-{1 / low:.3f})"


def speed(figure, name, reference, goal, goal_text):
    """A screen drawn against a plain sender of the same bytes: the door's speed as a
    fraction of the sender's."""
    got = rounds(name)
    size = figures.get("screen_bytes")
    if got and size:
        door_us, sender_us, ratio, low, high = got
        row(figure, f"{size / door_us * 1e6 / 2**20:.2f} MiB/s",
            f"{reference} {size / sender_us * 1e6 / 2**20:.1f} MiB/s", fraction(ratio, low, high), goal_text,
            1 / ratio >= goal)
    else:
        missing.append(figure)


speed("344 KB ANSI screen to a telnet caller", "screen_telnet", "plain sender, TCP, 4 KiB writes", 1 / 8,
      ">= 1/8")
speed("the same screen to a caller on a pty", "screen_pty", "plain sender to a pty, 4 KiB writes", 1 / 3, ">= 1/3")

interp = gbench_runs("ansi_interpreter.json", "BM_LocalWriteAnsiScreens", "bytes_per_second")
copy = gbench_runs("ansi_interpreter.json", "BM_PlainCopyIntoScreenBuffer", "bytes_per_second")
if need(interp, copy) and set(interp) & set(copy):
    paired = sorted(set(interp) & set(copy))
    ratios = [copy[i] / interp[i] for i in paired]
    ratio = percentile(ratios, 0.5)
    row("ANSI interpreter, 4 MiB screen file", f"{percentile(interp.values(), 0.5) / 2**20:.1f} MiB/s",
        f"plain copy into screen buffer {percentile(copy.values(), 0.5) / 2**20:.0f} MiB/s",
        fraction(ratio, percentile(ratios, 0.1), percentile(ratios, 0.9)), ">= 1/5", 1 / ratio >= 1 / 5)
else:
    missing.append("ANSI interpreter")


def slower(figure, name, reference, unit_ms, goal=None, goal_text="-"):
    """A time against its reference: the ratio, with a goal as the largest ratio met."""
    got = rounds(name)
    if not got:
        missing.append(figure)
        return
    subject, base, ratio, low, high = got
    show = ms if unit_ms else (lambda value: f"{value:.1f} us")
    row(figure, show(subject), f"{reference} {show(base)}", times(ratio, low, high), goal_text,
        None if goal is None else ratio <= goal)


slower("FindOrCreateAccount, absent name, 32767 records", "search", "same work, plain POSIX calls", True, 5,
       "<= 5x")
slower("the same search, 8 other doors searching, median", "contention", "the search alone", True, 2, "<= 2x")
p99 = figures.get("contention_p99")
alone = figures.get("contention_reference")
if need(p99, alone):
    row("the same search, 8 other doors searching, p99", ms(p99), f"the search alone, median {ms(alone)}",
        f"{p99 / alone:.2f}x", "reported")
else:
    missing.append("bank search under contention, p99")
slower("mvedit search, Enter to question, last record", "editor_search", "the door's search", True, 2, "<= 2x")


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

slower("key echo median, door process, telnet/TCP", "echo", "echo process, TCP", False, 2, "<= 2x")
slower("key echo median, in-process line input", "inprocess_echo", "echo thread, unix socket", False, 2, "<= 2x")
slower("start-up to first menu, local, median", "startup", "minimal program", True)

minimal_kb = figures.get("memory_minimal_peak")
for figure, key in (("peak RSS, door session", "memory_door_peak"),
                    ("peak RSS, editor on a 32767-record bank", "memory_editor_peak")):
    value = figures.get(key)
    if need(value, minimal_kb):
        row(figure, f"{value:.0f} KiB", f"minimal C++ program {minimal_kb:.0f} KiB", f"{value / minimal_kb:.2f}x")
    else:
        missing.append(figure)



def transactions(figure, name, goal=None):
    """Transactions a second of doors against the same-run reference (the same callers
    answered with the door's screens, three-sync writes): the doors'
    rate as a fraction of the reference's."""
    got = rounds(name)
    if not got:
        missing.append(figure)
        return
    door_us, reference_us, ratio, low, high = got
    row(figure, f"{1e6 / door_us:.0f}/s", f"same exchange, three-sync writes {1e6 / reference_us:.0f}/s",
        fraction(ratio, low, high), "-" if goal is None else f">= {goal}", None if goal is None else 1 / ratio >= goal)


transactions("transactions a second, one door, telnet caller", "transaction_1", 0.8)
transactions("transactions a second, 8 doors at once", "transaction_8")
transactions("transactions a second, 32 doors at once", "transaction_32")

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

if [ ${#failed[@]} -gt 0 ]; then
  echo "benchmarks that failed to run: ${failed[*]}" >&2
  exit 1
fi
exit "$table_ok"
