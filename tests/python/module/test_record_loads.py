"""A record's loads computed in C++ (windload.batch.outputs.loads.
compiled_statistics, a study's) against their numpy definition
(record_statistics, a plain run's): the same bits, for study records of
several sizes in both memory layouts, for NaN and infinities; and what the
binding refuses."""

from __future__ import annotations

import dataclasses

import numpy
import pytest

import windload
from support import needs_bindings
from windload import _ventrix
from windload.batch.outputs.loads import (ModelTotals, compiled_statistics, event_loads,
                                          record_statistics)
from windload.files.eventfile import WindSeries
from windload.files.loads import floor_elevations

pytestmark = needs_bindings

STORY_IN = 157.48


def hexes(value):
    """Every number of a row or of statistics as its bits (NaN as nan)."""
    if isinstance(value, list):
        return [hexes(v) for v in value]
    return value.hex() if isinstance(value, float) else value


def fields(record):
    return {name: hexes(value) for name, value in dataclasses.asdict(record).items()}


def realisation(stories: int):
    return next(windload.study_realisations(
        stories, 4.0 * stories, 30.0, "m", wind_speed=100, drag_coefficient=1.3,
        building_id=f"b{stories}", event=1, realisations=[stories], study_seed=20270104))


# 8 floors fill one group of the C++ code's floors; 33 = 4 x 8 + 1.
@pytest.mark.parametrize("stories", [1, 2, 7, 8, 9, 33])
def test_compiled_loads_equal_numpy_bit_for_bit(stories):
    made = realisation(stories)
    assert made.forces.flags.f_contiguous
    series = WindSeries(made.dt, made.forces, made.pressure_ranges)
    totals = ModelTotals(10.0, 20.0, 300.0, 400.0, [1.0] * stories)
    expected = event_loads(1, series, STORY_IN, totals)
    assert fields(event_loads(1, series, STORY_IN, totals, compiled_statistics)) == \
        fields(expected)
    assert len(expected.floor_sigma_kips) == stories
    # The same numbers from a step-after-step copy, either way.
    rows = numpy.ascontiguousarray(made.forces)
    elevations = floor_elevations(stories, STORY_IN)
    assert fields(compiled_statistics(rows, elevations)) == \
        fields(record_statistics(rows, elevations)) == \
        fields(record_statistics(made.forces, elevations))


def test_nan_and_infinities_as_numpy_takes_them():
    forces = numpy.asfortranarray(realisation(9).forces)
    elevations = floor_elevations(9, STORY_IN)
    cases = {"NaN first": [((0, 0), numpy.nan)], "NaN last": [((-1, 8), numpy.nan)],
             "infinities on a floor": [((10, 3), numpy.inf), ((20, 3), -numpy.inf)],
             "infinity and NaN": [((5, 4), numpy.inf), ((7, 4), numpy.nan)]}
    for name, changes in cases.items():
        changed = forces.copy(order="F")
        for place, value in changes:
            changed[place] = value
        assert fields(compiled_statistics(changed, elevations)) == \
            fields(record_statistics(changed, elevations)), name


def test_refuses_what_it_would_have_to_copy_or_cannot_read():
    forces = numpy.ones((10, 3))
    z = floor_elevations(3, STORY_IN)
    refused = [
        (forces.astype(numpy.float32), z, TypeError, "float64"),
        (forces.tolist(), z, TypeError, "float64"),
        (forces[:, 0], z[:1], ValueError, "a row per step and a column per floor"),
        (forces[:0], z, ValueError, "a row per step and a column per floor"),
        (numpy.ones((10, 6))[:, ::2], z, ValueError, "contiguous"),
        (forces, z[:2], ValueError, "3 numbers, one per floor"),
    ]
    for given, elevations, error, text in refused:
        with pytest.raises(error, match=text):
            _ventrix.record_loads(given, elevations)
