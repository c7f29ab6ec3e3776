"""What the report's tests share: buildings, running wind_report as its users
do, and the example building's model worked out by hand."""
import cmath
import json
import math
import pathlib
import subprocess

from programs import bim
from support import ROOT, WIND_REPORT


def building(length, height, width, stories, speed=90, drag=1.3):
    return bim(stories, height, width, length, wind_speed=speed, drag=drag)


EXAMPLE = building("ft", 30, 20, 3)


def example_building():
    path = ROOT / "examples" / "BIM.json"
    return json.loads(path.read_text()) if path.exists() else EXAMPLE


def write_json(path, doc):
    path.write_text(json.dumps(doc))
    return path


def report(bim_path, event_path, output, *options):
    return subprocess.run(
        [*WIND_REPORT, "--filenameBIM", str(bim_path),
         "--filenameEVENT", str(event_path), "--output", str(output), *options],
        capture_output=True, text=True, timeout=600)   # a hang fails instead of stalling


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
