"""windload.files reads an EVENT file in the orientation windload.simulate gives."""

from __future__ import annotations

import json

import numpy
import pytest

import windload
from programs import bim
from windload.files.eventfile import read_events
from windload.files.eventtext import read_event_text


def bits(array):
    return numpy.ascontiguousarray(array).view(numpy.uint64).tolist()


@pytest.mark.parametrize("reader", ["eventfile", "eventtext"])
def test_event_file_forces_are_simulates_steps_by_floors(reader, ventrix, tmp_path):
    # Guards two faults of the one orientation: floors read as rows (the
    # shape or the columns differ from simulate's), and a steps x floors
    # array laid out step after step, whose per-floor means and deviations
    # numpy sums in another order than those of the floor's own series.
    run = ventrix(bim(13, 52.0, 30.0, "m", 100, 1.3), tmp_path)
    assert run.status == 0, run.stderr
    if reader == "eventfile":
        events = read_events(json.loads(run.output), "EVENT.json")
    else:
        events = read_event_text(run.output, "EVENT.json")
    forces = events[0][1].forces

    expected = windload.simulate(13, 52.0, 30.0, "m", wind_speed=100, drag_coefficient=1.3)
    assert forces.shape == (6000, 13)
    assert bits(forces) == bits(expected.forces)
    floors = [numpy.array(series["data"])
              for series in json.loads(run.output)["Events"][0]["timeSeries"]]
    assert bits(forces.mean(axis=0)) == bits([floor.mean() for floor in floors])
    assert bits(forces.std(axis=0)) == bits([floor.std() for floor in floors])
