#!/usr/bin/env python3
"""Times windload.realisations against separate simulate calls, and measures
the peak memory of many realisations against one call's.

1. Speed, for each size: rounds of alternating runs in this one process,
   one simulate call, then two later realisations from an iterator whose
   first two (which make the factors) are already done (the iterator makes
   them in pairs); medians of the call and of half a pair, and their ratio;
   the same of windload.study_realisations (a study's streams and its fast
   synthesis). Where Debian's python3-openturns is installed (it is no
   dependency of the project), also one later realisation of its spectral
   Gaussian process for the same cross-spectral model, which keeps its
   3000 factorisations between realisations (one thread).
2. Memory: the peak resident set of a fresh interpreter that makes one
   simulate call, and of one that streams R realisations (each dropped
   after its forces' sum is taken), for the first size.

Buildings: 4 m stories, 30 m wide, 100 mph, drag 1.3, as bench_windload.py.
"""

from __future__ import annotations

import os

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
os.environ.setdefault("OMP_NUM_THREADS", "1")

import argparse  # noqa: E402
import itertools  # noqa: E402
import math  # noqa: E402
import statistics  # noqa: E402
import subprocess  # noqa: E402
import sys  # noqa: E402
import time  # noqa: E402
from typing import Callable, List, Optional  # noqa: E402

import numpy  # noqa: E402

import windload  # noqa: E402

try:
    import openturns  # noqa: E402
except ImportError:
    openturns = None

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


def peer_process(stories: int) -> Optional[Callable[[], object]]:
    """A later realisation of the peer's process of the same model: Kaimal
    auto-spectra and exponential coherence (times 0.999) of floors 4 m
    apart, exposure C, 100 mph; its first realisation already made."""
    if openturns is None:
        return None
    openturns.TBB.SetThreadsNumber(1)
    openturns.ResourceMap.SetAsUnsignedInteger("SpectralGaussianProcess-CholeskyCacheSize", 3000)
    z = 4.0 * numpy.arange(1, stories + 1)
    vb = WIND["wind_speed"] * 0.44704 * 0.65
    U = (z / 10) ** 0.15384615384615385 * vb
    K = 200 * (vb * 0.4 / math.log(10 / 0.02)) ** 2
    distance = numpy.abs(z[:, None] - z[None, :])
    mean_speed = (U[:, None] + U[None, :]) / 2
    matrices = openturns.HermitianMatrixCollection()
    for m in range(3000):
        f = (m + 1) / 600
        S = (z * K / U) / (1 + 50 * f * z / U) ** (5 / 3)
        C = numpy.exp(-10 * f * distance / mean_speed) * numpy.sqrt(numpy.outer(S, S)) * 0.999
        numpy.fill_diagonal(C, S)
        matrices.add(openturns.HermitianMatrix(C.astype(complex)))
    model = openturns.UserDefinedSpectralModel(
        openturns.RegularGrid(1 / 600, 1 / 600, 3000), matrices)
    process = openturns.SpectralGaussianProcess(model, openturns.RegularGrid(0.0, 0.1, 6000))
    process.getRealization()
    return process.getRealization


def speed(stories: int, rounds: int) -> None:
    building = (stories, 4.0 * stories, 30.0)
    stream = windload.realisations(*building, seeds=itertools.count(1), **WIND)
    pair = lambda: (next(stream), next(stream))  # noqa: E731
    first = seconds(pair)
    study = windload.study_realisations(*building, building_id="bench", event=1,
                                        realisations=itertools.count(0), study_seed=1, **WIND)
    study_pair = lambda: (next(study), next(study))  # noqa: E731
    study_pair()
    peer = peer_process(stories)
    calls: List[float] = []
    later: List[float] = []
    studies: List[float] = []
    peers: List[float] = []
    for _ in range(rounds):
        calls.append(seconds(lambda: windload.simulate(*building, **WIND)))
        later.append(seconds(pair) / 2)
        studies.append(seconds(study_pair) / 2)
        if peer is not None:
            peers.append(seconds(peer))
    call, each = statistics.median(calls), statistics.median(later)
    studied = statistics.median(studies)
    other = f"{statistics.median(peers) * 1e3:.0f}" if peers else "absent"
    faster = f"{statistics.median(peers) / studied:.1f}" if peers else "-"
    print(f"| {stories} | {call * 1e3:.0f} | {first * 1e3:.0f} | {each * 1e3:.0f} "
          f"| {each / call:.2f} | {studied * 1e3:.1f} | {studied / call:.2f} | {other} "
          f"| {faster} |", flush=True)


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

    print("| floors | simulate (ms) | first two realisations (ms) | each later (ms) | ratio "
          "| each later of a study (ms) | ratio | peer's later realisation (ms) "
          "| peer / study |")
    print("|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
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
