"""What a run is to do: its slice of the inventory, each building's key
(what its result depends on), the study's winds, and which buildings are
done already and which are to be done."""
import pathlib
import shutil
import sys
from dataclasses import dataclass
from typing import Dict, List, Optional

from windload.batch.inventory.read import Building, Inventory
from windload.batch.options import Options
from windload.batch.state.files import sha256_bytes, sha256_file
from windload.batch.state.record import BuildingResult
from windload.batch.study.plan import StudyPlan, overlap_note, plan_study


@dataclass
class Shard:
    index: int
    count: int

    @property
    def tag(self) -> str:
        return f"shard-{self.index}-of-{self.count}"

    def slice(self, buildings: List[Building]) -> List[Building]:
        n = len(buildings)
        return buildings[self.index * n // self.count:(self.index + 1) * n // self.count]


def building_key(building: Building, options: Options, programs: Dict,
                 winds: Optional[tuple] = None) -> str:
    """What a building's result depends on: its files, the programs, the options
    (and in a study its seeds and exposures, and the bindings)."""
    parts = [building.bim or b"", (building.sam or "").encode("utf-8")]
    if building.sam:
        parts.append(sha256_file(pathlib.Path(building.sam)).encode())
    for name in ("Ventrix", "Quillon"):
        parts.append(((programs.get(name) or {}).get("sha256") or "").encode())
    parts.append(f"getRV={options.get_rv} report={bool(options.report)}".encode())
    if winds is not None:
        parts += [repr(winds).encode(), (programs.get("windload") or {}).get("sha256").encode(),
                  f"keep={options.keep}".encode()]
    return sha256_bytes(b"\0".join(parts))


def study_plan(inventory: Inventory, options: Options) -> Optional[StudyPlan]:
    """A study's seeds and exposures; its buildings with unusable ones fail."""
    if options.study is None:
        return None
    plan = plan_study(inventory, options.study)
    print(f"wind_batch: study seed {options.study.study_seed}, seeds {options.study.seeds}, "
          f"{options.study.realisations} realisation(s) per building and event; "
          f"{plan.cycle_share:.3%} of the generator's cycle", file=sys.stderr, flush=True)
    note = overlap_note(plan.cycle_share, options.study.realisations)
    if note:
        print(f"wind_batch: warning: {note}", file=sys.stderr)
    for seed, ids in sorted(plan.shared_base_seeds().items()):
        print(f"wind_batch: warning: buildings {', '.join(ids)} share the base seed {seed}",
              file=sys.stderr)
    for a, b in plan.overlaps:
        print(f"wind_batch: warning: buildings {a} and {b} draw overlapping stretches of the "
              f"random stream", file=sys.stderr)
    return plan


def trim(out: pathlib.Path, record: BuildingResult, keep: str) -> None:
    """Frees what a lower --keep no longer keeps of a building done before."""
    folder = out / "buildings" / record.id
    if keep == "none":
        shutil.rmtree(folder, ignore_errors=True)
    elif keep == "edp":
        (folder / "EVENT.json").unlink(missing_ok=True)
