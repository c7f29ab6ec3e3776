"""`wind_batch run`: the buildings of one slice of the inventory, on N workers.

The main process hands buildings to the workers, journals every result as it
arrives and shows the progress; the workers run the programs. SIGINT or
SIGTERM stops the workers (each ends its program and removes its unfinished
building), and nothing more is written: the journal holds every building
that finished, and the next run does the rest.
"""
import contextlib
import datetime
import pathlib
import shutil
import signal
import sys
import time
from dataclasses import dataclass
from typing import Callable, Dict, List, Optional

from windload import __version__
from windload.batch.inventory.check import warnings_of
from windload.batch.work.building import process_building, status_text, stop_worker, unfinished_folder
from windload.batch.state.files import replace_text, sha256_bytes, sha256_file
from windload.batch.outputs.floors import write_floors
from windload.batch.work.interrupt import Interrupted
from windload.batch.inventory.read import Building, Inventory
from windload.batch.state.journal import Journal, is_complete, read_journal
from windload.batch.options import Options
from windload.batch.work.pool import run_pool
from windload.batch.progress import Progress
from windload.batch.state.record import BuildingResult, result_of
from windload.batch.outputs.results import exit_status, ordered_records, write_results
from windload.batch.study.plan import StudyPlan, StudySettings, overlap_note, plan_study
from windload.batch.study.table import study_record, write_study
from windload.batch.inventory.selection import Selection
from windload.batch.state.runs import (end_run, every_run, json_text, read_runs, run_file, start_run,
                   wall_seconds)
from windload.batch.outputs.summary import preload_plotting, write_summary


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


def now(ago: float = 0.0) -> str:
    """The time `ago` seconds before now, in ISO 8601 (UTC, milliseconds)."""
    moment = datetime.datetime.now(datetime.timezone.utc) - datetime.timedelta(seconds=ago)
    return moment.isoformat(timespec="milliseconds")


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


def task_failed(task: tuple, error: str) -> BuildingResult:
    """The result of a building whose worker raised: the error as its cause."""
    building, options, key = task[:3]
    remove_unfinished(options.out, [building])
    result = result_of(building, key).fail(f"batch error: {error}",
                                           f"{building.id}: the batch failed on it: {error}")
    result.finished = time.time()
    return result


def remove_unfinished(out: pathlib.Path, buildings: List[Building]) -> None:
    """Folders left by a run that was killed outright (SIGKILL, a lost node)."""
    for building in buildings:
        shutil.rmtree(unfinished_folder(out, building.id), ignore_errors=True)


def provenance(inventory: Inventory, options: Options, programs: Dict, jobs: int,
               shard: Optional[Shard], force: bool, launched: float) -> Dict:
    return {
        "wind_batch": __version__,
        "programs": programs,
        "inventory": {"path": str(inventory.path), "kind": inventory.kind,
                      "sha256": inventory.sha256, "buildings": len(inventory.buildings)},
        "options": {"getRV": options.get_rv, "keep": options.keep,
                    "report": bool(options.report), "jobs": jobs, "force": force,
                    "shard": f"{shard.index}/{shard.count}" if shard else None,
                    "study": options.study.to_doc() if options.study else None,
                    "units": options.units, "series": options.series},
        "started": now(time.monotonic() - launched), "ended": None,
    }


def finish(run: Dict, launched: float, ran: int) -> None:
    run.update(ended=now(), ran=ran, seconds=round(time.monotonic() - launched, 3))


class Journalling:
    """Appends each result to the journal until a write fails (a full disk);
    from then on the results are kept here only, and the batch stops."""

    def __init__(self, journal: Journal, progress: Progress):
        self.journal, self.progress = journal, progress
        self.error: Optional[OSError] = None
        self.unjournalled: Dict[str, BuildingResult] = {}

    def add(self, record: BuildingResult, ran: bool = True) -> None:
        self.progress.done(record, ran=ran)
        if self.error is None:
            try:
                self.journal.append(record)
                return
            except OSError as err:
                self.error = err
        self.unjournalled[record.id] = record


def process_all(todo: List[Building], options: Options, keys: Dict[str, str], jobs: int,
                journalling: Journalling, plan: Optional[StudyPlan]) -> None:
    """Every building of `todo`, each result journalled as it arrives, until
    the journal cannot be written. A signal raises Interrupted (see
    catch_signals); the pool then stops its workers."""
    for building in todo:
        if building.error is not None:
            journalling.add(process_building(building, options, keys[building.id]), ran=False)
    tasks = [(b, options, keys[b.id], plan.winds[b.id] if plan else None)
             for b in todo if b.error is None]
    if tasks and journalling.error is None:
        results = run_pool(tasks, jobs, process_building, init_worker, worker_died,
                           task_failed, lambda task: remove_unfinished(options.out, task[:1]),
                           forked_all=preload_plotting)
        with contextlib.closing(results):
            for record in results:
                journalling.add(record)
                if journalling.error is not None:
                    break


class JournalError(Exception):
    """The journal cannot be opened for writing."""


def trim(out: pathlib.Path, record: BuildingResult, keep: str) -> None:
    """Frees what a lower --keep no longer keeps of a building done before."""
    folder = out / "buildings" / record.id
    if keep == "none":
        shutil.rmtree(folder, ignore_errors=True)
    elif keep == "edp":
        (folder / "EVENT.json").unlink(missing_ok=True)


def say_skipped(lines: List[str]) -> None:
    for line in lines:
        print(f"wind_batch: skipped {line}", file=sys.stderr)


def run_batch(*, inventory: Inventory, options: Options, programs: Dict, jobs: int,
              shard: Optional[Shard], force: bool, launched: float,
              selection: Selection = Selection()) -> int:
    """`launched`: time.monotonic() when the command started, so that the
    run's time covers its start-up; `selection`: the buildings to work on."""
    out = options.out
    out.mkdir(parents=True, exist_ok=True)
    mine = shard.slice(inventory.buildings) if shard else inventory.buildings
    tag = shard.tag if shard else "local"
    remove_unfinished(out, mine)
    plan = study_plan(inventory, options)
    keys = {b.id: building_key(b, options, programs, plan.winds.get(b.id) if plan else None)
            for b in mine}
    journal_now = read_journal(out)
    say_skipped(journal_now.skipped)
    known = journal_now.latest
    chosen = selection.chosen(mine, known)
    todo = [b for b in chosen if force or b.id not in known
            or not is_complete(known[b.id], keys[b.id], options.keep, out,
                               series=options.series is not None)]
    for building in chosen:
        if building not in todo:
            trim(out, known[building.id], options.keep)
    run = provenance(inventory, options, programs, jobs, shard, force, launched)
    try:
        journal = Journal(out, tag)
    except OSError as err:
        raise JournalError(f"cannot write the journal in '{out / 'journal'}': {err.strerror}")
    start_run(out, tag, run)
    progress = Progress(len(chosen), len(chosen) - len(todo))
    journalling = Journalling(journal, progress)
    try:
        process_all(todo, options, keys, jobs, journalling, plan)
    except Interrupted as stop:
        finish(run, launched, progress.count - progress.earlier)
        run["stopped_by"] = str(stop)
        end_run(out, tag, run)
        raise
    finally:
        progress.close()
        journal.close()
    if journalling.error is not None:
        reason = journalling.error.strerror or journalling.error
        print(f"wind_batch: error: cannot write the journal: {reason}; the batch stopped, "
              f"and the next run does what has no journalled result", file=sys.stderr)
    if shard is not None:
        finish(run, launched, len(todo))
        end_run(out, tag, run)
        latest = dict(read_journal(out).latest, **journalling.unjournalled)
        return exit_status(ordered_records(mine, latest, "not run"))
    runs = read_runs(out)[0]
    runs[tag] = run
    status = write_outputs(out, inventory.buildings, runs, plan,
                           lambda: finish(run, launched, len(todo)),
                           unjournalled=journalling.unjournalled, units=options.units)
    end_run(out, tag, run)
    return 1 if journalling.error is not None else status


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


def write_outputs(out: pathlib.Path, buildings: List[Building], runs: Dict[str, Dict],
                  plan: Optional[StudyPlan] = None,
                  before_summary: Callable[[], None] = lambda: None,
                  keys: Optional[Dict[str, str]] = None, since: Optional[str] = None,
                  unjournalled: Optional[Dict[str, BuildingResult]] = None,
                  units: str = "building") -> int:
    """results.csv, summary.md with its figures, and batch.json, from the
    journals and the latest run of each tag (with a study's plan also
    study.csv and the study's part of the summary); before_summary() is
    called once the figures are drawn, so that a run's time can cover them.
    With `keys`, a result whose key differs is of another version of its
    building and counts as missing; the counts of what was kept from runs
    before `since`, done since and missing are said. `unjournalled`: results
    the journal could not take."""
    latest = dict(read_journal(out).latest, **(unjournalled or {}))
    if keys is not None:
        latest = {i: r for i, r in latest.items() if keys.get(i) == r.key}
        say_kept(buildings, latest, since)
    records = ordered_records(buildings, latest,
                              "its shard did not finish; run the shard again or "
                              "`wind_batch run` on the whole inventory")
    write_results(out / "results.csv", buildings, records, study=plan is not None)
    write_floors(out / "floors.csv", buildings, records, units)
    study = write_study(out, plan, records) if plan else None

    def wall() -> float:
        before_summary()
        return wall_seconds(every_run(list(runs.values())))
    get_rv = every_run(list(runs.values()))[-1]["options"]["getRV"]
    write_summary(out, records, wall, buildings, get_rv, study, warnings=warnings_of(buildings))
    history = every_run(list(runs.values()))
    latest = history[-1]
    batch = {"wind_batch": __version__, "programs": latest["programs"],
             "inventory": latest["inventory"],
             "options": {k: v for k, v in latest["options"].items() if k != "shard"},
             "started": history[0]["started"],
             "ended": max(r["ended"] or r["started"] for r in history), "runs": history,
             "buildings": len(records), "failed": sum(not r.ok for r in records)}
    if plan:
        batch["study"] = study_record(plan)
    replace_text(out / "batch.json", json_text(batch))
    return exit_status(records)


def say_kept(buildings: List[Building], latest: Dict[str, BuildingResult],
             since: Optional[str]) -> None:
    start = datetime.datetime.fromisoformat(since).timestamp() if since else float("-inf")
    found = [latest[b.id] for b in buildings if b.id in latest]
    kept = sum((r.finished or 0) < start for r in found)
    print(f"wind_batch: collected {len(buildings)} buildings: {kept} results kept from "
          f"earlier runs, {len(found) - kept} from the runs since, "
          f"{len(buildings) - len(found)} without a result of this inventory",
          file=sys.stderr)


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
    options = Options(out=out, ventrix="", quillon=None,
                      report=["wind_report"] if given["report"] else None,
                      get_rv=given["getRV"], keep=given["keep"])
    return {b.id: building_key(b, options, run["programs"],
                               plan.winds.get(b.id) if plan else None) for b in buildings}


def collect(out: pathlib.Path) -> int:
    """Merges the journals of the runs in DIR into its results, summary and
    batch.json. The latest run says which inventory counts; runs of another
    inventory or shard count are retired, and of their buildings' results
    those that still match (same key) are kept."""
    from windload.batch.inventory.read import InventoryError, read_inventory
    runs, skipped = read_runs(out)
    say_skipped(skipped + read_journal(out).skipped)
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
        print(f"wind_batch: retired the records of {len(stale)} run(s) of another inventory "
              f"or shard count to {out / 'journal' / 'retired'}", file=sys.stderr)
    latest = runs[current]["options"]
    settings = StudySettings.from_doc(latest["study"]) if latest.get("study") else None
    plan = plan_study(inventory, settings) if settings else None
    keys = current_keys(inventory.buildings, runs[current], out, plan)
    return write_outputs(out, inventory.buildings, runs, plan, keys=keys,
                         since=min(r["started"] for r in runs.values()),
                         units=latest.get("units", "building"))
