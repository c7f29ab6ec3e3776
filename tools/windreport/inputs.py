"""Reading the building file and the EVENT file into plain records.

Everything that can be wrong with the two files is found here and reported as
one ReportError line, before any statistic is computed or any output written.
"""
import json
from dataclasses import dataclass, field

import numpy as np

STOCHASTIC_INPUT = "StochasticWindInput-KwonKareem2006"
WIND_TYPE = "Wind"
WIND_SUBTYPE = "StochasticWindModel-KwonKareem2006"

# The generator's unit table: millimetres per unit, and the stored constant
# inches per millimetre.
MM_PER_UNIT = {"m": 1000.0, "in": 25.4, "cm": 10.0, "mm": 1.0, "ft": 304.8}
INCHES_PER_MM = 0.03937007874015748
UNIT_NAMES = {
    "m": "m", "meter": "m", "meters": "m",
    "in": "in", "inch": "in", "inches": "in",
    "cm": "cm", "centimeter": "cm", "centimeters": "cm",
    "mm": "mm", "millimeter": "mm", "millimeters": "mm",
    "ft": "ft", "foot": "ft", "feet": "ft",
}

# With --getRV the generator ignores the event's values and uses these.
RV_WIND_SPEED_MPH = 100.0
RV_DRAG = 1.0


class ReportError(Exception):
    """An input problem, reported as one line and a non-zero status."""


@dataclass
class Building:
    unit_name: str            # as the building file gives it
    length_unit: str          # the unit the lengths are taken in: m, in, cm, mm or ft
    unit_recognised: bool
    inches_per_unit: float
    height_in: float
    width_in: float
    stories: int

    @property
    def story_height_in(self):
        return self.height_in / self.stories


@dataclass
class WindEvent:
    position: int             # 1-based place in "Events"
    wind_speed_mph: float
    drag: float
    dt: float
    forces: np.ndarray        # kips, one row per floor (lowest first), one column per step
    pressure: np.ndarray      # kips per square inch, one (min, max) row per floor


@dataclass
class Run:
    building: Building
    events: list
    skipped: list = field(default_factory=list)   # (position, reason)


def load_json(path, role):
    try:
        with open(path, "rb") as stream:
            return json.load(stream)
    except OSError as err:
        raise ReportError(f"cannot read {role} file '{path}': {err.strerror}")
    except ValueError as err:
        raise ReportError(f"{role} file '{path}' is not valid JSON: {err}")


def is_number(value):
    return isinstance(value, (int, float)) and not isinstance(value, bool)


def length_unit(name):
    """The unit code the generator takes for `name` and whether it knew the name."""
    # Only A-Z are lowered, as the generator does; an unknown name leaves the
    # lengths as they stand, i.e. taken as inches.
    unit = UNIT_NAMES.get(name.encode("utf-8").lower().decode("utf-8"))
    return (unit, True) if unit else ("in", False)


def inches_per(unit):
    # A unit converted to itself is exactly 1, not the product of the constants.
    return 1.0 if unit == "in" else MM_PER_UNIT[unit] * INCHES_PER_MM


def read_building(doc, path):
    info = doc.get("GeneralInformation") if isinstance(doc, dict) else None
    if not isinstance(info, dict):
        raise ReportError(f"BIM file '{path}' has no GeneralInformation")
    units = info.get("units")
    length = units.get("length") if isinstance(units, dict) else None
    if not isinstance(length, str):
        raise ReportError(f"BIM file '{path}' has no length unit in GeneralInformation")
    for key in ("height", "width", "stories"):
        if key not in info:
            raise ReportError(f"BIM file '{path}' lacks GeneralInformation '{key}'")
    stories = info["stories"]
    if not isinstance(stories, int) or isinstance(stories, bool) or stories <= 0:
        raise ReportError(f"BIM file '{path}': 'stories' must be a positive integer")
    unit, recognised = length_unit(length)
    factor = inches_per(unit)
    lengths = {}
    for key in ("height", "width"):
        value = info[key]
        if not is_number(value) or value * factor <= 0:
            raise ReportError(f"BIM file '{path}': '{key}' must be a positive number")
        lengths[key] = value * factor
    return Building(length, unit, recognised, factor, lengths["height"], lengths["width"],
                    stories)


def is_wind_event(event):
    return (isinstance(event, dict) and event.get("type") == WIND_TYPE
            and event.get("subtype") == WIND_SUBTYPE)


def describe(event):
    if not isinstance(event, dict):
        return "not an object"
    return f"type '{event.get('type')}'" + (
        f", subtype '{event['subtype']}'" if "subtype" in event else "")


def wind_parameters(bim_event, where, get_rv):
    if not isinstance(bim_event, dict) or bim_event.get("type") != STOCHASTIC_INPUT:
        raise ReportError(f"{where} is a wind event but the BIM file's event at that "
                          f"place is not a {STOCHASTIC_INPUT} event")
    if get_rv:
        return RV_WIND_SPEED_MPH, RV_DRAG
    values = []
    for key in ("windSpeed", "dragCoefficient"):
        value = bim_event.get(key)
        if not is_number(value) or value <= 0:
            raise ReportError(f"{where}: the BIM event's '{key}' is not a positive number")
        values.append(float(value))
    return tuple(values)


def floor_series(event, where, stories, bim_path):
    series = event["timeSeries"]
    if not isinstance(series, list) or len(series) != stories:
        count = len(series) if isinstance(series, list) else "no"
        raise ReportError(f"BIM file '{bim_path}' does not match {where}: "
                          f"{stories} stories, but {count} floors in the event")
    steps = event.get("numSteps")
    if not isinstance(steps, int) or isinstance(steps, bool) or steps < 2 or steps % 2:
        raise ReportError(f"{where}: 'numSteps' must be a positive even integer")
    dt = event.get("dT")
    if not is_number(dt) or dt <= 0:
        raise ReportError(f"{where}: 'dT' must be a positive number")
    units = event.get("units")
    if not isinstance(units, dict) or units.get("force") != "kips":
        raise ReportError(f"{where}: forces must be in kips")
    forces = np.empty((stories, steps))
    for k, entry in enumerate(series):
        name = str(k + 1)
        if not isinstance(entry, dict) or entry.get("name") != name:
            raise ReportError(f"{where}: time series {k + 1} is not named \"{name}\"")
        data = entry.get("data")
        if not isinstance(data, list) or len(data) != steps or not all(map(is_number, data)):
            raise ReportError(f"{where} floor {name}: 'data' must hold {steps} numbers")
        forces[k] = data
    return dt, forces


def pressure_ranges(event, where, stories):
    entries = event.get("pressure")
    if not isinstance(entries, list) or len(entries) != stories:
        raise ReportError(f"{where}: 'pressure' must hold one range per floor")
    ranges = np.empty((stories, 2))
    for k, entry in enumerate(entries):
        values = entry.get("pressure") if isinstance(entry, dict) else None
        if not isinstance(values, list) or len(values) != 2 or not all(map(is_number, values)):
            raise ReportError(f"{where} floor {k + 1}: 'pressure' must hold two numbers")
        ranges[k] = values
    return ranges


def read_run(bim_path, event_path, get_rv):
    bim = load_json(bim_path, "BIM")
    event_doc = load_json(event_path, "EVENT")
    building = read_building(bim, bim_path)
    bim_events = bim.get("Events")
    events = event_doc.get("Events") if isinstance(event_doc, dict) else None
    if not isinstance(events, list):
        raise ReportError(f"EVENT file '{event_path}' has no 'Events' list")
    if not isinstance(bim_events, list) or len(bim_events) != len(events):
        raise ReportError(f"EVENT file '{event_path}' does not match BIM file "
                          f"'{bim_path}': they list different numbers of events")
    run = Run(building, [])
    for position, (bim_event, event) in enumerate(zip(bim_events, events), start=1):
        where = f"event {position} of '{event_path}'"
        if not is_wind_event(event):
            run.skipped.append((position, f"{describe(event)}: not a stochastic wind event"))
            continue
        if "timeSeries" not in event:
            run.skipped.append((position, "stochastic wind event without time series "
                                          "(the generator found input members missing)"))
            continue
        speed, drag = wind_parameters(bim_event, where, get_rv)
        dt, forces = floor_series(event, where, building.stories, bim_path)
        pressure = pressure_ranges(event, where, building.stories)
        run.events.append(WindEvent(position, speed, drag, dt, forces, pressure))
    if not run.events:
        raise ReportError(f"EVENT file '{event_path}' holds no stochastic wind event")
    return run
