"""Inputs the report cannot judge end it with one line on stderr and status 2,
before any output is written; events that are not stochastic wind events are
listed and skipped."""
import json

import pytest

from report_support import EXAMPLE, report, write_json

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
