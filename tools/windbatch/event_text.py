"""Reading the force series and pressure ranges of an EVENT file from its text.

Ventrix writes the EVENT file in one fixed text form (one line, ", " and ": "
as separators, members in a fixed order), so the series of a built wind event
can be cut out of the text by their fixed surroundings and converted in one
numpy call per floor, instead of building a Python object per value. Events
that Ventrix passed through unchanged are skipped with a JSON decoder of their
own extent.
"""
import json
from dataclasses import dataclass
from typing import List

import numpy as np

HEAD = '{"randomVariables": [], "Events": ['
WIND_HEAD = '{"type": "Wind", "subtype": "StochasticWindModel-KwonKareem2006"'
SERIES_OPEN = ', "timeSeries": ['
DATA_OPEN = '"data": ['
PATTERN_OPEN = '], "pattern": ['
PRESSURE_OPEN = '], "pressure": ['
PRESSURE_CLOSE = '], "dT": '
RANGE_OPEN = '{"pressure": ['
EVENT_TAIL = '"units": {"force": "kips", "length": "in", "time": "sec"}}'


class EventTextError(Exception):
    """The EVENT text is not what Ventrix writes for that building."""


@dataclass
class EventSeries:
    position: int          # 1-based place in "Events"
    forces: np.ndarray     # kips, one row per floor (lowest first), one column per step
    pressure: np.ndarray   # kips per square inch, one (min, max) row per floor


def expect(text: str, pos: int, token: str, where: str) -> int:
    if not text.startswith(token, pos):
        raise EventTextError(f"{where}: expected {token!r} at offset {pos}")
    return pos + len(token)


def block(text: str, start: int, close: str, where: str) -> int:
    end = text.find(close, start)
    if end < 0:
        raise EventTextError(f"{where}: {close!r} not found")
    return end


def floor_forces(series: str, steps: int, where: str) -> np.ndarray:
    rows = []
    pos = series.find(DATA_OPEN)
    while pos >= 0:
        start = pos + len(DATA_OPEN)
        end = series.index("]", start)
        values = np.fromstring(series[start:end], sep=",")
        if values.size != steps:
            raise EventTextError(f"{where} floor {len(rows) + 1}: {values.size} forces, "
                                 f"not {steps} (a value that is not finite is left out)")
        rows.append(values)
        pos = series.find(DATA_OPEN, end)
    return np.array(rows)


def pressure_ranges(text: str, where: str) -> np.ndarray:
    ranges = []
    pos = text.find(RANGE_OPEN)
    while pos >= 0:
        start = pos + len(RANGE_OPEN)
        end = text.index("]", start)
        pair = [float(v) for v in text[start:end].split(", ") if v]
        if len(pair) != 2:
            raise EventTextError(f"{where} floor {len(ranges) + 1}: pressure range holds "
                                 f"{len(pair)} values (a value that is not finite is left out)")
        ranges.append(pair)
        pos = text.find(RANGE_OPEN, end)
    return np.array(ranges)


def wind_event(text: str, pos: int, position: int, steps: int):
    where = f"event {position}"
    pos = expect(text, pos, WIND_HEAD, where)
    if text.startswith("}", pos):
        raise EventTextError(f"{where} holds no force series (Ventrix found input members "
                             f"missing)")
    pos = expect(text, pos, SERIES_OPEN, where)
    end = block(text, pos, PATTERN_OPEN, where)
    forces = floor_forces(text[pos:end], steps, where)
    pos = block(text, end, PRESSURE_OPEN, where) + len(PRESSURE_OPEN)
    end = block(text, pos, PRESSURE_CLOSE, where)
    pressure = pressure_ranges(text[pos:end], where)
    if len(pressure) != len(forces):
        raise EventTextError(f"{where}: {len(forces)} force series but {len(pressure)} "
                             f"pressure ranges")
    end = block(text, end, EVENT_TAIL, where) + len(EVENT_TAIL)
    return EventSeries(position, forces, pressure), end


def read_event_series(data: bytes, stochastic: List[int], event_count: int,
                      steps: int = 6000) -> List[EventSeries]:
    """The series of the built events at the 1-based `stochastic` positions of an
    EVENT file with `event_count` events."""
    text = data.decode("utf-8")
    pos = expect(text, 0, HEAD, "EVENT file")
    decoder = json.JSONDecoder()
    found = []
    for position in range(1, event_count + 1):
        if position > 1:
            pos = expect(text, pos, ", ", "EVENT file")
        if position in stochastic:
            series, pos = wind_event(text, pos, position, steps)
            found.append(series)
        else:
            try:
                pos = decoder.raw_decode(text, pos)[1]
            except ValueError as err:
                raise EventTextError(f"event {position}: {err}")
    expect(text, pos, "]}", "EVENT file")
    return found
