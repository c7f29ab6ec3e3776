"""`--only`, `--only-file` and `--retry-failed`: the buildings a run works on.

The rest of the inventory is left as it is: not run, not trimmed, its
journalled results still in results.csv.
"""
import pathlib
import sys
from dataclasses import dataclass
from typing import Dict, FrozenSet, List, Optional

from windload.batch.inventory.read import Building, InventoryError
from windload.batch.state.files import NotReadable, read_regular
from windload.batch.state.record import BuildingResult


@dataclass(frozen=True)
class Selection:
    only: Optional[FrozenSet[str]] = None   # these ids alone; None: every building
    retry_failed: bool = False              # only buildings whose last result failed,
                                            # or that have none yet (unfinished)

    def chosen(self, buildings: List[Building],
               known: Dict[str, BuildingResult]) -> List[Building]:
        return [b for b in buildings if (self.only is None or b.id in self.only)
                and (not self.retry_failed or b.id not in known or not known[b.id].ok)]

    def say_retried(self, chosen: List[Building], known: Dict[str, BuildingResult]) -> None:
        """With --retry-failed, how many of the chosen failed and how many
        have no result yet (a killed run, a shard that did not finish)."""
        if self.retry_failed:
            unfinished = sum(b.id not in known for b in chosen)
            print(f"wind_batch: --retry-failed: {len(chosen) - unfinished} failed and "
                  f"{unfinished} unfinished (no result yet) building(s) to do",
                  file=sys.stderr)


def ids_of_file(path: pathlib.Path) -> List[str]:
    """One id a line; blank lines and lines starting with # are left out."""
    try:
        text = read_regular(path).decode("utf-8-sig")
    except OSError as err:
        raise InventoryError(f"cannot read --only-file '{path}': {err.strerror}")
    except NotReadable as err:   # a FIFO would block the run until written to
        raise InventoryError(f"cannot read --only-file '{path}': it {err}")
    except UnicodeDecodeError as err:
        raise InventoryError(f"cannot read --only-file '{path}': {err}")
    lines = (line.strip() for line in text.splitlines())
    return [line for line in lines if line and not line.startswith("#")]


def selection(only: List[str], only_files: List[str], retry_failed: bool,
              buildings: List[Building]) -> Selection:
    """The selection the command line gives; InventoryError naming every id
    the inventory does not hold."""
    split = {text: [id.strip() for id in text.split(",") if id.strip()] for text in only}
    ids = [id for text in only for id in split[text]]
    ids += [id for path in only_files for id in ids_of_file(pathlib.Path(path))]
    if not (only or only_files):
        return Selection(retry_failed=retry_failed)
    known = {b.id for b in buildings}
    unknown = sorted({id for id in ids if id not in known})
    if unknown:
        # --only splits at commas: an id that holds one reaches it in pieces.
        cut = [text for text, pieces in split.items()
               if len(pieces) > 1 and any(id not in known for id in pieces)]
        hint = (f"; --only splits '{cut[0]}' at its commas: an id that holds a comma "
                f"goes in a file for --only-file, one id a line") if cut else ""
        raise InventoryError(f"--only names id(s) the inventory does not hold: "
                             f"{', '.join(unknown)}{hint}")
    if not ids:
        raise InventoryError("--only and --only-file name no building")
    return Selection(frozenset(ids), retry_failed)
