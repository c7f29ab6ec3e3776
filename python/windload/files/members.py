"""The BIM file's members that the wind's readers take, and where they are.

A building's "GeneralInformation" holds "units" (with "length"), "height",
"width" and "stories"; a stochastic event holds "windSpeed",
"exposureCategory", "dragCoefficient" and "seed". Every reader of them
(the building's geometry, the report's wind, the batch's inventory and its
studies) takes the names from here.
"""
from typing import Dict

GENERAL = "GeneralInformation"
UNITS, LENGTH_UNIT = "units", "length"
GEOMETRY = HEIGHT, WIDTH, STORIES = ("height", "width", "stories")
WIND = WIND_SPEED, DRAG_COEFFICIENT = ("windSpeed", "dragCoefficient")
EXPOSURE, SEED = "exposureCategory", "seed"
# The building model of wind_batch --response, in "GeneralInformation":
# (its inventory column, its member).
MODEL = (("period", "fundamentalPeriod"), ("damping", "dampingRatio"),
         ("floor_mass", "floorMass"))
# A study's record of the wind of one realisation, beside its EVENT file.
WIND_RECORD = "wind.json"

# windload.simulate's arguments and the members they are.
SIMULATION_GEOMETRY = (("stories", STORIES), ("height", HEIGHT), ("width", WIDTH))
SIMULATION_WIND = (("wind_speed", WIND_SPEED), ("drag_coefficient", DRAG_COEFFICIENT))


class Unusable(ValueError):
    """The BIM file lacks a member the simulation needs."""


def simulation_inputs(doc: Dict, position: int) -> Dict:
    """windload.simulate's building and wind for the event at `position`
    (1-based) of a BIM document."""
    info = doc.get(GENERAL) if isinstance(doc, dict) else None
    event = doc["Events"][position - 1]
    try:
        inputs = {name: info[member] for name, member in SIMULATION_GEOMETRY}
        inputs["units"] = info[UNITS][LENGTH_UNIT]
        inputs.update({name: event[member] for name, member in SIMULATION_WIND})
    except (KeyError, TypeError) as err:
        raise Unusable(f"missing Information for the simulation ({err})")
    return inputs
