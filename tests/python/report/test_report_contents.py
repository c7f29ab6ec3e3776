"""What the report states beyond the check, against computations made here
from the EVENT file and the model written out by hand."""
import json
import math
import statistics
import subprocess
import sys

import pytest

from support import PACKAGE
from report_support import (STORY_M, building, dft, example_building, example_gain,
                            example_speed, kaimal_force_spectrum, report)

FREQUENCIES = [j / 600 for j in range(1, 3001)]


def summary_of(output):
    return json.loads((output / "summary.json").read_text())


def floor_series(event_path):
    return [ts["data"] for ts in json.loads(event_path.read_text())["Events"][0]["timeSeries"]]


def coherence(f, lower, upper):
    dz = abs(upper - lower) * STORY_M
    return 0.999 * math.exp(-10 * f * dz / ((example_speed(lower) + example_speed(upper)) / 2))


def mean_drag(floor):
    """½ ρ U² Cd A of the example's floor, kips."""
    return 0.5 * 1.226 * example_speed(floor) ** 2 * 1.3 * STORY_M * (20 * 12 * 0.0254) / 4448.22


@pytest.fixture
def example_report(generate, tmp_path):
    """(summary of the example's event in its own units, its floor series)."""
    bim_path, event_path = generate(example_building(), "example")
    result = report(bim_path, event_path, tmp_path / "out", "--no-figures")
    assert result.returncode == 0, result.stderr
    return summary_of(tmp_path / "out"), floor_series(event_path)


def test_global_loads_match_the_event_file(example_report):
    summary, series = example_report
    assert summary["units"]["force"] == "kips" and summary["units"]["moment"] == "kips·ft"
    event = summary["events"][0]
    steps = list(zip(*series))
    shear = [sum(step) for step in steps]
    moment = [sum(force * 10 * (k + 1) for k, force in enumerate(step)) for step in steps]
    floors = range(1, 4)
    # the model's base-shear and moment spectra: every pair of floors, cross
    # spectra with the coherence, over the record's frequencies
    for key, values, arm in (("baseShear", shear, lambda k: 1),
                             ("overturningMoment", moment, lambda k: 10 * k)):
        load = event[key]
        sigma = statistics.pstdev(values)
        assert load["sigma"] == pytest.approx(sigma, rel=1e-9)
        assert load["maximum"] == pytest.approx(max(values), rel=1e-12)
        assert load["minimum"] == pytest.approx(min(values), rel=1e-12)
        assert abs(load["mean"]) < 1e-12 * sigma
        assert load["peakFactorMaximum"] == pytest.approx(max(values) / sigma, rel=1e-9)
        assert load["meanDrag"] == pytest.approx(sum(arm(k) * mean_drag(k) for k in floors),
                                                 rel=1e-12)
        variance = 0.0
        for f in FREQUENCIES:
            spectrum = sum(arm(i) * arm(j) * (1 if i == j else coherence(f, i, j))
                           * math.sqrt(kaimal_force_spectrum(f, i) * kaimal_force_spectrum(f, j))
                           for i in floors for j in floors)
            variance += spectrum * (0.5 if f == 5 else 1) / 600
        assert load["sigmaTarget"] == pytest.approx(math.sqrt(variance), rel=1e-10)
        assert load["gustFactor"] == pytest.approx(
            1 + load["expectedPeak"] / load["meanDrag"], rel=1e-12)
    for k, floor in enumerate(event["floorStatistics"]):
        assert floor["meanDrag"] == pytest.approx(mean_drag(k + 1), rel=1e-12)


def test_reduced_spectrum_and_coherence_of_the_lowest_band(example_report):
    summary, series = example_report
    event = summary["events"][0]
    band = range(1, 5)      # the lowest band: 1/600 ... 4/600 Hz
    f = [j / 600 for j in band]
    variance = example_gain(1) ** 2 * 6 * (90 * 0.44704 * 0.65 * 0.4 / math.log(500)) ** 2
    periodogram = [2 * 0.1 / 6000 * abs(dft(series[0], j)) ** 2 for j in band]
    reduced = event["reducedSpectra"][0]
    assert reduced["reducedFrequency"][0] == pytest.approx(
        statistics.fmean(f) * STORY_M / example_speed(1), rel=1e-12)
    assert reduced["target"][0] == pytest.approx(
        statistics.fmean(x * kaimal_force_spectrum(x, 1) for x in f) / variance, rel=1e-12)
    assert reduced["realised"][0] == pytest.approx(
        statistics.fmean(x * p for x, p in zip(f, periodogram)) / variance, rel=1e-9)
    pair = next(p for p in event["coherence"] if p["floors"] == [1, 3])["bands"][0]
    cross = sum(coherence(x, 1, 3) * math.sqrt(kaimal_force_spectrum(x, 1)
                                               * kaimal_force_spectrum(x, 3)) for x in f)
    auto = sum(kaimal_force_spectrum(x, 1) for x in f) * sum(kaimal_force_spectrum(x, 3)
                                                             for x in f)
    assert pair["target"] == pytest.approx(cross / math.sqrt(auto), rel=1e-12)
    assert pair["reducedSeparation"] == pytest.approx(
        statistics.fmean(f) * 2 * STORY_M / ((example_speed(1) + example_speed(3)) / 2),
        rel=1e-12)


def test_feet_and_metres_give_the_same_si_numbers(generate, tmp_path):
    feet = building("ft", 100, 50, 10)
    metres = building("m", 30.48, 15.24, 10)
    summaries = []
    for name, bim in (("feet", feet), ("metres", metres)):
        bim_path, event_path = generate(bim, name)
        assert report(bim_path, event_path, tmp_path / name, "--no-figures",
                      "--units", "si").returncode == 0
        summaries.append(summary_of(tmp_path / name))
        pressure_ksi = json.loads(event_path.read_text())["Events"][0]["pressure"][0]["pressure"]
        first = summaries[-1]["events"][0]["floorStatistics"][0]
        assert first["pressureRange"] == pytest.approx(
            [p * 4448.22 / 0.0254 ** 2 / 1000 for p in pressure_ksi], rel=1e-12)
    a, b = (s["events"][0] for s in summaries)
    assert summaries[0]["units"] == summaries[1]["units"] == {
        "length": "m", "force": "kN", "moment": "kN·m", "speed": "m/s", "pressure": "kPa",
        "time": "s", "frequency": "Hz", "forceSpectrum": "kN²/Hz",
        "momentSpectrum": "(kN·m)²/Hz"}
    for key in ("baseShear", "overturningMoment"):
        assert a[key] == pytest.approx(b[key], rel=1e-9)
    for x, y in zip(a["floorStatistics"], b["floorStatistics"]):
        assert x == pytest.approx(y, rel=1e-9, abs=1e-12)
    assert a["floorStatistics"][9]["elevation"] == pytest.approx(30.48, rel=1e-12)
    assert "kN" in (tmp_path / "feet" / "summary.md").read_text()
    assert "[kips]" not in (tmp_path / "feet" / "summary.md").read_text()


def test_building_units_of_a_feet_building(example_report):
    summary, _ = example_report
    assert summary["units"]["pressure"] == "psf" and summary["units"]["speed"] == "mph"
    floor = summary["events"][0]["floorStatistics"][2]
    assert floor["elevation"] == pytest.approx(30, rel=1e-12)
    assert floor["meanWindSpeed"] == pytest.approx(example_speed(3) / 0.44704, rel=1e-12)


def test_no_figures_draws_nothing_and_loads_no_plotting(generate, tmp_path):
    bim_path, event_path = generate(example_building())
    # run in one process to see what it imported
    script = ("import sys; sys.path.insert(0, sys.argv[1]); from windload.report.cli import main;"
              "status = main(sys.argv[2:]); assert 'matplotlib' not in sys.modules;"
              "sys.exit(status)")
    out = tmp_path / "out"
    result = subprocess.run(
        [sys.executable, "-c", script, str(PACKAGE.parent), "--filenameBIM", str(bim_path),
         "--filenameEVENT", str(event_path), "--output", str(out), "--no-figures", "--check"],
        capture_output=True, text=True)
    assert result.returncode == 0, result.stdout + result.stderr
    assert sorted(p.name for p in out.iterdir()) == ["summary.json", "summary.md"]
    assert summary_of(out)["events"][0]["figures"] == {}


def test_svg_figures_are_named_in_the_summary(generate, tmp_path):
    bim_path, event_path = generate(example_building())
    assert report(bim_path, event_path, tmp_path / "out", "--format", "svg").returncode == 0
    figures = summary_of(tmp_path / "out")["events"][0]["figures"]
    assert set(figures) == {"forces", "global", "spectra", "reduced", "coherence", "profile",
                            "histogram"}
    for name in figures.values():
        assert name.endswith(".svg")
        assert b"<svg" in (tmp_path / "out" / name).read_bytes()[:2000]
    markdown = (tmp_path / "out" / "summary.md").read_text()
    assert all(f"]({name})" in markdown for name in figures.values())


def test_file_names_are_shown_as_they_are(generate, tmp_path):
    # "$\nothing$" in the building file's name made mathtext raise in the first
    # figure's title, and a backtick ended the summary's code span early.
    bim_path, event_path = generate(example_building())
    odd = tmp_path / "tower `a`$\\nothing$ <b>.json"
    bim_path.rename(odd)
    result = report(odd, event_path, tmp_path / "out")
    assert result.returncode == 0, result.stderr
    markdown = (tmp_path / "out" / "summary.md").read_text()
    assert f"Building file ``{odd}``, EVENT file `{event_path}`." in markdown
    assert len(summary_of(tmp_path / "out")["events"][0]["figures"]) == 7
