"""Repeated calls keep the process at one call's peak."""

from __future__ import annotations

import os
import subprocess
import sys

import pytest

# Peak resident memory after the first two calls and after 100, in a fresh
# interpreter so that nothing else has touched its peak. Two: glibc raises
# its mmap threshold when the first call frees its large arrays, so the
# second call's come from the heap and may set a peak of their own, once
# (4 MiB at 50 floors when the forces are rejected).
SCRIPT = r"""
import resource, sys, windload
call = {
    "simulate": lambda: windload.simulate(50, 200, 30, wind_speed=100, drag_coefficient=1.3),
    "rejected": lambda: rejected(),
}[sys.argv[1]]
def rejected():
    try:
        windload.simulate(50, 200, 30, wind_speed=1e200, drag_coefficient=1.3)
    except windload.InputError:
        pass
def peak():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
for _ in range(2):
    call()
first = peak()
for _ in range(98):
    call()
print(first, peak())
"""


@pytest.mark.parametrize("call", ["simulate", "rejected"])
def test_hundred_calls_at_fifty_stories_stay_at_one_calls_peak(call):
    done = subprocess.run([sys.executable, "-c", SCRIPT, call], capture_output=True, text=True,
                          env=dict(os.environ), check=True)
    first, last = (int(v) for v in done.stdout.split())
    # KiB. What a leak of one call's arrays would add (50 floors x 6000
    # doubles is 2.3 MiB per array) is far above the allocator's slack.
    assert last - first < 1024, (first, last)
