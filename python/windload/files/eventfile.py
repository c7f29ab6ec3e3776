"""Reading a building (BIM) file and the EVENT file the generator wrote.

Everything that can be wrong with either file is raised as one InputError
line. The EVENT file is read with the standard library's JSON decoder (C
speed, exact reals); each floor's series becomes a column of a numpy array.
"""
import json
from dataclasses import dataclass

import numpy as np

from . import STOCHASTIC_INPUT
# The building file's reader lives in .building, without numpy; the
# readers of an EVENT file find its error and its number test here too.
from .building import InputError, is_positive

WIND_TYPE = "Wind"
WIND_SUBTYPE = "StochasticWindModel-KwonKareem2006"


@dataclass
class WindSeries:
    """One stochastic wind event of an EVENT file."""
    dt: float                 # s
    forces: np.ndarray        # kips, steps x floors (lowest first), see series_array
    pressure: np.ndarray      # kips per square inch, one (min, max) row per floor


def series_array(floors, steps):
    """An empty steps x floors array whose floors each lie contiguous in
    memory, as the file holds them: sums and means over a floor's steps
    then run in the order numpy gives a contiguous series."""
    return np.empty((steps, floors), order="F")


def load_json(path, role):
    """The JSON document at `path`; `role` ("BIM", "EVENT") names it in errors."""
    try:
        with open(path, "rb") as stream:
            return json.load(stream)
    except OSError as err:
        raise InputError(f"cannot read {role} file '{path}': {err.strerror}")
    except ValueError as err:
        raise InputError(f"{role} file '{path}' is not valid JSON: {err}")


def all_numbers(values):
    # bool is a subclass of int but not a number here; type() keeps it out
    # (and map runs in C: a tall building has millions of values).
    return set(map(type, values)) <= {int, float}


def is_wind_event(event):
    """Whether an EVENT file's event is a stochastic wind event."""
    return (isinstance(event, dict) and event.get("type") == WIND_TYPE
            and event.get("subtype") == WIND_SUBTYPE)


def describe(event):
    if not isinstance(event, dict):
        return "not an object"
    return f"type '{event.get('type')}'" + (
        f", subtype '{event['subtype']}'" if "subtype" in event else "")


def read_series(event, where):
    """The force series of a wind event that holds "timeSeries"."""
    series = event["timeSeries"]
    if not isinstance(series, list) or not series:
        raise InputError(f"{where}: 'timeSeries' must be a list of floors")
    steps = event.get("numSteps")
    if not isinstance(steps, int) or isinstance(steps, bool) or steps < 2 or steps % 2:
        raise InputError(f"{where}: 'numSteps' must be a positive even integer")
    dt = event.get("dT")
    if not is_positive(dt):
        raise InputError(f"{where}: 'dT' must be a positive number")
    units = event.get("units")
    if not isinstance(units, dict) or units.get("force") != "kips":
        raise InputError(f"{where}: forces must be in kips")
    rows = []
    for k, entry in enumerate(series):
        name = str(k + 1)
        if not isinstance(entry, dict) or entry.get("name") != name:
            raise InputError(f"{where}: time series {k + 1} is not named \"{name}\"")
        data = entry.get("data")
        if not isinstance(data, list) or len(data) != steps or not all_numbers(data):
            raise InputError(f"{where} floor {name}: 'data' must hold {count_text(steps)} "
                             "numbers")
        rows.append(data)
    # Lengths checked first: a numSteps beyond any memory is found before an
    # array of that size is asked for. The transpose is the layout
    # series_array makes: steps x floors, each floor contiguous.
    forces = finite_array(rows, f"{where}: 'data' must hold finite numbers").T
    entries = event.get("pressure")
    if not isinstance(entries, list) or len(entries) != len(series):
        raise InputError(f"{where}: 'pressure' must hold one range per floor")
    ranges = []
    for k, entry in enumerate(entries):
        values = entry.get("pressure") if isinstance(entry, dict) else None
        if not isinstance(values, list) or len(values) != 2 or not all_numbers(values):
            raise InputError(f"{where} floor {k + 1}: 'pressure' must hold two numbers")
        ranges.append(values)
    pressure = finite_array(ranges, f"{where}: 'pressure' must hold finite numbers")
    return WindSeries(float(dt), forces, pressure)


def count_text(count):
    """A count as digits, or its leading digits when it has too many to read."""
    digits = str(count)
    return digits if len(digits) <= 20 else f"{digits[:3]}... ({len(digits)} digits)"


def finite_array(rows, message):
    """rows as a float array; NaN, infinities and integers beyond a double raise InputError."""
    try:
        values = np.array(rows, dtype=float)
    except OverflowError:
        raise InputError(message) from None
    if not np.isfinite(values).all():
        raise InputError(message)
    return values


def read_events(doc, path):
    """The EVENT document's events in order: (position, WindSeries or None,
    reason when None). Position counts from 1; an event that is not a
    stochastic wind event, or one the generator could not build, is None."""
    events = doc.get("Events") if isinstance(doc, dict) else None
    if not isinstance(events, list):
        raise InputError(f"EVENT file '{path}' has no 'Events' list")
    return [read_event(position, event, path) for position, event in enumerate(events, start=1)]


def read_event(position, event, path):
    """(position, WindSeries or None, reason when None) of one event."""
    if not is_wind_event(event):
        return (position, None, f"{describe(event)}: not a stochastic wind event")
    if "timeSeries" not in event:
        return (position, None, "stochastic wind event without time series "
                                "(the generator found input members missing)")
    return (position, read_series(event, f"event {position} of '{path}'"), None)
