#!/usr/bin/env python3
"""Times windload in-process beside the numpy peer and beside Ventrix.

Two tables, medians of alternating runs in this one process:

1. windload.simulate against the peer's simulation function (imported from
   --peer, called with the same building and no JSON), plain and with its
   tuned options (blocks of 100 frequencies, irfft), for each size;
2. windload.event alone, and followed by json.dumps of its result, against
   Ventrix + json.load of the EVENT file it wrote (--ventrix): what the
   in-process path saves a caller that wants the document, and one that
   wants its text too.

Then the peak resident memory of one call of each in a fresh interpreter,
and of that interpreter with the modules imported but not called.

Buildings: 4 m stories, 30 m wide, 100 mph, drag 1.3, as scripts/bench.sh.
Every program runs on one thread (OPENBLAS_NUM_THREADS=1 unless set).
"""

from __future__ import annotations

import os

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
os.environ.setdefault("OMP_NUM_THREADS", "1")

import argparse  # noqa: E402
import contextlib  # noqa: E402
import io  # noqa: E402
import importlib.util  # noqa: E402
import json  # noqa: E402
import statistics  # noqa: E402
import subprocess  # noqa: E402
import sys  # noqa: E402
import tempfile  # noqa: E402
import time  # noqa: E402
from pathlib import Path  # noqa: E402
from typing import Callable, Dict, List, Optional  # noqa: E402

import numpy  # noqa: E402

import windload  # noqa: E402

STORY_M = 4.0
WIDTH_M = 30.0
WIND_MPH = 100.0
DRAG = 1.3
INCHES_PER_M = 1000.0 * 0.03937007874015748


def building(stories: int) -> Dict:
    return {"GeneralInformation": {"units": {"length": "m"}, "height": STORY_M * stories,
                                   "width": WIDTH_M, "stories": stories},
            "Events": [{"type": "StochasticWindInput-KwonKareem2006", "windSpeed": WIND_MPH,
                        "exposureCategory": "C", "dragCoefficient": DRAG, "seed": 1}]}


def load_peer(path: Path):
    spec = importlib.util.spec_from_file_location("numpy_peer", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def windload_simulate(stories: int) -> Callable[[], object]:
    return lambda: windload.simulate(stories, STORY_M * stories, WIDTH_M, "m",
                                     wind_speed=WIND_MPH, drag_coefficient=DRAG)


def peer_simulate(peer, stories: int, tuned: bool) -> Callable[[], object]:
    heights = [STORY_M * INCHES_PER_M] * stories
    options = {"use_irfft": True, "block": 100} if tuned else {}
    return lambda: peer.simulate(WIND_MPH, DRAG, WIDTH_M * INCHES_PER_M, heights,
                                 numpy.random.default_rng(50), **options)


def event_in_process(stories: int, text: bool) -> Callable[[], object]:
    document = building(stories)

    def run():
        # The builder's "ZRB" line, once per call, is no part of the timing.
        with contextlib.redirect_stderr(io.StringIO()):
            result = windload.event(document)
        return json.dumps(result) if text else result

    return run


def event_by_file(ventrix: str, stories: int, folder: Path) -> Callable[[], object]:
    bim = folder / f"bim{stories}.json"
    bim.write_text(json.dumps(building(stories)))
    event = folder / "EVENT.json"

    def run():
        subprocess.run([ventrix, "--filenameBIM", str(bim), "--filenameEVENT", str(event)],
                       check=True, stderr=subprocess.DEVNULL)
        with open(event) as f:
            return json.load(f)

    return run


def medians(cases: Dict[str, Callable[[], object]], repeat: int) -> Dict[str, float]:
    """Median wall time of each case; the cases alternate in every round."""
    times: Dict[str, List[float]] = {name: [] for name in cases}
    for call in cases.values():
        call()  # untimed first run
    for _ in range(repeat):
        for name, call in cases.items():
            start = time.perf_counter()
            call()
            times[name].append(time.perf_counter() - start)
    return {name: statistics.median(t) for name, t in times.items()}


PEAK_SCRIPT = r"""
import os, sys
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
sys.path.insert(0, {bench!r})
import bench_windload as b
what, stories = sys.argv[1], int(sys.argv[2])
call = {{"windload": lambda: b.windload_simulate(stories),
        "peer": lambda: b.peer_simulate(b.load_peer({peer!r}), stories, False),
        "peer tuned": lambda: b.peer_simulate(b.load_peer({peer!r}), stories, True),
        "none": lambda: (lambda: None)}}[what]()
call()
# The process's own high-water mark (getrusage may still hold the parent's).
with open("/proc/self/status") as status:
    print(next(l.split()[1] for l in status if l.startswith("VmHWM:")))
"""


def peak_mib(what: str, stories: int, peer: Optional[Path]) -> float:
    script = PEAK_SCRIPT.format(bench=str(Path(__file__).parent), peer=str(peer))
    done = subprocess.run([sys.executable, "-c", script, what, str(stories)], check=True,
                          capture_output=True, text=True)
    return int(done.stdout) / 1024.0


def progress(text: str) -> None:
    print(text, file=sys.stderr, flush=True)


def main(argv: Optional[List[str]] = None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--version", action="version", version=windload.__version__)
    parser.add_argument("--peer", type=Path, help="numpy_windsim.py, the numpy peer")
    parser.add_argument("--ventrix", help="the Ventrix program, for the EVENT comparison")
    parser.add_argument("--sizes", type=int, nargs="+", default=[10, 50, 100, 200])
    parser.add_argument("--repeat", type=int, default=5, help="timed runs per case (default 5)")
    args = parser.parse_args(argv)
    peer = load_peer(args.peer) if args.peer else None

    print("| stories | windload (s) | peer (s) | peer tuned (s) | peer / windload | "
          "tuned / windload |")
    print("|---:|---:|---:|---:|---:|---:|")
    for stories in args.sizes:
        progress(f"simulate, {stories} stories")
        cases = {"windload": windload_simulate(stories)}
        if peer:
            cases["peer"] = peer_simulate(peer, stories, False)
            cases["tuned"] = peer_simulate(peer, stories, True)
        t = medians(cases, args.repeat)
        if peer:
            print(f"| {stories} | {t['windload']:.3f} | {t['peer']:.3f} | {t['tuned']:.3f} | "
                  f"{t['peer'] / t['windload']:.1f} | {t['tuned'] / t['windload']:.1f} |")
        else:
            print(f"| {stories} | {t['windload']:.3f} | | | | |")

    if args.ventrix:
        print()
        print("| stories | windload.event (s) | windload.event + json.dumps (s) | "
              "Ventrix + json.load (s) | file / event | file / event + dumps |")
        print("|---:|---:|---:|---:|---:|---:|")
        with tempfile.TemporaryDirectory() as folder:
            for stories in args.sizes:
                progress(f"event, {stories} stories")
                t = medians({"event": event_in_process(stories, False),
                             "text": event_in_process(stories, True),
                             "file": event_by_file(args.ventrix, stories, Path(folder))},
                            args.repeat)
                print(f"| {stories} | {t['event']:.3f} | {t['text']:.3f} | {t['file']:.3f} | "
                      f"{t['file'] / t['event']:.2f} | {t['file'] / t['text']:.2f} |")

    print()
    kinds = ["windload"] + (["peer", "peer tuned"] if peer else [])
    print("| stories | " + " | ".join(f"{k} peak RSS (MiB)" for k in kinds) + " |")
    print("|---:|" + "---:|" * len(kinds))
    print(f"| imported, no call | {peak_mib('none', 1, args.peer):.0f} |" + " |" * (len(kinds) - 1))
    for stories in args.sizes:
        progress(f"peak memory, {stories} stories")
        peaks = [peak_mib(k, stories, args.peer) for k in kinds]
        print(f"| {stories} | " + " | ".join(f"{p:.0f}" for p in peaks) + " |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
