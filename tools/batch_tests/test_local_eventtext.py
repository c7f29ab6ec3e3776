"""windfiles.eventtext reads what windfiles.eventfile reads, value for value."""
import json
import subprocess

import numpy as np
import pytest
from conftest import STOCHASTIC
from windfiles.eventfile import InputError, read_events
from windfiles.eventtext import read_event_text


def wind(speed):
    return {"type": STOCHASTIC, "windSpeed": speed, "exposureCategory": "C",
            "dragCoefficient": 1.2, "seed": 1}


def ventrix_text(programs, tmp_path, events, stories=2):
    bim = {"GeneralInformation": {"units": {"length": "m"}, "height": 4 * stories, "width": 7,
                                  "stories": stories}, "Events": events}
    (tmp_path / "BIM.json").write_text(json.dumps(bim))
    subprocess.run([programs[0], "--filenameBIM", "BIM.json", "--filenameEVENT", "EVENT.json"],
                   cwd=tmp_path, check=True, capture_output=True)
    return (tmp_path / "EVENT.json").read_bytes()


def same_reading(data):
    try:
        expected = read_events(json.loads(data), "E")
    except InputError as err:
        with pytest.raises(InputError, match=str(err).replace("(", r"\(").replace(")", r"\)")):
            read_event_text(data, "E")
        return
    found = read_event_text(data, "E")
    assert [(p, r) for p, _, r in found] == [(p, r) for p, _, r in expected]
    for (_, a, _), (_, b, _) in zip(found, expected):
        assert (a is None) == (b is None)
        if a is not None:
            assert a.dt == b.dt and a.forces.shape == b.forces.shape
            assert np.array_equal(a.forces, b.forces) and np.array_equal(a.pressure, b.pressure)
            assert a.forces.tobytes() == b.forces.tobytes()     # -0.0 too


def test_event_text_reads_like_the_json_reader(tmp_path, programs):
    built = ventrix_text(programs, tmp_path, [wind(90), {"type": "Other", "v": [1, "]}"]},
                                              wind(130)], stories=3)
    texts = [built, b'{"randomVariables": [], "Events": []}']
    # A built event passed through again: the same text form, read by its own layout.
    again = json.loads(built)["Events"][0]
    texts.append(ventrix_text(programs, tmp_path, [again, wind(100)], stories=3))
    # A value left out (as for a force that is not finite), and a stub event.
    doc = json.loads(built)
    doc["Events"][0]["timeSeries"][1]["data"].pop()
    doc["Events"].append({"type": "Wind", "subtype": "StochasticWindModel-KwonKareem2006"})
    text = json.dumps(doc).encode()
    texts += [text, text.replace(b", ", b",")]      # and a text in another layout
    for data in texts:
        same_reading(data)
