#!/usr/bin/env python3
"""Times windload.simulate and windload.realisations run from 1, 2, 4 and 8
Python threads of this one process at once.

For each thread count T and each call: T threads start together and each
makes the same number of realisations (simulate: one call per seed;
realisations: its own iterator over its own seeds, whose first pair, which
makes the factors, is made before the clock starts); the figure is the
realisations of all threads over the wall time from the start until the last
thread is done, the median of a few rounds, and its speed-up over one thread.

The machine's load average (os.getloadavg) before and after is printed with
the table: on a shared machine the speed-up is only as good as the idle CPUs.

Buildings: 4 m stories, 30 m wide, 100 mph, drag 1.3, as bench_windload.py.
"""

from __future__ import annotations

import os

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
os.environ.setdefault("OMP_NUM_THREADS", "1")

import argparse  # noqa: E402
import itertools  # noqa: E402
import statistics  # noqa: E402
import sys  # noqa: E402
import threading  # noqa: E402
import time  # noqa: E402
from typing import Callable, Dict, List  # noqa: E402

import windload  # noqa: E402

WIND = dict(wind_speed=100.0, drag_coefficient=1.3)


def simulate_work(stories: int, count: int, first_seed: int) -> Callable[[], None]:
    building = (stories, 4.0 * stories, 30.0)

    def work() -> None:
        for seed in range(first_seed, first_seed + count):
            windload.simulate(*building, seed=seed, **WIND)

    return work


def realisations_work(stories: int, count: int, first_seed: int) -> Callable[[], None]:
    building = (stories, 4.0 * stories, 30.0)
    stream = windload.realisations(*building, seeds=itertools.count(first_seed), **WIND)
    next(stream), next(stream)

    def work() -> None:
        for _ in itertools.islice(stream, count):
            pass

    return work


MAKERS: Dict[str, Callable[[int, int, int], Callable[[], None]]] = {
    "simulate": simulate_work,
    "realisations": realisations_work,
}


def rate(maker: Callable[[int, int, int], Callable[[], None]], stories: int, threads: int,
         count: int) -> float:
    """Realisations per second of threads threads making count each."""
    works = [maker(stories, count, 1 + 100_000 * t) for t in range(threads)]
    start = threading.Barrier(threads + 1)

    def run(work: Callable[[], None]) -> None:
        start.wait()
        work()

    running = [threading.Thread(target=run, args=(work,)) for work in works]
    for thread in running:
        thread.start()
    start.wait()
    began = time.perf_counter()
    for thread in running:
        thread.join()
    return threads * count / (time.perf_counter() - began)


def load() -> str:
    return " ".join(f"{value:.2f}" for value in os.getloadavg())


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--stories", type=int, default=50)
    parser.add_argument("--threads", type=int, nargs="+", default=[1, 2, 4, 8])
    parser.add_argument("--count", type=int, default=40, help="realisations per thread")
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()

    print(f"{args.stories} floors, {args.count} realisations per thread, median of "
          f"{args.rounds} rounds; CPUs {os.cpu_count()}, load average before {load()}")
    print("\n| call | threads | realisations/s | speed-up |")
    print("|---|---:|---:|---:|")
    for name, maker in MAKERS.items():
        one = None
        for threads in args.threads:
            rates: List[float] = [rate(maker, args.stories, threads, args.count)
                                  for _ in range(args.rounds)]
            median = statistics.median(rates)
            one = one if one is not None else median
            print(f"| {name} | {threads} | {median:.1f} | {median / one:.2f} |", flush=True)
    print(f"\nload average after {load()}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
