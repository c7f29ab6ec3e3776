"""Inputs the report cannot judge end it with one line on stderr and status 2,
before any output is written; events that are not stochastic wind events are
listed and skipped."""
import json
import math

import pytest

from report_support import EXAMPLE, building, report, write_json

PASSED_THROUGH = {"type": "Seismic", "name": "quake"}


def wind_event(floors, steps=6000):
    """A structurally valid wind event; the errors below are found before its numbers matter."""
    names = [str(k + 1) for k in range(floors)]
    return {
        "type": "Wind", "subtype": "StochasticWindModel-KwonKareem2006",
        "timeSeries": [{"name": n, "dT": 0.1, "type": "Value", "data": [0.0] * steps}
                       for n in names],
        "pattern": [{"name": n, "timeSeries": n, "type": "WindFloorLoad", "floor": n, "dof": 1}
                    for n in names],
        "pressure": [{"pressure": [0.0, 0.0], "story": n} for n in names],
        "dT": 0.1, "numSteps": steps, "units": {"force": "kips", "length": "in", "time": "sec"},
    }


def with_value(event, value):
    """`event` with one force replaced by `value`."""
    event["timeSeries"][0]["data"][5] = value
    return event


def event_file(events):
    return {"randomVariables": [], "Events": events}


ERRORS = [
    # name, building file, EVENT file (None: not written), words of the message
    ("missing_BIM_file", None, event_file([wind_event(3)]), "cannot read BIM file"),
    ("missing_EVENT_file", EXAMPLE, None, "cannot read EVENT file"),
    ("EVENT_not_JSON", EXAMPLE, "{\"Events\": [", "is not valid JSON"),
    ("no_wind_event", dict(EXAMPLE, Events=[PASSED_THROUGH]), event_file([PASSED_THROUGH]),
     "holds no stochastic wind event"),
    ("floor_count_mismatch", EXAMPLE, event_file([wind_event(4)]),
     "does not match event 1 of '{event}': 3 stories, but 4 floors in the event"),
    ("event_count_mismatch", EXAMPLE, event_file([wind_event(3), PASSED_THROUGH]),
     "different numbers of events"),
    ("short_series", EXAMPLE, event_file([dict(wind_event(3), numSteps=6001)]),
     "'numSteps' must be a positive even integer"),
    # Inputs the programs accept but the report cannot judge: each used to
    # hang (the model's targets underflow to 0 and the interval search ran
    # on NaN for ever) or crash with a traceback and status 1, which --check
    # gives to a run out of its bounds.
    *[(f"model_underflows_{key}", building("ft", *values), event_file([wind_event(3)]),
       "force spectra are not positive finite doubles")
      for key, values in (("windSpeed", (30, 20, 3, 1e-300)), ("drag", (30, 20, 3, 90, 1e-200)),
                          ("width", (30, 1e-200, 3)), ("height", (1e-200, 20, 3)))],
    ("two_steps", EXAMPLE, event_file([wind_event(3, steps=2)]), "2 steps are too few"),
    ("NaN_in_forces", EXAMPLE, event_file([with_value(wind_event(3), math.nan)]),
     "'data' must hold finite numbers"),
    ("integer_beyond_a_double", EXAMPLE, event_file([with_value(wind_event(3), 10 ** 400)]),
     "'data' must hold finite numbers"),
    ("numSteps_beyond_memory", EXAMPLE, event_file([dict(wind_event(3), numSteps=10 ** 400)]),
     "'data' must hold 100... (401 digits) numbers"),
    ("lone_surrogate_unit", building("\ud800", 30, 20, 3), event_file([wind_event(3)]),
     "the length unit '\\ud800' is not valid text"),
]


@pytest.mark.parametrize("name, bim, event, message", ERRORS, ids=[e[0] for e in ERRORS])
def test_input_error(tmp_path, name, bim, event, message):
    bim_path = tmp_path / "BIM.json"
    event_path = tmp_path / "EVENT.json"
    if bim is not None:
        write_json(bim_path, bim)
    if isinstance(event, str):
        event_path.write_text(event)
    elif event is not None:
        write_json(event_path, event)
    result = report(bim_path, event_path, tmp_path / "out", "--check")
    assert result.returncode == 2
    assert result.stdout == ""
    assert result.stderr.startswith("wind_report: error: ")
    assert result.stderr.count("\n") == 1
    assert message.format(event=event_path) in result.stderr
    assert not (tmp_path / "out").exists()


def test_other_events_are_listed_and_skipped(generate, tmp_path):
    bim = dict(EXAMPLE, Events=[PASSED_THROUGH] + EXAMPLE["Events"])
    bim_path, event_path = generate(bim)
    result = report(bim_path, event_path, tmp_path / "out", "--check", "--no-figures")
    assert result.returncode == 0, result.stdout + result.stderr
    assert "event 1 skipped: type 'Seismic': not a stochastic wind event" in result.stdout
    summary = json.loads((tmp_path / "out" / "summary.json").read_text())
    assert [e["position"] for e in summary["events"]] == [2]
    assert summary["skippedEvents"][0]["position"] == 1
    assert "Event 1 skipped" in (tmp_path / "out" / "summary.md").read_text()


def test_report_that_cannot_be_written_is_an_error(generate, tmp_path):
    # An output file the report cannot open used to end in a traceback and status 1.
    bim_path, event_path = generate(EXAMPLE)
    (tmp_path / "out" / "summary.json").mkdir(parents=True)
    result = report(bim_path, event_path, tmp_path / "out", "--check", "--no-figures")
    assert result.returncode == 2
    assert result.stderr == (f"wind_report: error: cannot write the report in "
                             f"'{tmp_path / 'out'}': Is a directory\n")


def test_fault_of_the_report_is_an_error_not_a_failed_check(tmp_path, monkeypatch, capsys):
    # Any exception used to exit with 1, which --check gives to a run out of its bounds.
    from windload.report import analysis, cli

    def fault(event, building):
        raise ZeroDivisionError("float division by zero")
    monkeypatch.setattr(analysis, "analyse", fault)
    bim_path = write_json(tmp_path / "BIM.json", EXAMPLE)
    event_path = write_json(tmp_path / "EVENT.json", event_file([wind_event(3)]))
    status = cli.main(["--filenameBIM", str(bim_path), "--filenameEVENT", str(event_path),
                       "--output", str(tmp_path / "out"), "--check"])
    assert status == 2
    error = capsys.readouterr().err
    assert error.startswith("wind_report: error: internal fault")
    assert "ZeroDivisionError: float division by zero (cli.py line" in error


def with_members(**members):
    doc = json.loads(json.dumps(EXAMPLE))
    doc["GeneralInformation"].update(members)
    return doc


RESPONSE_ERRORS = [
    # name, building file, options, the message
    ("period_below_0", EXAMPLE, ["--response", "--period", "-1"],
     "--period -1: period must be finite and above 0, not -1"),
    ("damping_of_1", EXAMPLE, ["--response", "--damping", "1"],
     "--damping 1: damping ratio must lie strictly between 0 and 1, not 1"),
    ("floor_mass_0", EXAMPLE, ["--response", "--floor-mass", "0"],
     "--floor-mass 0: mass of floor 0 must be finite and above 0, not 0"),
    ("BIM_period_0", with_members(fundamentalPeriod=0), ["--response"],
     "the BIM file's GeneralInformation.fundamentalPeriod 0: "
     "period must be finite and above 0, not 0"),
    ("BIM_damping_text", with_members(dampingRatio="2 %"), ["--response"],
     "the BIM file's GeneralInformation.dampingRatio is '2 %', not a number"),
    ("period_without_response", EXAMPLE, ["--period", "2"],
     "--period set the building model of --response, which was not given"),
]


@pytest.mark.parametrize("name, bim, options, message", RESPONSE_ERRORS,
                         ids=[e[0] for e in RESPONSE_ERRORS])
def test_response_input_error(tmp_path, name, bim, options, message):
    pytest.importorskip("windload._core")
    bim_path = write_json(tmp_path / "BIM.json", bim)
    event_path = write_json(tmp_path / "EVENT.json", event_file([wind_event(3)]))
    result = report(bim_path, event_path, tmp_path / "out", "--no-figures", *options)
    assert (result.returncode, result.stdout) == (2, "")
    assert result.stderr == f"wind_report: error: {message}\n"
    assert not (tmp_path / "out").exists()
