"""DIR/floors.csv: the per-floor table, one row per building, event and
floor (lowest first), in the units --units asks for."""
import csv
import io
import pathlib
from typing import List

from windload.files.loads import floor_elevations
from windload.files.units import METRES_PER_INCH, NEWTONS_PER_KIP, unit_system

from windload.batch.state.files import replace_text
from windload.batch.inventory.read import Building
from windload.batch.state.record import BuildingResult, cell

COLUMNS = ("id", "event", "floor", "elevation", "mean_drag", "sigma", "peak", "length_unit",
           "force_unit")


def floor_rows(building: Building, record: BuildingResult, units: str) -> List[dict]:
    """Elevation above ground; the model's mean drag, the record's sigma and
    largest absolute value of each floor's force."""
    system = unit_system(units, building.length_unit or "in")
    # Both factors are exactly 1 where the unit is the file's (inches, kips).
    length = METRES_PER_INCH / system.metres
    force = NEWTONS_PER_KIP / system.newtons
    rows = []
    for loads in record.rows:
        if loads.floor_sigma_kips is None:
            continue
        elevations = floor_elevations(len(loads.floor_sigma_kips), record.story_height_in)
        for k, values in enumerate(zip(elevations, loads.floor_mean_drag_kips,
                                       loads.floor_sigma_kips, loads.floor_peak_kips)):
            elevation, drag, sigma, peak = values
            rows.append({"id": cell(record.id), "event": loads.event, "floor": k + 1,
                         "elevation": cell(float(elevation) * length),
                         "mean_drag": cell(None if drag is None else drag * force),
                         "sigma": cell(sigma * force), "peak": cell(peak * force),
                         "length_unit": system.length, "force_unit": system.force})
    return rows


def write_floors(path: pathlib.Path, buildings: List[Building],
                 records: List[BuildingResult], units: str) -> None:
    """records[i] is buildings[i]'s; a building without floors gives no rows."""
    text = io.StringIO()
    writer = csv.DictWriter(text, fieldnames=COLUMNS, lineterminator="\n")
    writer.writeheader()
    for building, record in zip(buildings, records):
        if record.ok:
            writer.writerows(floor_rows(building, record, units))
    replace_text(path, text.getvalue())
