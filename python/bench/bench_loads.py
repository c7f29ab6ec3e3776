#!/usr/bin/env python3
"""Times a study realisation's loads row: windload.batch.outputs.loads.
event_loads with the model's totals (the per-floor lists too) from numpy's
statistics (record_statistics, a plain run's) and from the compiled ones
(compiled_statistics, a study's), and the two statistics alone; per size,
rounds of alternating runs on one realisation of windload.study_realisations,
the median of the rounds' best time per call; one thread.

Buildings: 4 m stories, 30 m wide, 100 mph, drag 1.3, as bench_windload.py.
"""

from __future__ import annotations

import os

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
os.environ.setdefault("OMP_NUM_THREADS", "1")

import argparse  # noqa: E402
import statistics  # noqa: E402
import timeit  # noqa: E402
from typing import Callable, Dict, List  # noqa: E402

import windload  # noqa: E402
from windload.batch.outputs.loads import (ModelTotals, compiled_statistics, event_loads,  # noqa: E402
                                          record_statistics)
from windload.files.eventfile import WindSeries  # noqa: E402
from windload.files.loads import floor_elevations  # noqa: E402
from windload.files.units import METRES_PER_INCH  # noqa: E402

STORY_M = 4.0
STORY_IN = STORY_M / METRES_PER_INCH


def timings(stories: int, rounds: int, calls: int) -> Dict[str, float]:
    """Median over the rounds of each call's time per call (s)."""
    made = next(windload.study_realisations(
        stories, STORY_M * stories, 30.0, "m", wind_speed=100.0, drag_coefficient=1.3,
        building_id="bench", event=1, realisations=[0], study_seed=1))
    series = WindSeries(made.dt, made.forces, made.pressure_ranges)
    totals = ModelTotals(1.0, 2.0, 3.0, 4.0, [1.0] * stories)
    elevations = floor_elevations(stories, STORY_IN)
    work: Dict[str, Callable[[], object]] = {
        "row, numpy": lambda: event_loads(1, series, STORY_IN, totals),
        "row, compiled": lambda: event_loads(1, series, STORY_IN, totals, compiled_statistics),
        "statistics, numpy": lambda: record_statistics(made.forces, elevations),
        "statistics, compiled": lambda: compiled_statistics(made.forces, elevations),
    }
    times: Dict[str, List[float]] = {name: [] for name in work}
    for _ in range(rounds):
        for name, call in work.items():
            times[name].append(min(timeit.repeat(call, number=calls, repeat=3)) / calls)
    return {name: statistics.median(values) for name, values in times.items()}


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--stories", type=int, nargs="+", default=[10, 50])
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--calls", type=int, default=50, help="calls per timing")
    args = parser.parse_args()
    print("| floors | row, numpy (ms) | row, compiled (ms) | statistics, numpy (ms) "
          "| statistics, compiled (ms) | row numpy / compiled |")
    print("|---:|---:|---:|---:|---:|---:|")
    for stories in args.stories:
        t = timings(stories, args.rounds, args.calls)
        print(f"| {stories} | {t['row, numpy'] * 1e3:.3f} | {t['row, compiled'] * 1e3:.3f} | "
              f"{t['statistics, numpy'] * 1e3:.3f} | {t['statistics, compiled'] * 1e3:.3f} | "
              f"{t['row, numpy'] / t['row, compiled']:.1f} |")
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
