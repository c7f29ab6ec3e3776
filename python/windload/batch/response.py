"""--response: each building's demands from a linear model of it (windload.response).

The model is set by the inventory's columns `period` (s), `damping` (ratio of
critical) and `floor_mass` (kg per floor), or a BIM file's "GeneralInformation"
members "fundamentalPeriod", "dampingRatio" and "floorMass"; where absent, by
windload.response's documented defaults. A value the model refuses fails the
building, naming the column and the value.

Per event (and, in a study, per realisation) the demands are the peaks over
the record of the total response: the fluctuating forces plus the static
response to the model's mean drag (the fluctuating part alone where the
model cannot take the wind). results.csv gives the largest drift ratio over
the stories, the top floor's peak acceleration (m/s^2) and displacement (m);
floors.csv every floor's; a building with a SAM file gets EDP_response.json,
a copy of Quillon's EDP document with each entry's "scalar_data" filled.
"""
import copy
import json
import math
import pathlib
from dataclasses import dataclass, replace
from typing import Dict, List, Optional

import numpy as np

from windload import response as model_of_building
from windload.files.building import read_building
from windload.files.members import GENERAL, MODEL
from windload.files.units import METRES_PER_INCH, NEWTONS_PER_KIP

from windload.batch.inventory.read import Building, number
from windload.batch.state.record import EventLoads

# Beside Quillon's EDP.json: its entries' peaks filled in.
FILLED_EDP = "EDP_response.json"
INCHES_PER_METRE = 1.0 / METRES_PER_INCH


class ModelError(ValueError):
    """A model input the building cannot take: (cause, message)."""

    def __init__(self, cause: str, message: str):
        super().__init__(message)
        self.cause = cause


@dataclass(frozen=True)
class Demands:
    """Peaks over one record, per floor, lowest first (SI)."""
    acceleration_m_s2: List[float]
    displacement_m: List[float]
    drift_m: List[float]          # story k: floor k over floor k - 1 (the ground below floor 0)
    drift_ratio: List[float]

    @property
    def max_drift_ratio(self) -> float:
        return max(self.drift_ratio)


def given_values(building: Building, doc: Dict) -> Dict[str, object]:
    """The model's inputs the building gives, its CSV row's or its BIM file's:
    {column: (where, as given, the number or None)}."""
    found = {}
    info = doc.get(GENERAL) if isinstance(doc, dict) else None
    for column, member in MODEL:
        if column in building.cells:
            text = building.cells[column]
            try:
                found[column] = (f"column '{column}'", text, number(text))
            except ValueError:
                found[column] = (f"column '{column}'", text, None)
        elif isinstance(info, dict) and member in info:
            value = info[member]
            shown = json.dumps(value)
            usable = isinstance(value, (int, float)) and not isinstance(value, bool)
            found[column] = (f"{GENERAL}.{member}", shown, value if usable else None)
    return found


def building_model(building: Building, doc: Dict):
    """The building's windload.response.BuildingModel; ModelError."""
    geometry = read_building(doc, "BIM.json")
    given = given_values(building, doc)
    for where, shown, value in given.values():
        if value is None:
            raise ModelError("building model input is not a number",
                             f"{building.id}: {where} holds {shown}, not a number")
    values = {column: given[column][2] for column in given}
    try:
        return model_of_building.geometry_model(geometry, values)
    except ValueError as err:
        # The model's message names the value; the column is the one it is of.
        text = str(err)
        column = model_of_building.refused_input(text)
        where = f"{given[column][0]} holds {given[column][1]}: " if column in given else ""
        raise ModelError("building model refused", f"{building.id}: {where}{text}") from None


def demands(model, forces_kips: np.ndarray, mean_kips: Optional[List[Optional[float]]],
            dt: float) -> Demands:
    """The peaks of the total response to one record's forces (kips,
    steps x floors) and the model's mean drag per floor (kips)."""
    mean = None
    if mean_kips is not None and all(v is not None and math.isfinite(v) for v in mean_kips):
        mean = np.asarray(mean_kips, dtype=float) * NEWTONS_PER_KIP
    peaks = model_of_building.peaks(forces_kips * NEWTONS_PER_KIP, model, dt, mean)
    return Demands(*(list(map(float, peaks[name])) for name in
                     ("acceleration", "displacement", "drift", "drift_ratio")))


def filled_edp(edp: Dict, found: Demands, pressure_ranges: np.ndarray) -> Dict:
    """Quillon's EDP document with every entry's "scalar_data" the peak it
    names: floor accelerations in in/s^2 (0 for floor 0, the ground: the
    wind does not move it), displacements and drifts in inches (the EVENT
    file's length), pressures in kips per square inch (the
    EVENT file's: the larger magnitude of the upper floor's range)."""
    doc = copy.deepcopy(edp)
    floors = len(found.displacement_m)
    for event in doc.get("EngineeringDemandParameters", []):
        for entry in event.get("responses", []):
            kind = entry.get("type")
            floor = int(entry.get("floor", entry.get("floor2", 0)))
            if kind == "max_abs_acceleration" and floor == 0:
                entry["scalar_data"] = [0.0]
                continue
            if not 1 <= floor <= floors:
                continue
            k = floor - 1
            if kind == "max_abs_acceleration":
                value = found.acceleration_m_s2[k] * INCHES_PER_METRE
            elif kind == "max_rel_disp":
                value = found.displacement_m[k] * INCHES_PER_METRE
            elif kind == "max_drift":
                lower = int(entry.get("floor1", floor - 1)) - 1
                value = found.drift_m[k] * INCHES_PER_METRE if lower == k - 1 else None
            elif kind == "max_pressure":
                value = float(np.max(np.abs(pressure_ranges[k])))
            else:
                value = None
            if value is not None:
                entry["scalar_data"] = [value]
    return doc


def with_demands(row: EventLoads, found: Demands) -> EventLoads:
    """The results row with the demands of its record."""
    return replace(row, max_drift_ratio=found.max_drift_ratio,
                   peak_top_acceleration_m_s2=found.acceleration_m_s2[-1],
                   peak_top_displacement_m=found.displacement_m[-1],
                   floor_peak_acceleration_m_s2=found.acceleration_m_s2,
                   floor_peak_displacement_m=found.displacement_m,
                   floor_peak_drift_m=found.drift_m)


def write_filled_edp(path: pathlib.Path, edp: Dict, found: Demands,
                     pressure_ranges: np.ndarray) -> None:
    path.write_text(json.dumps(filled_edp(edp, found, pressure_ranges), indent=1) + "\n")
