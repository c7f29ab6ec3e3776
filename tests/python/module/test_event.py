"""windload.event against Ventrix on the same BIM documents."""

from __future__ import annotations

import copy
import json
from pathlib import Path

import numpy
import pytest

import windload
from programs import bim
from jansson_text import dumps
from support import needs_bindings

pytestmark = needs_bindings

EXAMPLE = json.loads((Path(__file__).parents[3] / "examples" / "BIM.json").read_text())

# A built event between events that are passed through: every JSON type,
# reals that print differently, escapes, nesting, lookalike types.
MIXED = {
    "GeneralInformation": {"units": {"length": "ft"}, "height": 10, "width": 5, "stories": 2},
    "Events": [
        {"type": "A", "dT": 0.1, "values": [1, 2.5, 1e20, -0.0, 1e-7, 2.0 ** -1074],
         "name": "tab\tquote\"slash/\u00e9\u0001\u001f"},
        bim(2, 10, 5, "ft", 90)["Events"][0],
        {"type": "stochasticwindinput-kwonkareem2006", "nested": {"a": [[], {}, None, True]}},
        5, "text", None, [1, 2], {}, {"type": 7},
    ],
}

ACCEPTED = {
    "example": (EXAMPLE, False),
    "example_get_rv": (EXAMPLE, True),
    "mixed": (MIXED, False),
    "two_equal_events_cm": ({**bim(5, 2000, 1500, "cm"),
                             "Events": bim(5, 2000, 1500, "cm")["Events"] * 2}, False),
    "no_events_in_list": ({"Events": []}, False),
}


@pytest.mark.parametrize("name", sorted(ACCEPTED))
def test_document_equals_the_event_file(name, ventrix, tmp_path, capsys):
    document, get_rv = ACCEPTED[name]
    expected = ventrix(document, tmp_path, get_rv=get_rv)
    assert expected.status == 0, expected.stderr
    given = copy.deepcopy(document)

    result = windload.event(document, get_rv=get_rv)

    assert dumps(result).encode() == expected.output
    assert capsys.readouterr().err == expected.stderr
    assert document == given  # the caller's document is not touched
    json.dumps(result)  # plain Python values


def with_general(**members):
    document = bim(3, 30, 20, "ft", 90)
    document["GeneralInformation"].update(members)
    return document


def with_wind(**members):
    document = bim(3, 30, 20, "ft", 90)
    document["Events"][0].update(members)
    return document


def without(path):
    document = bim(3, 30, 20, "ft", 90)
    *parents, last = path
    holder = document
    for key in parents:
        holder = holder[key]
    del holder[last]
    return document


# Documents that Ventrix rejects with status 255; the messages come from
# running it on the same document.
REJECTED = {
    "no_events_member": ({"GeneralInformation": {}}, False),
    "root_is_array": ([1, 2], False),
    "stories_zero": (with_general(stories=0), False),
    "stories_real": (with_general(stories=3.0), False),
    "stories_negative": (with_general(stories=-2), False),
    "stories_beyond_32_bits": (with_general(stories=4294967299), False),
    "stories_above_limit": (with_general(stories=357914), False),
    "height_string": (with_general(height="120"), False),
    "width_negative": (with_general(width=-1), False),
    "wind_speed_zero": (with_wind(windSpeed=0), False),
    "drag_zero": (with_wind(dragCoefficient=0), False),
    "wind_and_drag_zero": (with_wind(windSpeed=0, dragCoefficient=0), False),
    "forces_not_finite": (with_wind(windSpeed=1e200), False),
    "unknown_unit": (with_general(units={"length": "furlong"}), False),
    "no_general_information": (without(["GeneralInformation"]), False),
    "no_length": (without(["GeneralInformation", "units", "length"]), False),
    "no_stories": (without(["GeneralInformation", "stories"]), False),
    "no_seed_get_rv": (without(["Events", 0, "seed"]), True),
}


@pytest.mark.parametrize("name", sorted(REJECTED))
def test_rejected_building_raises_with_ventrix_text(name, ventrix, tmp_path, capsys):
    document, get_rv = REJECTED[name]
    expected = ventrix(document, tmp_path, get_rv=get_rv)
    assert expected.status == 255 and expected.output == b""

    with pytest.raises(windload.InputError) as raised:
        windload.event(document, get_rv=get_rv)

    error = raised.value
    assert "".join(text for _, text in error.messages) == expected.stderr
    assert error.message == error.messages[-1][1] and expected.stderr.endswith(error.message)
    assert str(error) == error.message.rstrip("\n")
    assert capsys.readouterr().err == ""
    # Nothing is left broken: the next call is the same as a first one.
    example = ventrix(EXAMPLE, tmp_path)
    assert dumps(windload.event(EXAMPLE)).encode() == example.output


def test_text_with_nul_is_refused_not_cut_short():
    # The builder reads text up to its first NUL: "m\0junk" was built in
    # metres and a type with "\0x" after its name was simulated.
    for document in [with_general(units={"length": "m\0junk"}),
                     with_wind(type="StochasticWindInput-KwonKareem2006\0x"),
                     {"Events": [], "Gen\0": 1}]:
        with pytest.raises(ValueError, match="^JSON text must not contain NUL characters"):
            windload.event(document)


def test_numpy_numbers_are_taken_as_simulate_takes_them(capsys):
    # event() refused numpy's integers (a numpy.int64 "has no JSON form")
    # where simulate() took them.
    document = with_general(stories=numpy.int64(3), height=numpy.float32(30.0),
                            width=numpy.uint8(20))
    document["Events"][0]["windSpeed"] = numpy.int32(90)
    assert windload.event(document) == windload.event(with_general(height=30.0))


def test_values_json_cannot_hold_are_refused():
    for bad, error in [({"Events": [], 3: 1}, TypeError), ({"Events": [float("inf")]}, ValueError),
                       ({"Events": [-2 ** 63 - 1]}, ValueError), ({"Events": [{1, 2}]}, TypeError),
                       ({"Events": ["\ud800"]}, UnicodeEncodeError),
                       ({"Events": [numpy.bool_(True)]}, TypeError)]:
        with pytest.raises(error):
            windload.event(bad)
    nested = []
    for _ in range(100000):
        nested = [nested]
    with pytest.raises(RecursionError):
        windload.event({"Events": nested})
