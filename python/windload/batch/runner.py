"""`wind_batch run`: the buildings of one slice of the inventory, on N workers.

The main process hands buildings to the workers, journals every result as it
arrives and shows the progress; the workers run the programs. SIGINT or
SIGTERM stops the workers (each ends its program and removes its unfinished
building), and nothing more is written: the journal holds every building
that finished, and the next run does the rest.
"""
import contextlib
import datetime
import json
import pathlib
import shutil
import signal
import sys
import time
from dataclasses import dataclass
from typing import Dict, List, Optional

from windload import __version__
from .building import process_building, status_text, stop_worker
from .files import replace_text, sha256_bytes, sha256_file
from .inventory import Building, Inventory
from .journal import Journal, is_complete, latest_records
from .options import Options
from .pool import run_pool
from .progress import Progress
from .record import BuildingResult, result_of
from .results import exit_status, ordered_records, write_results
from .study import StudyPlan, StudySettings, overlap_note, plan_study
from .study_table import study_record, write_study
from .summary import preload_plotting, write_summary


class Interrupted(Exception):
    def __init__(self, signum: int):
        super().__init__(signal.Signals(signum).name)
        self.signum = signum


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


def now() -> str:
    return datetime.datetime.now(datetime.timezone.utc).isoformat(timespec="seconds")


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
        parts += [repr(winds).encode(), (programs.get("windload") or {}).get("sha256").encode()]
    return sha256_bytes(b"\0".join(parts))


def init_worker() -> None:
    signal.signal(signal.SIGINT, stop_worker)
    signal.signal(signal.SIGTERM, stop_worker)


def worker_died(task: tuple, exitcode: int) -> BuildingResult:
    building, options, key = task[:3]
    remove_unfinished(options.out, [building])
    result = result_of(building, key).fail(
        "worker process died", f"{building.id}: the worker process died "
        f"({status_text(exitcode)})")
    result.finished = time.time()
    return result


def raise_interrupted(signum, frame) -> None:
    raise Interrupted(signum)


def catch_signals() -> None:
    """From here on SIGINT and SIGTERM raise Interrupted, so every file being
    written is finished or removed on the way out."""
    for s in (signal.SIGINT, signal.SIGTERM):
        signal.signal(s, raise_interrupted)


def remove_unfinished(out: pathlib.Path, buildings: List[Building]) -> None:
    """Folders left by a run that was killed outright (SIGKILL, a lost node)."""
    for building in buildings:
        shutil.rmtree(out / "buildings" / f"{building.id}.partial", ignore_errors=True)


def provenance(inventory: Inventory, options: Options, programs: Dict, jobs: int,
               shard: Optional[Shard], force: bool) -> Dict:
    return {
        "wind_batch": __version__,
        "programs": programs,
        "inventory": {"path": str(inventory.path), "kind": inventory.kind,
                      "sha256": inventory.sha256, "buildings": len(inventory.buildings)},
        "options": {"getRV": options.get_rv, "keep": options.keep,
                    "report": bool(options.report), "jobs": jobs, "force": force,
                    "shard": f"{shard.index}/{shard.count}" if shard else None,
                    "study": options.study.to_doc() if options.study else None},
        "started": now(), "ended": None,
    }


def process_all(todo: List[Building], options: Options, keys: Dict[str, str], jobs: int,
                journal: Journal, progress: Progress, plan: Optional[StudyPlan]) -> None:
    """Every building of `todo`, each result journalled as it arrives. A signal
    raises Interrupted (see catch_signals); the pool then stops its workers."""
    for building in todo:
        if building.error is not None:
            record = process_building(building, options, keys[building.id])
            journal.append(record)
            progress.done(record)
    tasks = [(b, options, keys[b.id], plan.winds[b.id] if plan else None)
             for b in todo if b.error is None]
    if tasks:
        results = run_pool(tasks, min(jobs, len(tasks)), process_building, init_worker,
                           worker_died, lambda task: remove_unfinished(options.out, task[:1]))
        with contextlib.closing(results):
            for count, record in enumerate(results):
                journal.append(record)
                progress.done(record)
                if count == 0:    # every worker has been forked by now
                    preload_plotting()


def run_batch(*, inventory: Inventory, options: Options, programs: Dict, jobs: int,
              shard: Optional[Shard], force: bool) -> int:
    out = options.out
    out.mkdir(parents=True, exist_ok=True)
    mine = shard.slice(inventory.buildings) if shard else inventory.buildings
    tag = shard.tag if shard else "local"
    remove_unfinished(out, mine)
    plan = study_plan(inventory, options)
    keys = {b.id: building_key(b, options, programs, plan.winds.get(b.id) if plan else None)
            for b in mine}
    known = latest_records(out)
    todo = [b for b in mine if force or b.id not in known
            or not is_complete(known[b.id], keys[b.id], options.keep, out)]
    record = provenance(inventory, options, programs, jobs, shard, force)
    run_file = out / "journal" / f"{tag}.json"
    journal = Journal(out, tag)
    replace_text(run_file, json_text(record))
    started = time.monotonic()
    progress = Progress(len(mine), len(mine) - len(todo))
    try:
        process_all(todo, options, keys, jobs, journal, progress, plan)
    finally:
        progress.close()
        journal.close()
    record.update(ended=now(), ran=len(todo), seconds=round(time.monotonic() - started, 3))
    replace_text(run_file, json_text(record))
    records = ordered_records(mine, latest_records(out), "not run")
    if shard is None:
        write_outputs(out, inventory.buildings, [record], plan)
    return exit_status(records)


def json_text(doc) -> str:
    return json.dumps(doc, indent=2) + "\n"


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
    return plan


def write_outputs(out: pathlib.Path, buildings: List[Building], runs: List[Dict],
                  plan: Optional[StudyPlan] = None) -> int:
    """results.csv, summary.md with its figures, and batch.json, from the journals
    (with a study's plan also study.csv and the study's part of the summary)."""
    records = ordered_records(buildings, latest_records(out),
                              "its shard did not finish; run the shard again or "
                              "`wind_batch run` on the whole inventory")
    write_results(out / "results.csv", records, study=plan is not None)
    study = write_study(out, plan, records) if plan else None
    started = min(r["started"] for r in runs)
    ended = max(r["ended"] or r["started"] for r in runs)
    wall = sum(r.get("seconds", 0) for r in runs) if len(runs) == 1 else elapsed(started, ended)
    write_summary(out, records, wall, study)
    latest = max(runs, key=lambda r: r["started"])
    batch = {"wind_batch": __version__, "programs": latest["programs"],
             "inventory": latest["inventory"],
             "options": {k: v for k, v in latest["options"].items() if k != "shard"},
             "started": started, "ended": ended, "runs": runs,
             "buildings": len(records), "failed": sum(not r.ok for r in records)}
    if plan:
        batch["study"] = study_record(plan)
    replace_text(out / "batch.json", json_text(batch))
    return exit_status(records)


def elapsed(started: str, ended: str) -> float:
    parse = datetime.datetime.fromisoformat
    return (parse(ended) - parse(started)).total_seconds()


def collect(out: pathlib.Path) -> int:
    """Merges the journals of every run in DIR into its results, summary and batch.json."""
    from .inventory import InventoryError, read_inventory
    runs = []
    for path in sorted((out / "journal").glob("*.json")):
        try:
            runs.append(json.loads(path.read_text()))
        except (OSError, ValueError):
            continue
    if not runs:
        raise InventoryError(f"'{out}' holds no run of wind_batch (no journal/*.json)")
    digests = {r["inventory"]["sha256"] for r in runs}
    if len(digests) > 1:
        raise InventoryError(f"the runs in '{out}' used different inventories")
    inventory = read_inventory(pathlib.Path(runs[0]["inventory"]["path"]))
    if inventory.sha256 not in digests:
        raise InventoryError(f"inventory '{inventory.path}' changed since the batch ran")
    latest = max(runs, key=lambda r: r["started"])["options"].get("study")
    settings = StudySettings.from_doc(latest) if latest else None
    plan = plan_study(inventory, settings) if settings else None
    return write_outputs(out, inventory.buildings, runs, plan)
