#!/usr/bin/env python3
"""Times windload.realisations against separate simulate calls, and measures
the peak memory of many realisations against one call's.

1. Speed, for each size: rounds of alternating runs in this one process,
   one simulate call, then one later realisation from an iterator whose
   first realisation (which makes the factors) is already done; medians and
   their ratio.
2. Memory: the peak resident set of a fresh interpreter that makes one
   simulate call, and of one that streams R realisations (each dropped
   after its forces' sum is taken), for the first size.

Buildings: 4 m stories, 30 m wide, 100 mph, drag 1.3, as bench_windload.py.
"""

from __future__ import annotations

import argparse
import itertools
import statistics
import subprocess
import sys
import time
from typing import Callable, List

import windload

WIND = dict(wind_speed=100.0, drag_coefficient=1.3)

# VmHWM belongs to the program's own address space; getrusage's peak would
# carry over the forking parent's.
MEMORY_SCRIPT = """
import sys
import windload
n, count = int(sys.argv[1]), int(sys.argv[2])
wind = dict(wind_speed=100.0, drag_coefficient=1.3)
if count == 0:
    windload.simulate(n, 4.0 * n, 30.0, **wind)
else:
    total = 0.0
    for r in windload.realisations(n, 4.0 * n, 30.0, seeds=range(1, count + 1), **wind):
        total += float(r.forces.sum())
with open("/proc/self/status") as status:
    print(next(line.split()[1] for line in status if line.startswith("VmHWM:")))
"""


def seconds(call: Callable[[], object]) -> float:
    start = time.perf_counter()
    call()
    return time.perf_counter() - start


def speed(stories: int, rounds: int) -> None:
    building = (stories, 4.0 * stories, 30.0)
    stream = windload.realisations(*building, seeds=itertools.count(1), **WIND)
    first = seconds(lambda: next(stream))
    calls: List[float] = []
    later: List[float] = []
    for _ in range(rounds):
        calls.append(seconds(lambda: windload.simulate(*building, **WIND)))
        later.append(seconds(lambda: next(stream)))
    call, each = statistics.median(calls), statistics.median(later)
    print(f"| {stories} | {call * 1e3:.0f} | {first * 1e3:.0f} | {each * 1e3:.0f} "
          f"| {each / call:.2f} |", flush=True)


def peak_kib(stories: int, count: int) -> int:
    done = subprocess.run([sys.executable, "-c", MEMORY_SCRIPT, str(stories), str(count)],
                          check=True, capture_output=True, text=True)
    return int(done.stdout)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--version", action="version", version=windload.__version__)
    parser.add_argument("--stories", type=int, nargs="+", default=[100, 200])
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--realisations", type=int, default=1000,
                        help="realisations streamed for the memory figure")
    args = parser.parse_args()

    print("| floors | simulate (ms) | first realisation (ms) | each later (ms) | ratio |")
    print("| --- | --- | --- | --- | --- |")
    for stories in args.stories:
        speed(stories, args.rounds)

    stories = args.stories[0]
    one = peak_kib(stories, 0)
    print(f"\npeak resident memory at {stories} floors: one simulate call {one / 1024:.0f} MiB",
          flush=True)
    many = peak_kib(stories, args.realisations)
    print(f"{args.realisations} realisations streamed: {many / 1024:.0f} MiB "
          f"({many / one:.2f} x one call)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
