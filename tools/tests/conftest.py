"""Shared helpers: run the generator and the report as their users do."""
import json
import os
import pathlib
import re
import subprocess
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
REPORT = ROOT / "tools" / "wind_report.py"
sys.path.insert(0, str(ROOT / "tools"))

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
        [sys.executable, str(REPORT), "--filenameBIM", str(bim_path),
         "--filenameEVENT", str(event_path), "--output", str(output), *options],
        capture_output=True, text=True)


FAILURE = re.compile(r"^wind_report: FAIL event \d+ (floor (\d+)|floors (\d+)-(\d+)):", re.M)


def failing_subjects(stdout):
    """The floor sets named by the failure lines: {k} for a floor, {i, j} for a pair."""
    subjects = []
    for match in FAILURE.finditer(stdout):
        floor, lower, upper = match.group(2, 3, 4)
        subjects.append({int(floor)} if floor else {int(lower), int(upper)})
    return subjects
