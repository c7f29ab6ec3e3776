"""`wind_batch run`: the buildings of one slice of the inventory, on N workers.

The main process hands buildings to the workers, journals every result as it
arrives and shows the progress; the workers run the programs. SIGINT or
SIGTERM stops the workers (each ends its program and removes its unfinished
building), and nothing more is written: the journal holds every building
that finished, and the next run does the rest.
"""
import contextlib
import datetime
import glob
import pathlib
import shutil
import sys
import time
from typing import Dict, List, Optional, Tuple

from windload import __version__
from windload.batch.inventory.read import Building, Inventory
from windload.batch.inventory.selection import Selection
from windload.batch.options import Options, Shard
from windload.batch.outputs.results import exit_status, ordered_records
from windload.batch.outputs.drawing import preload_plotting
from windload.batch.outputs.write import write_outputs
from windload.batch.outputs.series import series_path
from windload.batch.plan import Task, building_key, plan_work, study_plan
from windload.batch.progress import Progress
from windload.batch.state.journal import Journal, read_journal, say_skipped
from windload.batch.state.record import BuildingResult, result_of
from windload.batch.state.runs import end_run, every_run, read_runs, start_run
from windload.batch.work.building import process_building
from windload.batch.work.heap import keep_freed_memory
from windload.batch.work.interrupt import Interrupted
from windload.batch.work.pool import run_pool
from windload.batch.work.supervise import status_text, stopping, unfinished_folder


def now(ago: float = 0.0) -> str:
    """The time `ago` seconds before now, in ISO 8601 (UTC, milliseconds)."""
    moment = datetime.datetime.now(datetime.timezone.utc) - datetime.timedelta(seconds=ago)
    return moment.isoformat(timespec="milliseconds")


def init_worker() -> None:
    stopping(None)
    keep_freed_memory()


def worker_died(task: Tuple[Task], exitcode: int) -> BuildingResult:
    building, options, key = task[0].building, task[0].options, task[0].key
    remove_unfinished(options.out, [building])
    result = result_of(building, key).fail(
        "worker process died", f"{building.id}: the worker process died "
        f"({status_text(exitcode)})")
    result.finished = time.time()
    return result


def task_failed(task: Tuple[Task], error: str) -> BuildingResult:
    """The result of a building whose worker raised: the error as its cause."""
    building, options, key = task[0].building, task[0].options, task[0].key
    remove_unfinished(options.out, [building])
    result = result_of(building, key).fail(f"batch error: {error}",
                                           f"{building.id}: the batch failed on it: {error}")
    result.finished = time.time()
    return result


def remove_unfinished(out: pathlib.Path, buildings: List[Building]) -> None:
    """Folders and series files left half made by a run that was killed
    outright (SIGKILL, a lost node)."""
    for building in buildings:
        shutil.rmtree(unfinished_folder(out, building.id), ignore_errors=True)
        series = series_path(out, building.id)
        for temporary in series.parent.glob(f".{glob.escape(series.name)}.*.tmp"):
            temporary.unlink(missing_ok=True)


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
                    "units": options.units, "series": options.series,
                    "response": options.response},
        "started": now(time.monotonic() - launched), "ended": None,
    }


def finish(run: Dict, launched: float, ran: int) -> None:
    run.update(ended=now(), ran=ran, seconds=round(time.monotonic() - launched, 3))


class Journalling:
    """Appends each result to the journal until a write fails (a full disk);
    from then on the results are kept here only, and the batch stops."""

    def __init__(self, journal: Journal, progress: Progress, run: int):
        self.journal, self.progress, self.run = journal, progress, run
        self.error: Optional[OSError] = None
        self.unjournalled: Dict[str, BuildingResult] = {}

    def add(self, record: BuildingResult, ran: bool = True) -> None:
        self.progress.done(record, ran=ran)
        self.journal_only(record)

    def journal_only(self, record: BuildingResult) -> None:
        """Journals a record the progress has counted already."""
        record.run = self.run
        if self.error is None:
            try:
                self.journal.append(record)
                return
            except OSError as err:
                self.error = err
        self.unjournalled[record.id] = record


def process_all(todo: List[Task], jobs: int, journalling: Journalling) -> None:
    """Every task of `todo`, each result journalled as it arrives, until the
    journal cannot be written. A signal raises Interrupted (see
    catch_signals); the pool then stops its workers."""
    for task in todo:
        if task.building.error is not None:
            journalling.add(process_building(task), ran=False)
    tasks = [(task,) for task in todo if task.building.error is None]
    if tasks and journalling.error is None:
        out = tasks[0][0].options.out
        results = run_pool(tasks, jobs, process_building, init_worker, worker_died,
                           task_failed,
                           lambda task: remove_unfinished(out, [task[0].building]),
                           forked_all=preload_plotting)
        with contextlib.closing(results):
            for record in results:
                journalling.add(record)
                if journalling.error is not None:
                    break


class JournalError(Exception):
    """The journal cannot be opened for writing."""


class ModeError(Exception):
    """A study's folder asked for a plain run, or the other way round."""


def refuse_other_mode(out: pathlib.Path, options: Options) -> None:
    """One folder holds one kind of results: a study's or the programs'."""
    for tag, run in read_runs(out)[0].items():
        study = run["options"].get("study") is not None
        if study != (options.study is not None):
            held, asked = ("a study's", "a plain run") if study else \
                ("the programs' (a plain run's)", "a study")
            raise ModeError(f"'{out}' holds {held} results; {asked} writes into another "
                            f"folder (--out), or remove '{out}' first")


def next_run_number(out: pathlib.Path) -> int:
    """One more than the highest run number the folder has seen."""
    runs = read_runs(out)[0]
    return 1 + max((r.get("number", 0) for r in every_run(list(runs.values()))), default=0)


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
    refuse_other_mode(out, options)
    plan = study_plan(inventory, options)
    keys = {b.id: building_key(b, options, programs, plan.winds.get(b.id) if plan else None)
            for b in mine}
    journal_now = read_journal(out)
    say_skipped(journal_now.skipped)
    known = journal_now.latest
    chosen = selection.chosen(mine, known)
    selection.say_retried(chosen, known)
    todo, trimmed = plan_work(chosen, known, keys, options, plan, force)
    run = provenance(inventory, options, programs, jobs, shard, force, launched)
    run["number"] = next_run_number(out)
    try:
        journal = Journal(out, tag, remember=shard is None)
    except OSError as err:
        raise JournalError(f"cannot write the journal in '{out / 'journal'}': {err.strerror}")
    start_run(out, tag, run)
    progress = Progress(len(chosen), len(chosen) - len(todo))
    journalling = Journalling(journal, progress, run["number"])
    for record in trimmed:
        journalling.journal_only(record)
    try:
        process_all(todo, jobs, journalling)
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
    try:
        latest = dict(read_journal(out, journal).latest, **journalling.unjournalled)
        status = write_outputs(out, inventory.buildings, runs, latest, plan,
                               lambda: finish(run, launched, len(todo)), units=options.units)
    finally:
        end_run(out, tag, run)
    return 1 if journalling.error is not None else status


