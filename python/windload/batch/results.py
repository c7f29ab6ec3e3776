"""DIR/results.csv: one row per building and wind event, in inventory order."""
import csv
import io
import pathlib
from typing import Dict, List

from .files import replace_text
from .inventory import Building
from .record import COLUMNS, STUDY_COLUMNS, BuildingResult, result_of


def not_run(building: Building, reason: str) -> BuildingResult:
    return result_of(building, "").fail("no result", f"{building.id}: no result ({reason})")


def ordered_records(buildings: List[Building], records: Dict[str, BuildingResult],
                    reason: str) -> List[BuildingResult]:
    return [records.get(b.id) or not_run(b, reason) for b in buildings]


def write_results(path: pathlib.Path, records: List[BuildingResult], study: bool = False) -> None:
    """A study's rows, one per realisation, say its realisation, seed and exposure."""
    text = io.StringIO()
    writer = csv.DictWriter(text, fieldnames=STUDY_COLUMNS if study else COLUMNS,
                            lineterminator="\n")
    writer.writeheader()
    for record in records:
        writer.writerows(record.to_rows())
    replace_text(path, text.getvalue())


def exit_status(records: List[BuildingResult]) -> int:
    return 0 if all(r.ok for r in records) else 1
