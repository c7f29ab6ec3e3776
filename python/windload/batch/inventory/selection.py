"""`--only`, `--only-file` and `--retry-failed`: the buildings a run works on.

The rest of the inventory is left as it is: not run, not trimmed, its
journalled results still in results.csv.
"""
import pathlib
from dataclasses import dataclass
from typing import Dict, FrozenSet, List, Optional

from windload.batch.inventory.read import Building, InventoryError
from windload.batch.state.record import BuildingResult


@dataclass(frozen=True)
class Selection:
    only: Optional[FrozenSet[str]] = None   # these ids alone; None: every building
    retry_failed: bool = False              # only buildings whose last result failed

    def chosen(self, buildings: List[Building],
               known: Dict[str, BuildingResult]) -> List[Building]:
        return [b for b in buildings if (self.only is None or b.id in self.only)
                and (not self.retry_failed or (b.id in known and not known[b.id].ok))]


def ids_of_file(path: pathlib.Path) -> List[str]:
    """One id a line; blank lines and lines starting with # are left out."""
    try:
        text = path.read_text(encoding="utf-8-sig")
    except (OSError, UnicodeDecodeError) as err:
        raise InventoryError(f"cannot read --only-file '{path}': {err}")
    lines = (line.strip() for line in text.splitlines())
    return [line for line in lines if line and not line.startswith("#")]


def selection(only: List[str], only_files: List[str], retry_failed: bool,
              buildings: List[Building]) -> Selection:
    """The selection the command line gives; InventoryError naming every id
    the inventory does not hold."""
    ids = [id.strip() for text in only for id in text.split(",") if id.strip()]
    ids += [id for path in only_files for id in ids_of_file(pathlib.Path(path))]
    if not (only or only_files):
        return Selection(retry_failed=retry_failed)
    known = {b.id for b in buildings}
    unknown = sorted({id for id in ids if id not in known})
    if unknown:
        raise InventoryError(f"--only names id(s) the inventory does not hold: "
                             f"{', '.join(unknown)}")
    if not ids:
        raise InventoryError("--only and --only-file name no building")
    return Selection(frozenset(ids), retry_failed)
