"""Every output of a folder made anew from the newest record of each of its
buildings (a run's: those it journalled, and the journals' for the rest;
collect's: the journals'): results.csv, floors.csv, study.csv, summary.md
with its figures, and batch.json."""
import datetime
import pathlib
import sys
from typing import Callable, Dict, List, Optional

from windload import __version__
from windload.batch.outputs import names
from windload.batch.inventory.check import warnings_of
from windload.batch.inventory.read import Building
from windload.batch.outputs.floors import write_floors
from windload.batch.outputs.results import exit_status, ordered_records, write_results
from windload.batch.outputs.summary import write_summary
from windload.batch.state.files import replace_text
from windload.batch.state.record import BuildingResult
from windload.batch.state.runs import every_run, json_text, wall_seconds
from windload.batch.study.outputs import study_record, write_study
from windload.batch.study.plan import StudyPlan


def write_outputs(out: pathlib.Path, buildings: List[Building], runs: Dict[str, Dict],
                  latest: Dict[str, BuildingResult], plan: Optional[StudyPlan] = None,
                  before_summary: Callable[[], None] = lambda: None,
                  keys: Optional[Dict[str, str]] = None, since: Optional[str] = None,
                  units: str = "building") -> int:
    """results.csv, summary.md with its figures, and batch.json, from the
    newest record of each building (`latest`, by id: the journals' and what
    they could not take) and the latest run of each tag (with a study's
    plan also study.csv and the study's part of the summary);
    before_summary() is called once the figures are drawn, so that a run's
    time can cover them. With `keys`, a result whose key differs is of
    another version of its building and counts as missing; the counts of
    what was kept from runs before `since`, done since and missing are said."""
    if keys is not None:
        latest = {i: r for i, r in latest.items() if keys.get(i) == r.key}
        say_kept(buildings, latest, since)
    records = ordered_records(buildings, latest,
                              "not run yet: its shard did not finish or the run was "
                              "stopped; run the same command again, or with --retry-failed")
    failed: List[OSError] = []   # a full disk: the other files are still written

    def attempt(write: Callable[[], object]) -> object:
        try:
            return write()
        except OSError as err:
            failed.append(err)
            return None
    attempt(lambda: write_results(out / names.RESULTS, buildings, records,
                                  study=plan is not None))
    attempt(lambda: write_floors(out / names.FLOORS, buildings, records, units))
    study = attempt(lambda: write_study(out, plan, records, buildings)) if plan else None

    def wall() -> float:
        before_summary()
        return wall_seconds(every_run(list(runs.values())))
    get_rv = every_run(list(runs.values()))[-1]["options"]["getRV"]
    attempt(lambda: write_summary(out, records, wall, buildings, get_rv, study,
                                  warnings=warnings_of(buildings)))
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
    attempt(lambda: replace_text(out / names.BATCH, json_text(batch)))
    if failed:
        raise failed[0]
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
