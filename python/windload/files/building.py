"""A building (BIM) file's building as the generator takes it: its stories
and its lengths in inches, and so each story's height.

Every tool asks this module, without numpy, so that reading an inventory
stays light.
"""
import sys
from dataclasses import dataclass

from .members import GENERAL, GEOMETRY, HEIGHT, LENGTH_UNIT, STORIES, UNITS, WIDTH
from .units import inches_per, length_unit


class InputError(Exception):
    """An input problem, reported as one line."""


@dataclass
class BuildingGeometry:
    """The building as the generator takes it: lengths in inches."""
    unit_name: str            # as the building file gives it
    length_unit: str          # the unit the lengths are taken in: m, in, cm, mm or ft
    unit_recognised: bool
    height_in: float
    width_in: float
    stories: int

    @property
    def story_height_in(self):
        return self.height_in / self.stories


def is_number(value):
    return isinstance(value, (int, float)) and not isinstance(value, bool)


def is_positive(value):
    """A number above 0 that a double holds (so neither NaN nor an integer beyond it)."""
    return is_number(value) and 0 < value <= sys.float_info.max


def read_building(doc, path):
    """The building of a BIM document, checked as the generator checks it."""
    info = doc.get(GENERAL) if isinstance(doc, dict) else None
    if not isinstance(info, dict):
        raise InputError(f"BIM file '{path}' has no GeneralInformation")
    units = info.get(UNITS)
    length = units.get(LENGTH_UNIT) if isinstance(units, dict) else None
    if not isinstance(length, str):
        raise InputError(f"BIM file '{path}' has no length unit in GeneralInformation")
    try:
        length.encode("utf-8")
    except UnicodeEncodeError:
        # a lone surrogate: JSON can escape one, but no text holds it
        raise InputError(f"BIM file '{path}': the length unit {ascii(length)} is not "
                         "valid text") from None
    for key in GEOMETRY:
        if key not in info:
            raise InputError(f"BIM file '{path}' lacks GeneralInformation '{key}'")
    stories = info[STORIES]
    if not isinstance(stories, int) or isinstance(stories, bool) or stories <= 0:
        raise InputError(f"BIM file '{path}': '{STORIES}' must be a positive integer")
    unit, recognised = length_unit(length)
    factor = inches_per(unit)
    lengths = {}
    for key in (HEIGHT, WIDTH):
        value = info[key]
        if not is_positive(value):
            raise InputError(f"BIM file '{path}': '{key}' must be a positive number")
        lengths[key] = float(value) * factor
    return BuildingGeometry(length, unit, recognised, lengths[HEIGHT], lengths[WIDTH], stories)
