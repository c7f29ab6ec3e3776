"""Shared helpers: run the generator and the report as their users do."""
import cmath
import json
import math
import os
import pathlib
import subprocess
import sys

import pytest

from support import ROOT, WIND_REPORT

EXAMPLE = {
    "GeneralInformation": {"units": {"length": "ft"}, "height": 30, "width": 20, "stories": 3},
    "Events": [{"type": "StochasticWindInput-KwonKareem2006", "windSpeed": 90,
                "exposureCategory": "C", "dragCoefficient": 1.3, "seed": 1}],
}


def building(length, height, width, stories, speed=90, drag=1.3):
    return {
        "GeneralInformation": {"units": {"length": length}, "height": height, "width": width,
                               "stories": stories},
        "Events": [{"type": "StochasticWindInput-KwonKareem2006", "windSpeed": speed,
                    "exposureCategory": "C", "dragCoefficient": drag, "seed": 1}],
    }


def example_building():
    path = ROOT / "examples" / "BIM.json"
    return json.loads(path.read_text()) if path.exists() else EXAMPLE


def write_json(path, doc):
    path.write_text(json.dumps(doc))
    return path


@pytest.fixture
def generate(tmp_path):
    """generate(bim_doc, name, get_rv=False) -> (BIM path, EVENT path) written by Ventrix."""
    ventrix = os.environ.get("VENTRIX")
    if not ventrix:
        pytest.skip("VENTRIX is not set")

    def run(bim, name="run", get_rv=False):
        bim_path = write_json(tmp_path / f"{name}_BIM.json", bim)
        event_path = tmp_path / f"{name}_EVENT.json"
        command = [ventrix, "--filenameBIM", str(bim_path), "--filenameEVENT", str(event_path)]
        subprocess.run(command + (["--getRV"] if get_rv else []), check=True,
                       capture_output=True)
        return bim_path, event_path
    return run


def report(bim_path, event_path, output, *options):
    return subprocess.run(
        [*WIND_REPORT, "--filenameBIM", str(bim_path),
         "--filenameEVENT", str(event_path), "--output", str(output), *options],
        capture_output=True, text=True)


def failing_subjects(output):
    """The floor sets of the failing tests in `output`/summary.json: {k} for
    a floor, {i, j} for a pair, floors counted from 1."""
    summary = json.loads((pathlib.Path(output) / "summary.json").read_text())
    return [set(f["floors"]) for f in summary["check"]["failures"]]


# The example building by hand: 3 floors of 10 ft, 20 ft wide, 90 mph, drag 1.3.
STORY_M = 10 * 12 * 0.0254
WIDTH_M = 20 * 12 * 0.0254
REFERENCE_SPEED = 90 * 0.44704 * 0.65
FRICTION = REFERENCE_SPEED * 0.4 / math.log(10 / 0.02)


def example_speed(floor):
    return (floor * STORY_M / 10) ** (1 / 6.5) * REFERENCE_SPEED


def example_gain(floor):
    """kips of force per m/s of velocity on `floor` (1 = lowest)."""
    return 1.226 * example_speed(floor) * 1.3 * STORY_M * WIDTH_M / 4448.22


def kaimal_force_spectrum(f, floor):
    """The example building's floor-force spectrum, kips^2/Hz, evaluated by hand."""
    z = floor * STORY_M
    speed = example_speed(floor)
    velocity = 200 * FRICTION ** 2 * (z / speed) / (1 + 50 * f * z / speed) ** (5 / 3)
    return example_gain(floor) ** 2 * velocity


def dft(series, j):
    n = len(series)
    return sum(x * cmath.exp(-2j * math.pi * j * a / n) for a, x in enumerate(series))
