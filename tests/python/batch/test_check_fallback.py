"""`wind_batch check` without the bindings refuses what Ventrix's own checks
refuse, with the same line: its Python copy against the bindings' check."""
import itertools

from support import needs_bindings

from windload.batch.inventory.check import MAX_STORIES, python_check, ventrix_check

FINE = {"stories": 3, "height": 10.0, "width": 20.0, "units": "m", "wind_speed": 100.0,
        "drag_coefficient": 1.3}
# Each value at and beyond the edges of what Ventrix takes, and names of
# units as a spreadsheet spells them.
EDGES = {
    "stories": (-1, 0, 1, MAX_STORIES, MAX_STORIES + 1, 2 ** 63 - 1, -2 ** 63),
    "height": (-1.0, -0.0, 0.0, 5e-324, 1e308),
    "width": (-2.5, 0.0, 5e-324, 1e308),
    "units": ("m", "M", "Feet", "inches", "centimeters", "MM", "yd", "furlong", "", " m",
              "m\u00e8tres"),
    "wind_speed": (-100.0, 0.0, 5e-324),
    "drag_coefficient": (-1.0, -0.0, 0.0, 5e-324),
}
# Two faults at once: the first that Ventrix checks gives the line.
PAIRS = [("units", "stories"), ("stories", "height"), ("width", "wind_speed"),
         ("units", "drag_coefficient"), ("wind_speed", "drag_coefficient")]


def cases():
    for name, values in EDGES.items():
        for value in values:
            yield {**FINE, name: value}
    for first, second in PAIRS:
        for a, b in itertools.product(EDGES[first], EDGES[second]):
            yield {**FINE, first: a, second: b}


@needs_bindings
def test_the_python_check_refuses_as_the_bindings_do():
    """A check reordered or an edge moved in either would let check and run
    disagree where the bindings are missing."""
    refused = 0
    for values in cases():
        expected = ventrix_check(**values)
        assert python_check(**values) == expected, values
        refused += expected is not None
    assert refused > 0
