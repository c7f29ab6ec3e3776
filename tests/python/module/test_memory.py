"""Repeated calls keep the process at one call's peak."""

from __future__ import annotations

import os
import subprocess
import sys

import pytest

from support import needs_bindings

pytestmark = needs_bindings

# Peak resident memory after the first call and after 100, in a fresh
# interpreter so that nothing else has touched its peak.
SCRIPT = r"""
import sys, windload
BIM = {"GeneralInformation": {"units": {"length": "m"}, "height": 200, "width": 30,
                              "stories": 50},
       "Events": [{"type": "StochasticWindInput-KwonKareem2006", "windSpeed": 100,
                   "exposureCategory": "C", "dragCoefficient": 1.3, "seed": 1}]}
# 50 floors of Wind events, then one without patterns, which ends the run.
WIND = {"type": "Wind", "pattern": [{"dof": 1} for _ in range(50)]}
EVENT = {"Events": [WIND] * 50 + [{"type": "Wind", "pattern": []}]}
SAM = {"ndm": 3, "NodeMapping": [{"cline": "1", "floor": str(f), "node": f} for f in range(50)]}
def rejected(run, *arguments, **keywords):
    try:
        run(*arguments, **keywords)
    except windload.InputError:
        pass
call = {
    "simulate": lambda: windload.simulate(50, 200, 30, wind_speed=100, drag_coefficient=1.3),
    "event": lambda: windload.event(BIM),
    "rejected": lambda: rejected(windload.simulate, 50, 200, 30, wind_speed=1e200,
                                 drag_coefficient=1.3),
    "edp_rejected": lambda: rejected(windload.edp, EVENT, SAM),
}[sys.argv[1]]
def peak():
    # The process's own high-water mark: getrusage's ru_maxrss may still
    # hold the parent's from before exec.
    with open("/proc/self/status") as status:
        return next(int(l.split()[1]) for l in status if l.startswith("VmHWM:"))
# The messages go to the pipe: a StringIO would keep one small string per
# call, each pinning one of Python's arenas.
call()
first = peak()
for _ in range(99):
    call()
print(first, peak())
"""


# edp_rejected guards a leak: a run that ended with an InputError kept the
# document built so far, every entry of the events before the bad one.
@pytest.mark.parametrize("call", ["simulate", "event", "rejected", "edp_rejected"])
def test_hundred_calls_at_fifty_stories_stay_at_one_calls_peak(call):
    # glibc raises its mmap threshold whenever a large block that it mapped
    # is freed, so later calls take their arrays from the heap instead and
    # its layout settles over some calls (up to 5 MiB more at 50 floors,
    # then flat, with no more objects alive). With the threshold fixed the
    # allocator does not adapt, and whatever grows is the module's: flat to
    # the KiB over 600 calls of each kind.
    env = dict(os.environ, MALLOC_MMAP_THRESHOLD_="131072")
    done = subprocess.run([sys.executable, "-c", SCRIPT, call], capture_output=True, text=True,
                          env=env, check=True)
    first, last = (int(v) for v in done.stdout.split())
    # KiB. Keeping one call's arrays would add 2.3 MiB per call (50 floors
    # of 6000 doubles), 230 MiB over the 99 calls.
    assert last - first < 1024, (first, last)


EXHAUSTED = r"""
import resource, windload
def simulate(stories):
    return windload.simulate(stories, 4 * stories, 30, wind_speed=100, drag_coefficient=1.3)
before = simulate(3).forces
size = int(open("/proc/self/statm").read().split()[0]) * resource.getpagesize()
resource.setrlimit(resource.RLIMIT_AS, (size + (200 << 20), resource.RLIM_INFINITY))
try:
    simulate(2000)  # some 2 GiB of arrays
except MemoryError as error:
    print("MemoryError", error)
resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
print((simulate(3).forces == before).all())
"""


def test_exhausted_storage_raises_and_the_next_call_is_whole():
    done = subprocess.run([sys.executable, "-c", EXHAUSTED], capture_output=True, text=True,
                          check=True)
    assert done.stdout.splitlines() == ["MemoryError out of memory", "True"]
