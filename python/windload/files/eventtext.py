"""Reading an EVENT file's wind events from its text, without a JSON parse of
the force series: the same records as eventfile.read_events, for batch use.

The generator writes a built wind event in one fixed text form (members in a
fixed order, ", " and ": " as separators), so its force series can be cut out
of the text by their fixed surroundings and converted one floor at a time:
by windload.reals (compiled, correctly rounded) when the windload module can
be imported, else by numpy. Any other event, a wind event whose text differs
from that form, and a series windload.reals does not accept, is decoded on its
own with the JSON decoder and read as eventfile.read_events reads it.
"""
import json
import re

import numpy as np

try:
    from windload import reals as compiled_reals
except ImportError:
    compiled_reals = None

# What a tool whose speed rests on the compiled reader says, once, without it.
WITHOUT_COMPILED_READER = ("windload's compiled module is not available; EVENT files are "
                           "read by numpy, more slowly")

from .eventfile import InputError, WindSeries, read_event, read_events, series_array

HEAD = '{"randomVariables": [], "Events": ['
WIND_HEAD = ('{"type": "Wind", "subtype": "StochasticWindModel-KwonKareem2006", '
             '"timeSeries": [')
DATA_OPEN = '"data": ['
PATTERN_OPEN = '], "pattern": ['
PRESSURE_OPEN = '], "pressure": ['
RANGE_OPEN = '{"pressure": ['
TAIL = re.compile(r'\], "dT": ([^,]+), "numSteps": (\d+), "units": \{"force": "kips", '
                  r'"length": "in", "time": "sec"\}\}')
INTEGER = re.compile(r'(?:^|,)\s*-?\d+\s*(?:,|$)')


class LayoutError(Exception):
    """The event's text is not in the generator's form; it is decoded instead."""


def numbers(text: str) -> np.ndarray:
    if compiled_reals is not None:
        try:
            return compiled_reals(text)
        except ValueError:
            raise LayoutError()
    # json reads an integer as an int (the float of "-0" is 0.0): the decoder does.
    if INTEGER.search(text):
        raise LayoutError()
    return np.fromstring(text, sep=",") if text else np.empty(0)


def arrays_after(text: str, opening: str) -> list:
    """The numbers of every "[...]" that follows `opening` in `text`."""
    found, pos = [], text.find(opening)
    while pos >= 0:
        start = pos + len(opening)
        end = text.index("]", start)
        found.append(numbers(text[start:end]))
        pos = text.find(opening, end)
    return found


def wind_event(text: str, pos: int):
    """(WindSeries, end) of the built wind event whose text starts at `pos`."""
    start = pos + len(WIND_HEAD)
    series_end = text.find(PATTERN_OPEN, start)
    pressure_start = text.find(PRESSURE_OPEN, series_end)
    tail = TAIL.search(text, pressure_start)
    # The three parts must lie within this one event: no other event starts there.
    if series_end < 0 or pressure_start < 0 or tail is None or \
            text.find('{"type": ', start, tail.start()) >= 0:
        raise LayoutError()
    steps = int(tail[2])
    forces = arrays_after(text[start:series_end], DATA_OPEN)
    ranges = arrays_after(text[pressure_start:tail.start() + 1], RANGE_OPEN)
    # A value that is not finite is missing from the text: let the decoder judge.
    if not forces or any(f.size != steps for f in forces) or len(ranges) != len(forces) \
            or any(r.size != 2 for r in ranges) or steps < 2 or steps % 2:
        raise LayoutError()
    array = series_array(len(forces), steps)
    for k, floor in enumerate(forces):
        array[:, k] = floor
    return WindSeries(float(tail[1]), array, np.array(ranges)), tail.end()


def read_event_text(data: bytes, path) -> list:
    """eventfile.read_events of the EVENT file whose bytes are `data`."""
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError as err:
        raise InputError(f"EVENT file '{path}' is not valid JSON: {err}")
    if not text.startswith(HEAD):
        return read_events(decode(text, path), path)
    decoder, pos, out = json.JSONDecoder(), len(HEAD), []
    while True:
        position = len(out) + 1
        series = None
        if text.startswith(WIND_HEAD, pos):
            try:
                series, pos = wind_event(text, pos)
                out.append((position, series, None))
            except LayoutError:
                series = None
        if series is None:
            try:
                event, pos = decoder.raw_decode(text, pos)
            except ValueError:
                return read_events(decode(text, path), path)
            out.append(read_event(position, event, path))
        if text.startswith(", ", pos):
            pos += 2
        elif text.startswith("]}", pos) and not text[pos + 2:].strip():
            return out
        else:
            return read_events(decode(text, path), path)


def decode(text: str, path):
    try:
        return json.loads(text)
    except ValueError as err:
        raise InputError(f"EVENT file '{path}' is not valid JSON: {err}")
