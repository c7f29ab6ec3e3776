"""DIR/results.csv: one row per building and wind event, in inventory order."""
import csv
import io
import pathlib
from typing import Dict, List

from .files import replace_text
from .inventory import Building

COLUMNS = ("id", "event", "status", "exit_status", "message", "check", "seconds", "stories",
           "event_bytes", "event_sha256", "edp_sha256", "peak_base_shear_kips",
           "rms_base_shear_kips", "peak_overturning_moment_kip_in", "max_abs_floor_force_kips",
           "pressure_min", "pressure_max")
LOADS = COLUMNS[11:]


def not_run(building: Building, reason: str) -> Dict:
    return {"id": building.id, "status": "failed", "exit_status": "", "stories": building.stories,
            "cause": "no result", "message": f"{building.id}: no result ({reason})",
            "check": "", "rows": [], "seconds": ""}


def ordered_records(buildings: List[Building], records: Dict[str, Dict],
                    reason: str) -> List[Dict]:
    return [records.get(b.id) or not_run(b, reason) for b in buildings]


def cell(value) -> str:
    if value is None:
        return ""
    return repr(value) if isinstance(value, float) else str(value)


def rows(record: Dict) -> List[Dict[str, str]]:
    common = {name: cell(record.get(name)) for name in COLUMNS if name not in LOADS}
    if not record.get("rows"):
        return [dict(common, event="")]
    return [dict(common, event=str(row["event"]), **{n: cell(row[n]) for n in LOADS})
            for row in record["rows"]]


def write_results(path: pathlib.Path, records: List[Dict]) -> None:
    text = io.StringIO()
    writer = csv.DictWriter(text, fieldnames=COLUMNS, lineterminator="\n")
    writer.writeheader()
    for record in records:
        writer.writerows(rows(record))
    replace_text(path, text.getvalue())


def exit_status(records: List[Dict]) -> int:
    return 0 if all(r["status"] == "ok" for r in records) else 1


def failed_count(records: List[Dict]) -> int:
    return sum(r["status"] != "ok" for r in records)
