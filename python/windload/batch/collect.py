"""`wind_batch collect`: the journals of the runs in a folder (a job array's
shards, or runs of an edited inventory) merged into its outputs."""
import pathlib
import sys
from typing import Dict, List, Optional

from windload.batch.inventory.read import Building, InventoryError, read_inventory
from windload.batch.options import Options
from windload.batch.outputs.write import write_outputs
from windload.batch.plan import building_key
from windload.batch.state.journal import read_journal, say_skipped
from windload.batch.state.runs import read_runs, run_file
from windload.batch.study.plan import StudyPlan, StudySettings, plan_study


def shard_count(tag: str) -> Optional[int]:
    """N of a shard-I-of-N tag; None for a local run."""
    parts = tag.split("-")
    return int(parts[3]) if len(parts) == 4 and parts[0] == "shard" else None


def stale_runs(runs: Dict[str, Dict], current: str) -> List[str]:
    """The tags whose latest run read another inventory than the current run,
    or, when the current run is a shard, split it into another count."""
    digest, count = runs[current]["inventory"]["sha256"], shard_count(current)
    return [tag for tag, run in runs.items()
            if run["inventory"]["sha256"] != digest
            or (count is not None and shard_count(tag) not in (None, count))]


def retire(out: pathlib.Path, tags: List[str]) -> None:
    """Moves the run records of `tags` to journal/retired/: their buildings'
    results stay in the journals, and count where their key still matches."""
    folder = out / "journal" / "retired"
    folder.mkdir(exist_ok=True)
    for tag in tags:
        run = read_runs(out)[0][tag]
        stamp = run["started"].replace(":", "")
        run_file(out, tag).replace(folder / f"{tag}.{stamp}.json")


def current_keys(buildings: List[Building], run: Dict, out: pathlib.Path,
                 plan: Optional[StudyPlan]) -> Dict[str, str]:
    """Every building's key as the run would compute it: its files, the
    programs and the options that run had."""
    given = run["options"]
    options = Options(out=out, ventrix=None, quillon=None,
                      report=["wind_report"] if given["report"] else None,
                      get_rv=given["getRV"], keep=given["keep"],
                      study=plan.settings if plan else None,
                      response=bool(given.get("response")))
    return {b.id: building_key(b, options, run["programs"],
                               plan.winds.get(b.id) if plan else None) for b in buildings}


def collect(out: pathlib.Path) -> int:
    """Merges the journals of the runs in DIR into its results, summary and
    batch.json. The latest run says which inventory counts; runs of another
    inventory or shard count are retired, and of their buildings' results
    those that still match (same key) are kept."""
    runs, skipped = read_runs(out)
    journal = read_journal(out)
    say_skipped(skipped + journal.skipped)
    if not runs:
        raise InventoryError(f"'{out}' holds no run of wind_batch (no journal/*.json)")
    current = max(runs, key=lambda tag: runs[tag]["started"])
    inventory = read_inventory(pathlib.Path(runs[current]["inventory"]["path"]))
    if inventory.sha256 != runs[current]["inventory"]["sha256"]:
        raise InventoryError(f"inventory '{inventory.path}' changed since the batch last ran: "
                             f"run or submit it again, then collect")
    stale = stale_runs(runs, current)
    if stale:
        retire(out, stale)
        runs = {tag: run for tag, run in runs.items() if tag not in stale}
        journal = read_journal(out)
        print(f"wind_batch: retired the records of {len(stale)} run(s) of another inventory "
              f"or shard count to {out / 'journal' / 'retired'}", file=sys.stderr)
    latest = runs[current]["options"]
    settings = StudySettings.from_doc(latest["study"]) if latest.get("study") else None
    plan = plan_study(inventory, settings) if settings else None
    keys = current_keys(inventory.buildings, runs[current], out, plan)
    return write_outputs(out, inventory.buildings, runs, journal.latest, plan, keys=keys,
                         since=min(r["started"] for r in runs.values()),
                         units=latest.get("units", "building"))
