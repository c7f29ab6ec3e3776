"""One building, start to end: BIM file, Ventrix, its loads, Quillon, the
report; or, in a study, its realisations in-process. Runs in a worker
process and returns the building's record."""
import json
import os
import shutil
import time
from typing import Optional

from windload.files.eventfile import InputError

from windload.batch.outputs.series import series_path, write_series
from windload.batch.plan import Task
from windload.batch.response import (FILLED_EDP, ModelError, building_model, demands,
                                     with_demands, write_filled_edp)
from windload.batch.state.files import sha256_bytes, sha256_file
from windload.batch.state.record import BuildingResult, kept_files, result_of
from windload.batch.study.simulate import simulate_study
from windload.batch.work.events import event_rows
from windload.batch.work.supervise import OverLimit, Work, program_failed, stopping


def run_ventrix(work: Work, result: BuildingResult) -> bool:
    """BIM.json, then EVENT.json from Ventrix; whether it succeeded."""
    (work.folder / "BIM.json").write_bytes(work.building.bim)
    arguments = ["--filenameBIM", "BIM.json", "--filenameEVENT", "EVENT.json"]
    status, output = work.run("Ventrix", work.options.ventrix,
                              arguments + (["--getRV"] if work.options.get_rv else []))
    if status != 0:
        program_failed(result, work.building, "Ventrix", status, output)
    return status == 0


def sum_up_event(work: Work, result: BuildingResult) -> Optional[list]:
    """The EVENT file's digest and the loads of its events; its events, or
    None when it was not usable."""
    data = (work.folder / "EVENT.json").read_bytes()
    result.event_bytes, result.event_sha256 = len(data), sha256_bytes(data)
    try:
        result.rows, events = event_rows(work.building, data, work.options.get_rv)
    except InputError as err:
        result.fail("EVENT file unusable", f"{work.building.id}: EVENT file unusable: {err}",
                    exit_status=0)
        return None
    if work.options.series:
        result.series_sha256 = write_series(work.options.out, work.building.id,
                                            work.building.story_height_in, events)
    return events


def run_response(work: Work, result: BuildingResult, events: list) -> bool:
    """--response: each event's demands from the building's model, and the
    EDP file's copy filled with them; whether the model took the building."""
    if not work.options.response:
        return True
    try:
        model = building_model(work.building, json.loads(work.building.bim))
    except ModelError as err:
        result.fail(err.cause, str(err))
        return False
    edp = work.folder / "EDP.json"
    for i, (row, (_, series)) in enumerate(zip(result.rows, events)):
        found = demands(model, series.forces, row.floor_mean_drag_kips, series.dt)
        result.rows[i] = with_demands(row, found)
        if edp.exists() and len(events) == 1:
            write_filled_edp(work.folder / FILLED_EDP, json.loads(edp.read_text()), found,
                             series.pressure)
    return True


def run_quillon(work: Work, result: BuildingResult) -> bool:
    """EDP.json from Quillon, where the building has a SAM file; whether it succeeded."""
    if not work.building.sam:
        return True
    status, output = work.run("Quillon", work.options.quillon, [
        "--filenameBIM", "BIM.json", "--filenameEVENT", "EVENT.json",
        "--filenameSAM", work.building.sam, "--filenameEDP", "EDP.json", "--getRV"])
    if status != 0:
        program_failed(result, work.building, "Quillon", status, output)
        return False
    result.edp_sha256 = sha256_file(work.folder / "EDP.json")
    return True


def run_report(work: Work, result: BuildingResult) -> None:
    """wind_report --check's verdict, with --report."""
    report = work.options.report
    if not report:
        return
    # The check only: the model's expected peak, R more simulations of the
    # building, is no part of it.
    command = report[1:] + ["--filenameBIM", "BIM.json", "--filenameEVENT", "EVENT.json",
                            "--output", "report", "--no-figures", "--check",
                            "--realisations", "0"]
    status, _ = work.run("wind_report", report[0],
                         command + (["--getRV"] if work.options.get_rv else []))
    result.check = {0: "pass", 1: "fail"}.get(status, "error")


def simulate(work: Work, result: BuildingResult) -> None:
    """Each step in turn; the first that fails ends the building's run."""
    if not run_ventrix(work, result):
        return
    events = sum_up_event(work, result)
    if events is not None and run_quillon(work, result) and run_response(work, result, events):
        run_report(work, result)
        result.succeed()


def start_folder(work: Work, task: Task) -> None:
    """The unfinished folder to work in: a study's building extended takes its
    folder back; a building done from the start loses its earlier outputs
    first (its folder and series), whatever comes of it."""
    shutil.rmtree(work.folder, ignore_errors=True)
    if task.first > 0 and task.previous.files:
        os.rename(work.final, work.folder)
        return
    if task.first == 0:
        shutil.rmtree(work.final, ignore_errors=True)
        series_path(task.options.out, task.building.id).unlink(missing_ok=True)
    if task.winds is None or task.options.keep != "none":
        # a study that keeps nothing writes nothing there (Work.finish makes
        # it for the log of a failure)
        work.folder.mkdir(parents=True)


def process_building(task: Task) -> BuildingResult:
    """The building through the programs, or with the task's winds (a study's
    batch.study.plan.EventWind per stochastic event) in-process through
    windload."""
    started = time.monotonic()
    building, options = task.building, task.options
    result = result_of(building, task.key)
    if building.error:
        result.fail(building.cause, building.error)
    else:
        work = Work(building, options)
        stopping(work)
        start_folder(work, task)
        try:
            if task.winds is None:
                simulate(work, result)
            else:
                simulate_study(work, result, task.winds, options.study, task.first,
                               task.previous)
        except OverLimit as over:
            result.fail(over.cause, f"{building.id}: {over}")
        if result.ok and options.keep != "all":
            (work.folder / "EVENT.json").unlink(missing_ok=True)
        # A failed building keeps its folder whatever --keep says: the log tells why.
        work.finish(kept=not result.ok or options.keep != "none")
        stopping(None)
    if not result.ok:
        result.files = {}
    elif task.winds is None:     # a study's worker has said which files it kept
        result.files = kept_files(result, options.keep)
    result.seconds = round(time.monotonic() - started, 3)
    result.finished = time.time()
    return result
