"""windload's EVENT and EDP files: the programs' text, written by the
programs' own writers, for any seed and exposure."""

from __future__ import annotations

import dataclasses
import errno
import json
import os

import numpy
import pytest

import windload
from programs import bim, wind_event
from support import needs_bindings

pytestmark = needs_bindings

# Two stochastic events (the second a taller wind) and one the builder
# passes through.
DOCUMENT = bim(4, 14.0, 12.0, "m", 95, 1.2)
DOCUMENT["Events"].append(wind_event(130, 1.4))
DOCUMENT["Events"].append({"type": "Seismic", "name": "kept"})


def sam(floors):
    return {"ndm": 3, "NodeMapping": [{"cline": "1", "floor": str(f), "node": f}
                                      for f in range(floors + 1)]}


# Guards against the in-process EVENT text or its writer differing from
# Ventrix's file by a byte (default seed and exposure, and get_rv).
@pytest.mark.parametrize("get_rv", [False, True])
def test_event_file_is_ventrix_file(get_rv, ventrix, tmp_path):
    run = ventrix(DOCUMENT, tmp_path, get_rv=get_rv)
    assert run.status == 0, run.stderr
    path = tmp_path / "in-process.json"
    windload.write_event(path, DOCUMENT, get_rv)
    assert path.read_bytes() == run.output
    assert windload.event_text(DOCUMENT, get_rv, seed=50, exposure="C") == run.output


# Guards against the chosen seed and exposure not reaching every stochastic
# event, or reaching it with other arithmetic than simulate's.
@pytest.mark.parametrize("seed, exposure", [(50, "B"), (7, "C"), (123456, "D")])
def test_event_series_are_simulate_of_the_seed_and_exposure(seed, exposure):
    document = json.loads(windload.event_text(DOCUMENT, seed=seed, exposure=exposure))
    winds = [e for e in document["Events"] if e.get("type") == "Wind"]
    assert len(winds) == 2 and document["Events"][2] == {"type": "Seismic", "name": "kept"}
    for wind, source in zip(winds, DOCUMENT["Events"]):
        expected = windload.simulate(4, 14.0, 12.0, wind_speed=source["windSpeed"],
                                     drag_coefficient=source["dragCoefficient"], seed=seed,
                                     exposure=exposure).forces
        got = numpy.array([series["data"] for series in wind["timeSeries"]]).T
        assert got.view(numpy.uint64).tolist() == expected.view(numpy.uint64).tolist()
    assert windload.event(DOCUMENT, seed=seed, exposure=exposure) == document


# Guards against a replaced file losing its mode, a failed write leaving a
# partial file, and the EDP writer differing from Quillon's file.
def test_files_are_replaced_whole_keeping_their_mode(quillon, tmp_path):
    path = tmp_path / "EVENT.json"
    path.write_text("old")
    os.chmod(path, 0o640)
    windload.write_event(path, DOCUMENT, seed=9, exposure="B")
    assert path.read_bytes() == windload.event_text(DOCUMENT, seed=9, exposure="B")
    assert os.stat(path).st_mode & 0o7777 == 0o640

    event = json.loads(path.read_bytes())
    run = quillon(event, sam(4), tmp_path)
    assert run.status == 0, run.stderr
    edp = tmp_path / "edp.json"
    edp.write_text("old")
    os.chmod(edp, 0o600)
    windload.write_edp(edp, event, sam(4))
    assert edp.read_bytes() == run.output
    assert os.stat(edp).st_mode & 0o7777 == 0o600

    with pytest.raises(OSError) as raised:
        windload.write_event(tmp_path / "missing" / "EVENT.json", DOCUMENT)
    assert raised.value.errno == errno.ENOENT
    assert not (tmp_path / "missing").exists()


# Guards against a rejected building or bad wind writing anything.
def test_rejected_inputs_write_nothing(tmp_path):
    path = tmp_path / "EVENT.json"
    with pytest.raises(windload.InputError):
        windload.write_event(path, bim(0, 14.0, 12.0), seed=3)
    with pytest.raises(ValueError):
        windload.write_event(path, DOCUMENT, seed=0)
    with pytest.raises(ValueError):
        windload.write_event(path, DOCUMENT, exposure="CC")
    assert not path.exists()


# A building in its own unit with a SAM-like member and an event the builder
# passes through, beside a plain one.
KEPT = bim(3, 400.0, 600.0, "in", 110, 1.1, name="gust")
KEPT["StructuralInformation"] = {"type": "MDOF_BeamColumn", "numStories": 3}
KEPT["Events"].insert(0, {"type": "Seismic", "name": "kept"})


def simulation_of(document, **wind):
    info = document["GeneralInformation"]
    event = next(e for e in document["Events"] if e["type"] != "Seismic")
    return dict(stories=info["stories"], height=info["height"], width=info["width"],
                units=info["units"]["length"], wind_speed=event["windSpeed"],
                drag_coefficient=event["dragCoefficient"], **wind)


# Guards against the EVENT file made from a realisation's arrays differing by
# a byte from the one simulated again, for kept factors as for one call.
@pytest.mark.parametrize("document, exposure, seeds", [
    (bim(4, 14.0, 12.0, "m", 95, 1.2), "B", [3, 50, 2**31 - 2]),
    (KEPT, "C", [7, 8]),
    (bim(12, 150.0, 90.0, "ft", 130, 1.4), "D", [123456]),
])
def test_realisation_event_is_the_simulated_event(document, exposure, seeds, tmp_path):
    made = windload.realisations(**simulation_of(document, exposure=exposure), seeds=seeds)
    for seed, realisation in zip(seeds, made):
        expected = windload.event_text(document, seed=seed, exposure=exposure)
        assert windload.realisation_event_text(document, realisation) == expected
        path = tmp_path / f"{seed}.json"
        windload.write_realisation_event(path, document, realisation)
        assert path.read_bytes() == expected


# Guards against the realisation's file drifting from Ventrix's own, and its
# document (read from the text) giving another EDP file than Quillon's.
def test_realisation_event_is_ventrix_file(ventrix, quillon, tmp_path):
    run = ventrix(KEPT, tmp_path)
    assert run.status == 0, run.stderr
    realisation = windload.simulate(**simulation_of(KEPT))
    text = windload.realisation_event_text(KEPT, realisation)
    assert text == run.output
    edp = quillon(json.loads(run.output), sam(3), tmp_path)
    assert edp.status == 0, edp.stderr
    windload.write_edp(tmp_path / "EDP.json", json.loads(text), sam(3))
    assert (tmp_path / "EDP.json").read_bytes() == edp.output


# Guards against loads that do not fit the document being written as if
# they did.
def test_realisation_event_refuses_loads_that_do_not_fit(tmp_path):
    realisation = windload.simulate(**simulation_of(KEPT, seed=5))
    nan = realisation.forces.copy()
    nan[17, 1] = numpy.nan
    path = tmp_path / "EVENT.json"
    refused = [
        (ValueError, DOCUMENT, realisation),  # two stochastic events
        (ValueError, {"Events": [{"type": "Seismic"}]}, realisation),
        (ValueError, KEPT, dataclasses.replace(realisation, forces=nan)),
        (ValueError, KEPT, dataclasses.replace(realisation, forces=realisation.forces[:10])),
        (ValueError, KEPT, dataclasses.replace(realisation,
                                               pressure_ranges=realisation.pressure_ranges.T)),
        (TypeError, KEPT, realisation.forces),
        (windload.InputError, bim(4, 400.0, 600.0, "in"), realisation),
        (windload.InputError, bim(3, 0.0, 600.0, "in"), realisation),
    ]
    for error, document, loads in refused:
        with pytest.raises(error):
            windload.write_realisation_event(path, document, loads)
    assert not path.exists()
    with pytest.raises(windload.InputError, match="loads given for 3 floors, the building has 4"):
        windload.realisation_event_text(bim(4, 400.0, 600.0, "in"), realisation)
