"""`wind_batch check`: every building of an inventory as `run` takes it, with
nothing run, and the values that Ventrix accepts but no real building has.

A building is refused for what reading the inventory finds wrong, and for
the ranges Ventrix refuses (with Ventrix's own message, from its own checks
in the bindings where they are built); with --response also for the building model's
inputs that --response refuses (its own message). An implausible value is
only a warning: a 10 km story simulates, to loads that mean nothing. The
model's inputs are warned about wherever they are given, --response or not.
"""
import json
import pathlib
from dataclasses import dataclass
from typing import Callable, Dict, List, Optional, Tuple

from windload.files.building import InputError
from windload.files import members as bim
from windload.files.messages import MESSAGES, find_message
from windload.files.units import METRES_PER_INCH, inches_per, length_unit

from windload.batch.inventory.read import Building, Inventory
from windload.batch.outputs.results import check_extra_columns

try:  # 20 ms
    from windload import _ventrix
except ImportError:
    _ventrix = None

# Ventrix's largest story count, as its message gives it.
MAX_STORIES = 357913
# The values Ventrix checks, in the order of its check's arguments.
CHECKED = (bim.STORIES, bim.HEIGHT, bim.WIDTH, bim.UNITS, bim.WIND_SPEED, bim.DRAG_COEFFICIENT)


@dataclass(frozen=True)
class Plausible:
    name: str
    unit: str
    low: float
    high: float

    def warning(self, building: Building, value: Optional[float]) -> Optional[str]:
        if value is None or self.low <= value <= self.high:
            return None
        unit = f" {self.unit}" if self.unit else ""
        return (f"{building.id}: {self.name} {value:.4g}{unit} is outside "
                f"{self.low:g}-{self.high:g}{unit}")


STORY_HEIGHT = Plausible("story height", "m", 2, 8)
WIDTH = Plausible("width", "m", 2, 200)
WIND_SPEED = Plausible("wind speed", "mph", 40, 250)
DRAG = Plausible("drag coefficient", "", 0.5, 3)
# The building model's (--response): a one-story house to a supertall
# tower's first mode; the damping measured in buildings; floors from a
# light timber frame to a heavy concrete slab with its finishes.
PERIOD = Plausible("period", "s", 0.05, 15)
DAMPING = Plausible("damping ratio", "", 0.005, 0.1)
MASS_PER_AREA = Plausible("floor mass per plan area", "kg/m^2", 100, 3000)


def ventrix_text(start: str) -> str:
    return next(m.text for m in MESSAGES if m.program == "Ventrix" and m.text.startswith(start))


def real(value) -> Optional[float]:
    return float(value) if isinstance(value, (int, float)) and not isinstance(value, bool) \
        else None


def members(building: Building) -> Dict[str, object]:
    """The building's GeneralInformation and its first stochastic event's wind."""
    doc = json.loads(building.bim)
    info = doc.get(bim.GENERAL) if isinstance(doc.get(bim.GENERAL), dict) else {}
    units = info.get(bim.UNITS) if isinstance(info.get(bim.UNITS), dict) else {}
    event = doc["Events"][building.stochastic[0] - 1]
    found = {name: info.get(name) for name in bim.GEOMETRY}
    found[bim.UNITS] = units.get(bim.LENGTH_UNIT)
    found.update({name: event.get(name) for name in bim.WIND})
    return found


def shown(building: Building, names: Tuple[str, ...]) -> str:
    values = [f"{label} {value}" for label, value in
              (building.fields[n] for n in names if n in building.fields)]
    return f" ({', '.join(values)})" if values else ""


def checked_values(values: Dict[str, object]) -> Optional[Tuple]:
    """The values of CHECKED as Ventrix reads them (a member that is not a
    number as 0, a story count that is no integer as 0), or None when one is
    missing or the unit is not text: Ventrix's reading refuses those before
    its checks, and reading the inventory reports them."""
    if any(values[name] is None for name in CHECKED) or not isinstance(values[bim.UNITS], str) \
            or "\0" in values[bim.UNITS]:
        return None
    stories = values[bim.STORIES]
    read = {bim.STORIES: stories if isinstance(stories, int) and not isinstance(stories, bool)
            else 0, bim.UNITS: values[bim.UNITS]}
    return tuple(read[name] if name in read else
                 0.0 if real(values[name]) is None else real(values[name]) for name in CHECKED)


def python_check(stories: int, height: float, width: float, units: str, wind_speed: float,
                 drag_coefficient: float) -> Optional[str]:
    """Ventrix's refusal of these values, in its order, for where the bindings
    are not built. It is held to the bindings' check by a test
    (test_inventory_reading: both refuse a table of inputs alike)."""
    checks = (
        (not length_unit(units)[1], "Unknown %s unit"),
        (stories <= 0, "Invalid numFloors must be greater"),
        (stories > MAX_STORIES, "Invalid numFloors must not"),
        (height <= 0 or width <= 0, "Invalid height or width"),
        (wind_speed <= 0, "Invalid windSpeed"),
        (drag_coefficient <= 0, "Invalid drag coefficient"),
    )
    return next((ventrix_text(start).replace("%s", "length")
                 for failing, start in checks if failing), None)


def ventrix_check(stories: int, height: float, width: float, units: str, wind_speed: float,
                  drag_coefficient: float) -> Optional[str]:
    """The last line Ventrix writes when its checks refuse these values."""
    _, messages, ended = _ventrix.check(stories, height, width, units, wind_speed,
                                        drag_coefficient)
    return messages[-1][1].rstrip("\n") if ended else None


def refusal(building: Building, values: Dict[str, object]) -> Optional[str]:
    """Ventrix's message for a value out of its ranges, as run would report it."""
    checked = checked_values(values)
    if checked is None:
        return None
    text = (python_check if _ventrix is None else ventrix_check)(*checked)
    if text is None:
        return None
    names = find_message(text).members
    return f"{building.id}: Ventrix refuses it: {text}{shown(building, names)}"


def implausible(building: Building, values: Dict[str, object]) -> List[str]:
    # batch.response loads numpy, which wind_batch --help does without.
    from windload.batch.response import given_values
    unit = values[bim.UNITS]
    width = real(values[bim.WIDTH])
    width_m = None
    if width is not None and isinstance(unit, str):
        width_m = width * inches_per(length_unit(unit)[0]) * METRES_PER_INCH
    story = building.story_height_in
    model = {column: real(value) for column, (_, _, value) in
             given_values(building, json.loads(building.bim)).items()}
    mass = model.get("floor_mass")
    found = [STORY_HEIGHT.warning(building, None if story is None else story * METRES_PER_INCH),
             WIDTH.warning(building, width_m),
             WIND_SPEED.warning(building, real(values[bim.WIND_SPEED])),
             DRAG.warning(building, real(values[bim.DRAG_COEFFICIENT])),
             PERIOD.warning(building, model.get("period")),
             DAMPING.warning(building, model.get("damping")),
             MASS_PER_AREA.warning(building, None if mass is None or not width_m
                                   else mass / width_m ** 2)]
    return [text for text in found if text]


def model_refusal(building: Building) -> Optional[str]:
    """What --response refuses of the building's model, as run reports it.
    Faults of the geometry are Ventrix's (refusal)."""
    from windload.batch.response import ModelError, building_model
    try:
        building_model(building, json.loads(building.bim))
    except ModelError as err:
        return str(err)
    except (InputError, OverflowError):
        return None
    return None


def check_buildings(buildings: List[Building], refuse: Callable[[Building], Optional[str]]
                    = lambda building: None) -> Tuple[List[str], List[str]]:
    """(refusals, warnings): one line per building refused (by the programs'
    checks, or by `refuse`: a study's), one per implausible value of a
    building that runs."""
    refusals, warnings = [], []
    for building in buildings:
        if building.error is not None:
            refusals.append(building.error)
            continue
        values = members(building)
        refused = refusal(building, values) or refuse(building)
        if refused:
            refusals.append(refused)
        else:
            warnings += implausible(building, values)
    return refusals, warnings


def warnings_of(buildings: List[Building]) -> List[str]:
    return check_buildings(buildings)[1]


def report(inventory: Inventory,
           refuse: Callable[[Building], Optional[str]] = lambda building: None) -> int:
    """Prints what check finds; 0 when every building runs, 1 when some are
    refused. The inventory's columns are checked as run checks them."""
    check_extra_columns(inventory)
    refusals, warnings = check_buildings(inventory.buildings, refuse)
    for line in refusals:
        print(f"refused: {line}")
    for line in warnings:
        print(f"warning: {line}")
    print(f"wind_batch check: {len(inventory.buildings)} buildings in "
          f"{pathlib.Path(inventory.path).name}: {len(inventory.buildings) - len(refusals)} "
          f"would run, {len(refusals)} refused, {len(warnings)} implausible values")
    return 1 if refusals else 0

