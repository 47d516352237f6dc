"""Measures the processor time of an idle door with a sysop console attached.

Not part of ctest: run it by hand against a build (a release build gives the figure
that matters), e.g.

    MINVAULT_BUILD=build/release /usr/bin/python3 tests/process/mvconsole_idle.py 20

It starts the door on a telnet line without a terminal, puts a scripted caller at
the menu, attaches mvconsole on a pseudo-terminal, waits until the console shows the
menu, and then sums the CPU time of all the door's threads (from
/proc/<pid>/task/*/schedstat, in nanoseconds) over the given number of seconds, first
with the console attached, then after it detached. Prints both as a percentage of one
core.
"""

import os
import select
import sys
import time
import unittest

import harness
from test_mvconsole import HeadlessDoor, KEY_DETACH


def door_cpu_ns(pid):
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat") as stat:
                total += int(stat.read().split()[0])
        except FileNotFoundError:
            pass  # a thread that ended meanwhile
    return total


def measure(pid, seconds, keep_pumping=()):
    """Percent of one core the process used over seconds of wall time; output of
    the programs in keep_pumping is read meanwhile so they never stall."""
    start_cpu = door_cpu_ns(pid)
    start = time.monotonic()
    deadline = start + seconds
    while time.monotonic() < deadline:
        remaining = deadline - time.monotonic()
        fds = [program.fd for program in keep_pumping]
        if fds:
            ready, _, _ = select.select(fds, [], [], max(0.0, remaining))
            for program in keep_pumping:
                if program.fd in ready:
                    program.pump(0)
        else:
            select.select([], [], [], max(0.0, remaining))
    elapsed = time.monotonic() - start
    return 100.0 * (door_cpu_ns(pid) - start_cpu) / (elapsed * 1e9)


class _Holder(unittest.TestCase):
    def runTest(self):
        pass


def main():
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 20.0
    holder = _Holder()
    try:
        door = HeadlessDoor(holder)
        console = door.attach()
        attached = measure(door.process.pid, seconds, keep_pumping=[console])
        console.send(KEY_DETACH)
        console.wait_exit()
        detached = measure(door.process.pid, seconds)
        print(f"door idle at its menu, console attached: {attached:.3f}% of one core over {seconds:.0f} s")
        print(f"door idle at its menu, no console:       {detached:.3f}% of one core over {seconds:.0f} s")
        door.quit()
    finally:
        holder.doCleanups()


if __name__ == "__main__":
    main()
