"""windload's entry points under misuse: a seed source that breaks off, an
exposure outside the simulator's table."""

from __future__ import annotations

import numpy
import pytest

import windload
from programs import bim
from support import needs_bindings

pytestmark = needs_bindings

BUILDING = dict(stories=2, height=20, width=10, units="m", wind_speed=40, drag_coefficient=1.2)


class SeedsBrokeOff(Exception):
    pass


def seeds_then_raise(count: int):
    yield from range(1, count + 1)
    raise SeedsBrokeOff


# Seeds are taken two at a time: a source that raised after an odd number
# lost the last realisation, one that raised after an even number kept all.
@pytest.mark.parametrize("count", [1, 2, 3, 4, 5])
def test_a_seed_source_that_raises_gets_every_realisation_whose_seed_arrived(count):
    made = []
    with pytest.raises(SeedsBrokeOff):
        for realisation in windload.realisations(**BUILDING, seeds=seeds_then_raise(count)):
            made.append(realisation.forces)
    assert len(made) == count
    last = windload.simulate(**BUILDING, seed=count).forces
    assert numpy.array_equal(made[-1], last)


EXPOSURE_CALLS = {
    "event": lambda bim, path, exposure: windload.event(bim, exposure=exposure),
    "event_text": lambda bim, path, exposure: windload.event_text(bim, exposure=exposure),
    "write_event": lambda bim, path, exposure: windload.write_event(path, bim,
                                                                    exposure=exposure),
}


# Outside the table every force is NaN: the whole building was simulated,
# then refused as "not finite", where simulate names the exposure.
@pytest.mark.parametrize("call", sorted(EXPOSURE_CALLS))
@pytest.mark.parametrize("exposure", ["Z", "c", "", "CC"])
def test_every_event_call_refuses_an_exposure_outside_the_table_before_any_work(
        call, exposure, tmp_path):
    message = f"exposure must be A, B, C or D, not {exposure!r}"
    with pytest.raises(ValueError) as raised:
        windload.simulate(**BUILDING, exposure=exposure)
    assert str(raised.value) == message
    path = tmp_path / "EVENT.json"
    # A document that is no BIM at all: the exposure is refused before it is read.
    for document in (bim(3, 30, 10, "m", 40), {"not": "a building"}):
        with pytest.raises(ValueError) as raised:
            EXPOSURE_CALLS[call](document, path, exposure)
        assert str(raised.value) == message
        assert not isinstance(raised.value, windload.InputError)
    assert not path.exists()
    with pytest.raises(TypeError, match="^exposure must be a str"):
        EXPOSURE_CALLS[call](bim(3, 30, 10, "m", 40), path, b"C")
