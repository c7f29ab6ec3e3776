"""What a run is to do: its slice of the inventory, each building's key
(what its result depends on), the study's winds, and which buildings are
done already, which to trim and which to do, and from which realisation."""
import pathlib
import shutil
import sys
from dataclasses import dataclass, replace
from typing import Dict, List, Optional, Tuple

from windload.batch.inventory.read import Building, Inventory
from windload.batch.options import Options
from windload.batch.outputs.series import series_path, trim_series
from windload.batch.state.files import sha256_bytes, sha256_file
from windload.batch.state.journal import files_intact, is_complete
from windload.batch.state.record import BuildingResult, realisation_count
from windload.batch.study.plan import EventWind, StudyPlan, plan_study, study_warnings

# Of the study's warnings, so many are printed; the summary lists them all.
SHOWN_WARNINGS = 5


@dataclass
class Task:
    """One building for a worker. A study's building done before up to
    realisation `first` - 1 is extended from `previous`."""
    building: Building
    options: Options
    key: str
    winds: Optional[Tuple[EventWind, ...]] = None
    first: int = 0
    previous: Optional[BuildingResult] = None


def building_key(building: Building, options: Options, programs: Dict,
                 winds: Optional[Tuple[EventWind, ...]] = None) -> str:
    """What a building's result depends on: its files and, for the programs,
    their digests and options; in a study its winds, the generator and the
    bindings, not the number of realisations nor --keep (a study grows and
    shrinks in place); with --response the building model's inputs."""
    parts = [building.bim or b"", (building.sam or "").encode("utf-8")]
    if options.response:
        parts.append(f"response {sorted(building.cells.items())!r}".encode())
    if building.sam:
        parts.append(sha256_file(pathlib.Path(building.sam)).encode())
    if winds is None:
        for name in ("Ventrix", "Quillon"):
            parts.append(((programs.get(name) or {}).get("sha256") or "").encode())
        parts.append(f"getRV={options.get_rv} report={bool(options.report)}".encode())
    else:
        study = options.study
        parts += [f"study seeds={study.seeds} seed={study.study_seed} "
                  f"generator={study.generator}".encode(),
                  repr([(w.event, w.exposure, w.base_seed) for w in winds]).encode(),
                  ((programs.get("windload") or {}).get("sha256") or "").encode()]
    return sha256_bytes(b"\0".join(parts))


def study_plan(inventory: Inventory, options: Options) -> Optional[StudyPlan]:
    """A study's winds, said before any work; its buildings with unusable
    seeds or exposures fail."""
    if options.study is None:
        return None
    settings = options.study
    plan = plan_study(inventory, settings)
    where = "" if plan.cycle_share is None else \
        f"; {plan.cycle_share:.3%} of the simulator's generator's cycle"
    print(f"wind_batch: study seed {settings.study_seed}, seeds {settings.seeds} "
          f"({settings.generator}), {settings.realisations} realisation(s) of "
          f"{sum(len(w) for w in plan.winds.values())} event(s) of {len(plan.winds)} "
          f"building(s){where}", file=sys.stderr, flush=True)
    warnings = study_warnings(plan)
    for line in warnings[:SHOWN_WARNINGS]:
        print(f"wind_batch: warning: {line}", file=sys.stderr)
    if len(warnings) > SHOWN_WARNINGS:
        print(f"wind_batch: warning: {len(warnings) - SHOWN_WARNINGS} more warnings on the "
              f"seeds: summary.md lists them all", file=sys.stderr)
    return plan


def trim(out: pathlib.Path, record: BuildingResult, keep: str) -> None:
    """Frees what a lower --keep no longer keeps of a building done before."""
    folder = out / "buildings" / record.id
    if keep == "none":
        shutil.rmtree(folder, ignore_errors=True)
    elif keep == "edp":
        (folder / "EVENT.json").unlink(missing_ok=True)


KEEP_ORDER = ("none", "edp", "all")


def trimmed_study(out: pathlib.Path, record: BuildingResult, realisations: int,
                  keep: str) -> BuildingResult:
    """A study's record of more realisations than asked, or of more files
    than --keep asks, cut down to them, and its files with it."""
    rows = [row for row in record.rows if row.realisation < realisations]
    files = {}
    folder = out / "buildings" / record.id
    for name, digest in record.files.items():
        r = int(name.split("/")[0][1:])
        wanted = r < realisations and (keep == "all" or
                                       (keep == "edp" and not name.endswith("EVENT.json")))
        if wanted:
            files[name] = digest
        else:
            (folder / name).unlink(missing_ok=True)
    for r in range(realisations, realisation_count(record)):
        shutil.rmtree(folder / f"r{r}", ignore_errors=True)
    if keep == "none":
        shutil.rmtree(folder, ignore_errors=True)
    series = record.series_sha256
    if series is not None and realisation_count(record) > realisations:
        series = trim_series(series_path(out, record.id), realisations)
    return replace(record, rows=rows, files=files, kept=keep, series_sha256=series)


def study_step(record: Optional[BuildingResult], key: str, options: Options,
               out: pathlib.Path) -> Tuple[str, int]:
    """("done", R), ("trim", R) or ("extend", first realisation to make), or
    ("redo", 0) for a study's building with this record."""
    wanted = options.study.realisations
    if record is None or not record.ok or record.key != key or \
            KEEP_ORDER.index(record.kept or "all") < KEEP_ORDER.index(options.keep) or \
            bool(options.series) != (record.series_sha256 is not None) or \
            not files_intact(record, out, series=bool(options.series)):
        return "redo", 0
    done = realisation_count(record)
    if done > wanted or record.kept != options.keep:
        return "trim", wanted
    if done == wanted:
        return "done", wanted
    return "extend", done


def plan_work(chosen: List[Building], known: Dict[str, BuildingResult], keys: Dict[str, str],
              options: Options, plan: Optional[StudyPlan],
              force: bool) -> Tuple[List[Task], List[BuildingResult]]:
    """The tasks of this run, and the study's records trimmed in place
    (journalled, with no work). A plain run's building done before keeps its
    record; a lower --keep frees its files."""
    out = options.out
    tasks, trimmed = [], []
    for building in chosen:
        key, record = keys[building.id], known.get(building.id)
        winds = plan.winds.get(building.id) if plan else None
        if plan is None or winds is None:
            if force or record is None or not is_complete(record, key, options.keep, out,
                                                          series=options.series is not None):
                tasks.append(Task(building, options, key, winds))
            else:
                trim(out, record, options.keep)
            continue
        step, realisation = ("redo", 0) if force else study_step(record, key, options, out)
        if step == "trim":
            trimmed.append(trimmed_study(out, record, realisation, options.keep))
        elif step == "extend":
            tasks.append(Task(building, options, key, winds, realisation, record))
        elif step == "redo":
            tasks.append(Task(building, options, key, winds))
    return tasks, trimmed
