"""DIR/results.csv: one row per building and wind event, in inventory order."""
import csv
import io
import pathlib
from typing import Dict, List

from windload.batch.state.files import replace_text
from windload.batch.inventory.read import Building, Inventory, InventoryError
from windload.batch.state.record import COLUMNS, STUDY_COLUMNS, BuildingResult, cell, result_of
from windload.batch.study.table import COLUMNS as TABLE_COLUMNS


def not_run(building: Building, reason: str) -> BuildingResult:
    return result_of(building, "").fail("no result", f"{building.id}: no result ({reason})")


def ordered_records(buildings: List[Building], records: Dict[str, BuildingResult],
                    reason: str) -> List[BuildingResult]:
    return [records.get(b.id) or not_run(b, reason) for b in buildings]


def check_extra_columns(inventory: Inventory) -> None:
    """The inventory's own columns go to results.csv beside the batch's, so
    they must not take a name of the batch's."""
    taken = sorted(set(inventory.extra_columns) & (set(STUDY_COLUMNS) | set(TABLE_COLUMNS)))
    if taken:
        raise InventoryError(f"inventory '{inventory.path}' has column(s) {', '.join(taken)}, "
                             f"which results.csv or study.csv gives the batch's values: "
                             f"rename them")


def write_results(path: pathlib.Path, buildings: List[Building],
                  records: List[BuildingResult], study: bool = False) -> None:
    """One or more rows per building (records[i] is buildings[i]'s); a study's
    rows, one per realisation, say its realisation, seed and exposure; the
    inventory's extra columns follow the batch's, as the inventory has them."""
    extra = list(buildings[0].extra) if buildings else []
    columns = STUDY_COLUMNS if study else COLUMNS
    text = io.StringIO()
    writer = csv.writer(text, lineterminator="\n")
    writer.writerow(list(columns) + extra)
    for building, record in zip(buildings, records):
        given = [cell(building.extra.get(name)) for name in extra]
        writer.writerows(cells + given for cells in record.cells(columns))
    replace_text(path, text.getvalue())


def exit_status(records: List[BuildingResult]) -> int:
    return 0 if all(r.ok for r in records) else 1
