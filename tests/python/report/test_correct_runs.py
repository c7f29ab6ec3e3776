"""Generator output that is right must pass --check, and the summary must
hold the numbers a direct computation gives."""
import json
import math
import statistics

import pytest

from report_support import building, dft, example_building, kaimal_force_spectrum, report

CORRECT_RUNS = [
    # name, building file, --getRV
    ("example", example_building(), False),
    ("ten_floors_metres", building("m", 40, 30, 10, speed=100), False),
    ("getRV_centimetres", building("cm", 2000, 1500, 6, speed=-5, drag=0), True),
    ("one_floor_inches", building("in", 144, 600, 1, speed=60, drag=0.8), False),
]


@pytest.mark.parametrize("name, bim, get_rv", CORRECT_RUNS, ids=[c[0] for c in CORRECT_RUNS])
def test_correct_run_passes_check(generate, tmp_path, name, bim, get_rv):
    bim_path, event_path = generate(bim, name, get_rv)
    options = ["--check"] + (["--getRV"] if get_rv else [])
    result = report(bim_path, event_path, tmp_path / "out", *options)
    assert result.returncode == 0, result.stdout + result.stderr
    summary = json.loads((tmp_path / "out" / "summary.json").read_text())
    assert summary["check"]["passed"]
    event = summary["events"][0]
    assert (event["duration"], event["timeStep"], event["nyquistFrequency"]) == (600, 0.1, 5)
    assert event["floors"] == bim["GeneralInformation"]["stories"]
    assert (event["windSpeedMph"], event["dragCoefficient"]) == ((100, 1) if get_rv else (
        bim["Events"][0]["windSpeed"], bim["Events"][0]["dragCoefficient"]))
    for figure in event["figures"].values():
        assert (tmp_path / "out" / figure).read_bytes().startswith(b"\x89PNG")
    assert "**Passed**" in (tmp_path / "out" / "summary.md").read_text()


def test_summary_agrees_with_direct_computation(generate, tmp_path):
    bim_path, event_path = generate(example_building(), "example")
    assert report(bim_path, event_path, tmp_path / "out", "--no-figures").returncode == 0
    summary = json.loads((tmp_path / "out" / "summary.json").read_text())["events"][0]
    series = [ts["data"] for ts in json.loads(event_path.read_text())["Events"][0]["timeSeries"]]
    for k, floor in enumerate(summary["floorStatistics"]):
        data = series[k]
        # a record of 600 s holds the frequencies j/600 Hz up to 5 Hz, the
        # last one without a mirror
        variance = sum(kaimal_force_spectrum(j / 600, k + 1) for j in range(1, 3000)) / 600
        variance += kaimal_force_spectrum(5.0, k + 1) / 1200
        assert floor["sigmaTarget"] == pytest.approx(math.sqrt(variance), rel=1e-12)
        assert floor["sigma"] == pytest.approx(statistics.pstdev(data), rel=1e-12)
        assert floor["mean"] == pytest.approx(statistics.fmean(data), abs=1e-15)
        assert (floor["minimum"], floor["maximum"]) == (min(data), max(data))
    # lowest band: ordinates 1 to 4, i.e. 1/600 ... 4/600 Hz
    band = summary["spectrumBands"][0]
    lower, upper = ([dft(series[k], j) for j in range(1, 5)] for k in (0, 1))
    periodogram = [2 * 0.1 / 6000 * abs(x) ** 2 for x in lower]
    assert (band["low"], band["high"]) == (1 / 600, 4 / 600)
    assert band["realised"][0] == pytest.approx(statistics.fmean(periodogram), rel=1e-9)
    cross = sum((a * b.conjugate()).real for a, b in zip(lower, upper))
    auto = sum(abs(a) ** 2 for a in lower) * sum(abs(b) ** 2 for b in upper)
    pair = next(p for p in summary["coherence"] if p["floors"] == [1, 2])
    assert pair["bands"][0]["realised"] == pytest.approx(cross / math.sqrt(auto), rel=1e-9)
