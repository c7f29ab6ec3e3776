"""windload.realisations: many realisations of one building from factors made
once; Ctrl-C and fork during a long call."""

from __future__ import annotations

import itertools
import json
import signal
import subprocess
import sys
import textwrap

import numpy
import pytest

import windload
from support import needs_bindings

pytestmark = needs_bindings

FIELDS = ("forces", "velocity", "elevations", "pressure_ranges")


def bits(array):
    return numpy.ascontiguousarray(array).view(numpy.uint64)


def assert_same_bits(expected, actual):
    for field in FIELDS:
        assert bits(getattr(expected, field)).tolist() == bits(getattr(actual, field)).tolist(), field
    assert expected.dt == actual.dt


# (stories, height, width, unit, wind speed, drag, exposure, factor memory):
# every factor kept (the default budget), some (the budget ends inside the
# frequencies), none.
CASES = [
    (13, 52.0, 30.0, "m", 100, 1.3, "C", None),
    (5, 60, 40, "ft", 120, 1.2, "B", 8 * 15 * 1000),
    (7, 28.0, 21.0, "m", 90, 1.4, "D", 0),
]


# Guards against a realisation from kept factors differing in any bit from
# the separate simulate call of its seed.
@pytest.mark.parametrize("case", CASES,
                         ids=lambda c: f"{c[0]}{c[6]}-{'default' if c[7] is None else c[7]}")
def test_each_realisation_is_the_simulate_call_of_its_seed(case):
    stories, height, width, unit, speed, drag, exposure, memory = case
    seeds = [50, 1, 2_000_000_000, 50, 3]  # made in pairs, the last alone
    budget = {} if memory is None else {"factor_memory": memory}
    got = list(windload.realisations(stories, height, width, unit, wind_speed=speed,
                                     drag_coefficient=drag, exposure=exposure, seeds=seeds,
                                     **budget))
    assert len(got) == len(seeds)
    for seed, realisation in zip(seeds, got):
        expected = windload.simulate(stories, height, width, unit, wind_speed=speed,
                                     drag_coefficient=drag, exposure=exposure, seed=seed)
        assert_same_bits(expected, realisation)


# Guards against the iterator drawing ahead of its consumer (it must make a
# realisation only when asked, so an endless seed stream works).
def test_seeds_are_streamed_from_an_endless_iterator():
    stream = windload.realisations(2, 8, 10, wind_speed=90, drag_coefficient=1.0,
                                   seeds=itertools.count(10))
    first, second = itertools.islice(stream, 2)
    assert_same_bits(windload.simulate(2, 8, 10, wind_speed=90, drag_coefficient=1.0, seed=11),
                     second)


# Guards against a rejected building surfacing only when the first
# realisation is asked for, and against a bad seed or budget being accepted.
def test_bad_inputs_are_refused_before_any_realisation():
    with pytest.raises(windload.InputError) as raised:
        windload.realisations(0, 30, 20, "ft", wind_speed=90, drag_coefficient=1.3, seeds=[1])
    assert str(raised.value) == "Invalid numFloors must be greater than 0"
    for memory, error in ((-1, ValueError), (True, TypeError), (1.5, TypeError)):
        with pytest.raises(error):
            windload.realisations(2, 8, 10, wind_speed=90, drag_coefficient=1.0, seeds=[1],
                                  factor_memory=memory)
    stream = windload.realisations(2, 8, 10, wind_speed=90, drag_coefficient=1.0,
                                   seeds=[1, float("nan")])
    next(stream)
    with pytest.raises(ValueError):
        next(stream)


# Guards against a realisation whose forces are not finite failing
# differently from its simulate call (the message, and the check's lines
# before it).
def test_a_failing_realisation_raises_as_its_simulate_call():
    arguments = dict(wind_speed=1e200, drag_coefficient=1.3)
    with pytest.raises(windload.InputError) as expected:
        windload.simulate(3, 30, 20, "ft", **arguments)
    stream = windload.realisations(3, 30, 20, "ft", seeds=[50, 51], **arguments)
    with pytest.raises(windload.InputError) as raised:
        next(stream)
    assert raised.value.messages == expected.value.messages


def run_child(folder, script: str) -> subprocess.Popen:
    return subprocess.Popen([sys.executable, "-c", textwrap.dedent(script)], cwd=folder,
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, text=True)


# Whether the main thread is inside a long call: its records check for
# signals, and only a run under way does.
INSIDE = """
import threading, time
from windload import _ventrix

def wait_inside(before):
    while _ventrix.signal_checks() <= before:
        time.sleep(0.001)
"""

# A call from which KeyboardInterrupt arrives only when it returns would
# run all its checks before the signal is seen: one every 16 of its 3000
# frequencies and one before the synthesis, and for a realisation one
# before its random numbers.
CHECKS_PER_SIMULATION = (3000 + 15) // 16 + 1
BIM = ("{'GeneralInformation': {'units': {'length': 'm'}, 'height': 2000, 'width': 40, "
       "'stories': 500}, 'Events': [{'type': 'StochasticWindInput-KwonKareem2006', "
       "'windSpeed': 100, 'exposureCategory': 'C', 'dragCoefficient': 1.3, 'seed': 1}]}")
LONG_CALLS = {
    "simulate": ("windload.simulate(500, 2000, 40, wind_speed=100, drag_coefficient=1.3)",
                 CHECKS_PER_SIMULATION + 1),
    "realisations": ("list(windload.realisations(500, 2000, 40, wind_speed=100, "
                     "drag_coefficient=1.3, seeds=range(1, 4)))", CHECKS_PER_SIMULATION + 1),
    "event": (f"windload.event({BIM})", CHECKS_PER_SIMULATION),
    "write_event": (f"windload.write_event('EVENT.json', {BIM})", CHECKS_PER_SIMULATION),
}


# Guards against Ctrl-C waiting for the end of a long call, and against the
# interrupted call leaving the module unfit for the next.
@pytest.mark.parametrize("call", sorted(LONG_CALLS))
def test_ctrl_c_ends_a_long_call_and_the_next_is_whole(call, tmp_path):
    long_call, checks_per_call = LONG_CALLS[call]
    child = run_child(tmp_path, INSIDE + f"""
import json, sys
import numpy, windload
small = dict(wind_speed=90, drag_coefficient=1.2, seed=7)
before = windload.simulate(4, 16, 10, **small).forces
watcher = threading.Thread(target=lambda: (wait_inside(_ventrix.signal_checks()),
                                           print("inside", flush=True)), daemon=True)
start = _ventrix.signal_checks()
watcher.start()
try:
    {long_call}
    outcome = "returned"
except KeyboardInterrupt:
    outcome = "interrupted"
checks = _ventrix.signal_checks() - start
after = windload.simulate(4, 16, 10, **small).forces
print(json.dumps({{"outcome": outcome, "checks": checks,
                   "whole": bool((before.view(numpy.uint64) == after.view(numpy.uint64)).all())}}))
""")
    assert child.stdout.readline() == "inside\n"
    child.send_signal(signal.SIGINT)
    report = json.loads(child.stdout.readline())
    assert child.wait(timeout=300) == 0
    assert report["outcome"] == "interrupted"
    assert report["checks"] < checks_per_call
    assert not (tmp_path / "EVENT.json").exists()
    assert report["whole"]


# Guards against Ctrl-C reaching a call outside the main thread (only the
# main thread sees signals): the main thread's call raises
# KeyboardInterrupt, another thread's call under way meanwhile runs to its
# end with the bits it gives alone.
def test_ctrl_c_ends_the_main_threads_call_and_no_other(tmp_path):
    child = run_child(tmp_path, INSIDE + """
import json
import numpy, windload
building = dict(stories=150, height=600, width=40, wind_speed=100, drag_coefficient=1.3,
                seed=5)
got = []
worker = threading.Thread(target=lambda: got.append(windload.simulate(**building).forces))
start = _ventrix.signal_checks()
worker.start()
wait_inside(start)
try:
    # said inside the try: a Ctrl-C that comes before the call is under way
    # is still this thread's (it came between two lines once)
    print("inside", flush=True)
    windload.simulate(500, 2000, 40, wind_speed=100, drag_coefficient=1.3)
    outcome = "returned"
except KeyboardInterrupt:
    outcome = "interrupted"
worker.join()
alone = windload.simulate(**building).forces
print(json.dumps({"outcome": outcome, "worker": len(got) == 1 and
                  bool((got[0].view(numpy.uint64) == alone.view(numpy.uint64)).all())}))
""")
    assert child.stdout.readline() == "inside\n"
    child.send_signal(signal.SIGINT)
    report = json.loads(child.stdout.readline())
    assert child.wait(timeout=300) == 0
    assert report == {"outcome": "interrupted", "worker": True}


# Guards against a child forked while another thread is inside a call
# finding the module's lock held by a thread it does not have.
def test_a_child_forked_during_a_call_can_simulate(tmp_path):
    child = run_child(tmp_path, INSIDE + """
import os
import windload
small = dict(wind_speed=90, drag_coefficient=1.2, seed=7)
expected = windload.simulate(4, 16, 10, **small).forces.tobytes()
start = _ventrix.signal_checks()
worker = threading.Thread(target=windload.simulate, args=(300, 1200, 40),
                          kwargs=dict(wind_speed=100, drag_coefficient=1.3), daemon=True)
worker.start()
wait_inside(start)
pid = os.fork()
if pid == 0:
    got = windload.simulate(4, 16, 10, **small).forces.tobytes()
    os._exit(0 if got == expected else 3)
print(os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1]), flush=True)
worker.join()
""")
    out, _ = child.communicate(timeout=300)
    assert child.returncode == 0
    assert out == "0\n"
