"""The town as one result: its loads summed per realisation, and the peaks by
exposure and height class.

DIR/town.csv: per realisation r, over every stochastic event of the buildings
that succeeded with all R realisations and whose wind the model takes, the
sum of the model's mean-drag base shears and the sum of the peak total base
shears (each the building's own largest total in realisation r). The
buildings' winds are independent, so their peaks fall at different times:
the sum of peaks bounds the town's simultaneous base shear from above, and
its spread over realisations is the regional load's.

DIR/classes.csv: per exposure and height class, the distribution of the
peak total base shear over every building event and realisation (5/50/95 %),
split into the spread between buildings (the sigma of the building events'
mean peaks) and over realisations (the root mean square of each building
event's own sigma over its realisations).
"""
import csv
import io
import math
import pathlib
from dataclasses import dataclass
from typing import Dict, List, Optional, Sequence, Tuple

from windload.batch.outputs import names
from windload.batch.state.files import replace_text
from windload.batch.study.table import percentile

# Height classes by stories: (label, lowest, highest).
CLASSES = (("1-3 stories", 1, 3), ("4-9 stories", 4, 9), ("10-24 stories", 10, 24),
           ("25+ stories", 25, math.inf))
TOTAL = "peak_total_base_shear_kips"


@dataclass
class TownRealisation:
    realisation: int
    buildings: int
    events: int
    mean_base_shear_kips: float
    peak_total_base_shear_kips: float


@dataclass
class ClassSpread:
    exposure: str
    height_class: str
    buildings: int
    events: int
    values: int                   # building events x realisations
    p5: float
    p50: float
    p95: float
    between_buildings: Optional[float]    # sigma of the building events' means
    over_realisations: Optional[float]    # rms of their own sigmas


def event_rows(records: Sequence) -> Dict[Tuple[str, int], list]:
    """(id, event) -> its rows in order of r, for the buildings that succeeded."""
    events: Dict[Tuple[str, int], list] = {}
    for record in records:
        if record.ok:
            for row in sorted(record.rows, key=lambda r: (r.event, r.realisation)):
                events.setdefault((record.id, row.event), []).append(row)
    return events


def complete_events(events: Dict[Tuple[str, int], list],
                    realisations: int) -> Dict[Tuple[str, int], list]:
    """Of event_rows' building events, those that hold every realisation
    with a total."""
    return {key: rows for key, rows in events.items()
            if len(rows) == realisations and all(getattr(r, TOTAL) is not None for r in rows)}


def town_realisations(events: Dict[Tuple[str, int], list],
                      realisations: int) -> List[TownRealisation]:
    """events: complete_events'."""
    buildings = len({i for i, _ in events})
    town = []
    for r in range(realisations if events else 0):
        rows = [rows[r] for rows in events.values()]
        town.append(TownRealisation(r, buildings, len(rows),
                                    math.fsum(row.mean_base_shear_kips for row in rows),
                                    math.fsum(getattr(row, TOTAL) for row in rows)))
    return town


def height_class(stories: int) -> str:
    return next(label for label, low, high in CLASSES if low <= stories <= high)


def sigma(values: Sequence[float]) -> Optional[float]:
    if len(values) < 2:
        return None
    mean = math.fsum(values) / len(values)
    return math.sqrt(math.fsum((v - mean) ** 2 for v in values) / (len(values) - 1))


def class_spreads(events: Dict[Tuple[str, int], list],
                  stories: Dict[str, int]) -> List[ClassSpread]:
    """events: complete_events'; stories: by building id."""
    groups: Dict[Tuple[str, str], List[list]] = {}
    for (building, _), rows in events.items():
        key = (rows[0].exposure, height_class(stories[building]))
        groups.setdefault(key, []).append((building, [getattr(r, TOTAL) for r in rows]))
    order = [label for label, _, _ in CLASSES]
    table = []
    for (exposure, label), members in sorted(groups.items(),
                                             key=lambda g: (g[0][0], order.index(g[0][1]))):
        pooled = sorted(v for _, values in members for v in values)
        means = [math.fsum(values) / len(values) for _, values in members]
        own = [sigma(values) for _, values in members]
        within = None if any(s is None for s in own) else \
            math.sqrt(math.fsum(s * s for s in own) / len(own))
        table.append(ClassSpread(exposure, label, len({b for b, _ in members}), len(members),
                                 len(pooled), *(percentile(pooled, q) for q in (5, 50, 95)),
                                 sigma(means), within))
    return table


def rows_text(rows: Sequence) -> str:
    text = io.StringIO()
    if rows:
        writer = csv.DictWriter(text, fieldnames=list(vars(rows[0])), lineterminator="\n")
        writer.writeheader()
        writer.writerows({k: "" if v is None else repr(v) if isinstance(v, float) else str(v)
                          for k, v in vars(row).items()} for row in rows)
    return text.getvalue()


def write_town(out: pathlib.Path, town: Sequence[TownRealisation],
               classes: Sequence[ClassSpread]) -> None:
    replace_text(out / names.TOWN, rows_text(town))
    replace_text(out / names.CLASSES, rows_text(classes))


def town_lines(town: Sequence[TownRealisation], classes: Sequence[ClassSpread]) -> List[str]:
    """The summary's part on the town."""
    if not town:
        return []
    sums = sorted(t.peak_total_base_shear_kips for t in town)
    lines = ["## The town", "",
             f"Over every stochastic event of the {town[0].buildings} buildings that hold all "
             f"{len(town)} realisations with the model's totals ({town[0].events} building "
             f"events; {names.TOWN}): the sum of their mean-drag base shears is "
             f"{town[0].mean_base_shear_kips:.6g} kips, the sum of their peak total base "
             f"shears per realisation (the buildings' peaks fall at different times: an upper "
             f"bound of the town's simultaneous base shear) has median {percentile(sums, 50):.6g}"
             f" kips, 5 % {percentile(sums, 5):.6g} and 95 % {percentile(sums, 95):.6g}.", "",
             f"Peak total base shear by exposure and height class, over building events and "
             f"realisations ({names.CLASSES}; kips):", "",
             "| exposure | height class | buildings | 5 % | 50 % | 95 % | sigma between "
             "buildings | sigma over realisations |", "|---|---|---|---|---|---|---|---|"]
    for c in classes:
        cells = [c.exposure, c.height_class, str(c.buildings)] + [
            "" if v is None else f"{v:.4g}" for v in (c.p5, c.p50, c.p95, c.between_buildings,
                                                      c.over_realisations)]
        lines.append("| " + " | ".join(cells) + " |")
    return lines
