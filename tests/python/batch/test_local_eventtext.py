"""windload.files.eventtext reads what windload.files.eventfile reads, value for value,
with windload's compiled reader of the series and without it."""
import json
import pathlib
import random
import struct
import subprocess
import sys

import numpy as np
import pytest
from programs import STOCHASTIC, run_ventrix
from windload.files.eventfile import InputError, read_events
from windload.files import eventtext
from windload.files.eventtext import read_event_text

READERS = ["compiled", "numpy"]


@pytest.fixture(params=READERS)
def reader(request, monkeypatch):
    """Each test runs with windload's reader of the series and with numpy's."""
    if request.param == "compiled":
        if eventtext.compiled_reals is None:
            pytest.skip("windload is not importable (build with WINDLOAD_PYTHON)")
    else:
        monkeypatch.setattr(eventtext, "compiled_reals", None)
    return request.param


def wind(speed):
    return {"type": STOCHASTIC, "windSpeed": speed, "exposureCategory": "C",
            "dragCoefficient": 1.2, "seed": 1}


def ventrix_text(programs, tmp_path, events, stories=2):
    document = {"GeneralInformation": {"units": {"length": "m"}, "height": 4 * stories,
                                       "width": 7, "stories": stories}, "Events": events}
    done = run_ventrix(programs[0], document, tmp_path)
    assert done.status == 0, done.stderr
    return done.output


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


def test_event_text_reads_like_the_json_reader(tmp_path, programs, reader):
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
    # Numbers the generator never writes: the JSON decoder judges them.
    first = b'"data": ['
    for number in (b"1e400", b"2", b"-0", b"-0.0", b"1E+2", b"NaN"):
        texts.append(built.replace(first, first + number + b", ", 1))
    for data in texts:
        same_reading(data)


def bits(value: float) -> bytes:
    return struct.pack("<d", value)


def test_compiled_reals_are_json_reals_bit_for_bit():
    # the sources' package (the sanitizer build's tools) has no bindings
    pytest.importorskip("windload._reals", reason="the compiled reader needs the bindings")
    import windload
    rng = random.Random(15)
    values = [struct.unpack("<d", rng.getrandbits(64).to_bytes(8, "little"))[0]
              for _ in range(20000)]
    values = [v for v in values if v == v and abs(v) != float("inf")]
    values += [0.0, -0.0, 5e-324, -5e-324, 2.2250738585072014e-308, 2.225073858507201e-308,
               1.7976931348623157e308, 0.1, 1 / 3, 123456789.0]
    def real_list(form):    # integer forms ("0", "123456789") and overflows are refused below
        return ", ".join(t for t in map(form.format, values)
                         if ("." in t or "e" in t) and abs(float(t)) != float("inf"))
    texts = [real_list("{!r}"), real_list("{:.17g}"), real_list("{:.3e}"),
             # more digits than a double holds, halfway cases, exponent forms
             "9007199254740993.0, 0.30000000000000004440892098500626161694526672363281250001, "
             "2.4703282292062328e-324, 1E+5, 2.5e-3, 7e0, -12e-0, -0.0, 1.000000000000000111022302462515654042"]
    for text in texts:
        expected = json.loads("[" + text + "]")
        found = windload.reals(text)
        assert found.dtype == np.float64 and len(found) == len(expected)
        assert [bits(v) for v in found] == [bits(float(v)) for v in expected]
    assert windload.reals("").size == 0
    # Anything but JSON reals separated by ", " is refused, never guessed at;
    # integers too (json reads "-0" as the int 0), and reals beyond a double's
    # range, or so small that they round to zero.
    for text in ("0", "-0", "12", "1.5, 2", "01.5", "1.", ".5", "+1", "-", "1e", "1e+", "1,2", "1 ,2", "1,  2", "1, ", ", 1",
                 " 1", "1\n", "0x10", "1_0", "inf", "-Infinity", "NaN", "1e400", "-1e400",
                 "1e-400", "2.4703282292062327e-324", "\u0661", "1, [2]"):
        with pytest.raises(ValueError):
            windload.reals(text)


def test_event_text_without_windload(tmp_path, programs):
    """Where windload cannot be imported, the Python reader gives the same records."""
    path = tmp_path / "EVENT.json"
    path.write_bytes(ventrix_text(programs, tmp_path, [wind(90), wind(110)], stories=4))
    script = f"""
import json, sys
sys.modules["windload._reals"] = None   # the bindings cannot be imported
sys.path.insert(0, {str(pathlib.Path(eventtext.__file__).parents[2])!r})
import numpy as np
from windload.files import eventtext
from windload.files.eventfile import read_events
assert eventtext.compiled_reals is None
data = open({str(path)!r}, "rb").read()
found, expected = eventtext.read_event_text(data, "E"), read_events(json.loads(data), "E")
assert len(found) == len(expected) == 2
for (p, a, r), (q, b, s) in zip(found, expected):
    assert (p, r) == (q, s) and a.dt == b.dt
    assert a.forces.tobytes() == b.forces.tobytes() and a.pressure.tobytes() == b.pressure.tobytes()
print("same")
"""
    run = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    assert run.stdout == "same\n"
