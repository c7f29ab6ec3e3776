"""DIR/floors.csv: the per-floor table, one row per building, event and
floor (lowest first), in the units --units asks for. A study's row is the
floor's over its realisations: the model's mean drag, and the means of the
realisations' sigma and largest absolute value."""
import csv
import io
import math
import pathlib
from typing import Dict, List, Optional, Tuple

from windload.files.loads import floor_elevations
from windload.files.units import METRES_PER_INCH, NEWTONS_PER_KIP, unit_system

from windload.batch.state.files import replace_text
from windload.batch.inventory.read import Building
from windload.batch.state.record import BuildingResult, EventLoads, cell

COLUMNS = ("id", "event", "floor", "elevation", "mean_drag", "sigma", "peak", "length_unit",
           "force_unit", "realisations", "acceleration_m_s2", "displacement_m", "drift_m")
# --response's peaks per floor, SI whatever --units says.
DEMANDS = (("acceleration_m_s2", "floor_peak_acceleration_m_s2"),
           ("displacement_m", "floor_peak_displacement_m"), ("drift_m", "floor_peak_drift_m"))


def floor_rows(building: Building, record: BuildingResult, units: str) -> List[dict]:
    """Elevation above ground; the model's mean drag, the record's sigma and
    largest absolute value of each floor's force."""
    system = unit_system(units, building.length_unit or "in")
    # Both factors are exactly 1 where the unit is the file's (inches, kips).
    length = METRES_PER_INCH / system.metres
    force = NEWTONS_PER_KIP / system.newtons
    rows = []
    for event, realisations in event_floors(record.rows):
        first = realisations[0]
        elevations = floor_elevations(len(first.floor_sigma_kips), record.story_height_in)
        count = len(realisations)
        sigmas = means(realisations, "floor_sigma_kips")
        peaks = means(realisations, "floor_peak_kips")
        demands = {name: means(realisations, field) for name, field in DEMANDS}
        for k, values in enumerate(zip(elevations, first.floor_mean_drag_kips, sigmas, peaks)):
            elevation, drag, sigma, peak = values
            rows.append({"id": cell(record.id), "event": event, "floor": k + 1,
                         "elevation": cell(float(elevation) * length),
                         "mean_drag": cell(None if drag is None else drag * force),
                         "sigma": cell(sigma * force), "peak": cell(peak * force),
                         "length_unit": system.length, "force_unit": system.force,
                         "realisations": count if first.realisation is not None else "",
                         **{name: cell(values[k]) if values else ""
                            for name, values in demands.items()}})
    return rows


def means(rows: List[EventLoads], field: str) -> Optional[List[float]]:
    """Per floor the mean over the rows of their list `field`; None where a
    row has none."""
    lists = [getattr(row, field) for row in rows]
    if any(values is None for values in lists):
        return None
    return [math.fsum(floor) / len(lists) for floor in zip(*lists)]


def event_floors(loads: List[EventLoads]) -> List[Tuple[int, List[EventLoads]]]:
    """(event, its rows with floors, realisation 0 first) per event."""
    events: Dict[int, List[EventLoads]] = {}
    for row in sorted(loads, key=lambda r: (r.event, r.realisation or 0)):
        if row.floor_sigma_kips is not None and row.floor_peak_kips is not None:
            events.setdefault(row.event, []).append(row)
    return [(event, rows) for event, rows in events.items()
            if rows[0].floor_mean_drag_kips is not None]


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
