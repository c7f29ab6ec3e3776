"""windload.edp against Quillon on the same files."""

from __future__ import annotations

import pytest

import windload
from jansson_text import dumps
from support import needs_bindings

pytestmark = needs_bindings


def wind_event(dofs, name=None):
    event = {"type": "Wind", "subtype": "StochasticWindModel-KwonKareem2006",
             "pattern": [{"name": str(i + 1), "floor": str(i + 1), "dof": d}
                         for i, d in enumerate(dofs)]}
    if name is not None:
        event["name"] = name
    return event


def sam(floors, ndm=3):
    return {"ndm": ndm, "NodeMapping": [{"cline": "1", "floor": str(f), "node": f}
                                        for f in range(floors)]}


# Documents that Quillon accepts; each pairs an EVENT with a SAM document.
ACCEPTED = {
    "three_floors": ({"Events": [wind_event([1, 1, 1])]}, sam(3)),
    "repeated_dofs_ndm_2": ({"Events": [wind_event([1, 1, 2, 1])]}, sam(4, ndm=2)),
    "two_events_named": ({"Events": [wind_event([1], "a"), wind_event([2, 3], "b")]}, sam(2)),
    "not_wind_warns": ({"Events": [{"type": "Seismic"}, wind_event([1])]}, sam(2)),
    "no_node_mapping": ({"Events": [wind_event([1])]}, {"ndm": 3}),
    "no_events": ({"randomVariables": []}, sam(2)),
    "dof_not_integer": ({"Events": [wind_event([1, "x", 2.0])]}, sam(3)),
}

# Documents that end Quillon's run, with the stream of the message.
REJECTED = {
    "no_patterns": ({"Events": [wind_event([1]), wind_event([])]}, sam(2)),
    "pattern_not_array": ({"Events": [{"type": "Wind", "pattern": {}}]}, sam(2)),
    "total_beyond_32_bits": ({"Events": [wind_event(list(range(1, 20001)))]},
                             sam(30000)),
}


@pytest.mark.parametrize("name", sorted(ACCEPTED))
def test_document_and_streams_equal_quillon(name, quillon, tmp_path, capsys):
    event, sam_document = ACCEPTED[name]
    expected = quillon(event, sam_document, tmp_path)
    assert expected.status == 0

    document = windload.edp(event, sam_document)

    assert dumps(document).encode() == expected.output
    streams = capsys.readouterr()
    assert streams.out == expected.stdout
    assert streams.err == expected.stderr


@pytest.mark.parametrize("name", sorted(REJECTED))
def test_rejected_input_raises_with_quillon_text(name, quillon, tmp_path):
    event, sam_document = REJECTED[name]
    expected = quillon(event, sam_document, tmp_path)
    assert expected.status == 255 and expected.output == b""

    with pytest.raises(windload.InputError) as raised:
        windload.edp(event, sam_document)

    error = raised.value
    assert "".join(t for s, t in error.messages if s == "stdout") == expected.stdout
    assert "".join(t for s, t in error.messages if s == "stderr") == expected.stderr
    assert error.message == error.messages[-1][1]
    # The interpreter and the module go on: the next call is whole.
    event, sam_document = ACCEPTED["three_floors"]
    assert windload.edp(event, sam_document)["total_number_edp"] == 9


def test_values_json_cannot_hold_are_refused():
    with pytest.raises(TypeError):
        windload.edp({"Events": [{1: "x"}]}, sam(1))
    with pytest.raises(ValueError):
        windload.edp({"Events": [wind_event([1])], "x": float("nan")}, sam(1))
    with pytest.raises(ValueError):
        windload.edp({"Events": [wind_event([2 ** 63])]}, sam(1))
