"""One building, start to end: BIM file, Ventrix, its loads, Quillon, the report.

A building is worked on in DIR/buildings/.ID.partial/ and renamed to
DIR/buildings/ID/ when it is done, so an interrupted building leaves nothing
that looks finished; no id starts with a dot, so no building's folder has
that name. Runs in a worker process; returns the building's record.
"""
import json
import os
import pathlib
import resource
import shutil
import signal
import subprocess
import time
from typing import Dict, List, Optional, Tuple

from windload.files.building import read_building
from windload.files.eventfile import InputError, WindSeries
from windload.files.eventtext import read_event_text
from windload.files.messages import CHATTER, find_message

from windload.batch.state.files import sha256_bytes, sha256_file
from windload.batch.inventory.read import Building
from windload.batch.work.limits import shown_size
from windload.batch.outputs.loads import ModelWind, event_loads
from windload.batch.options import Options
from windload.batch.state.record import BuildingResult, EventLoads, result_of
from windload.batch.outputs.series import write_series


def program_lines(output: str) -> List[str]:
    lines = [line.strip() for line in output.splitlines()]
    return [line for line in lines
            if line and not any(m.matches(line) for m in CHATTER)
            and not line.replace(" ", "").isdigit()]


def member_values(building: Building, line: str) -> str:
    """The values of the members a program's message is about: " (stories 0)"."""
    message = find_message(line)
    if message is None:
        return ""
    shown = [f"{label} {value}" for label, value in
             (building.fields[m] for m in message.members if m in building.fields)]
    return f" ({', '.join(shown)})" if shown else ""


def status_text(status: int) -> str:
    if status < 0:
        return f"killed by {signal.Signals(-status).name}"
    return f"status {status}"


def unfinished_folder(out: pathlib.Path, id: str) -> pathlib.Path:
    return out / "buildings" / f".{id}.partial"


class OverLimit(Exception):
    """A program of the building went past a limit per building."""

    def __init__(self, cause: str, detail: str):
        super().__init__(detail)
        self.cause = cause


# The programs whose memory is limited: they grow with the building. The
# report's interpreter maps far more than it uses, and grows with the EVENT.
MEMORY_LIMITED = ("Ventrix", "Quillon")


# Sets the limit and executes the program (util-linux): the program then
# starts through vfork, where a preexec_fn would make it a full fork, some
# milliseconds more a program. Without prlimit the limit is set after the fork.
PRLIMIT = shutil.which("prlimit")


def limited(command: List[str], memory: Optional[int]):
    """(command, preexec_fn) that run `command` with at most `memory` bytes
    of address space."""
    if memory is None:
        return command, None
    if PRLIMIT:
        return [PRLIMIT, f"--as={memory}:{memory}", "--", *command], None

    def setup() -> None:
        resource.setrlimit(resource.RLIMIT_AS, (memory, memory))
    return command, setup


class Work:
    """The building's folder, its log and the program runs in it."""
    current: Optional[subprocess.Popen] = None   # the program running now
    unfinished: Optional[pathlib.Path] = None     # the folder being worked on

    def __init__(self, building: Building, options: Options):
        self.building, self.options = building, options
        self.final = options.out / "buildings" / building.id
        self.folder = unfinished_folder(options.out, building.id)
        self.log: List[str] = []
        seconds = options.limits.seconds
        self.deadline = None if seconds is None else time.monotonic() + seconds

    def run(self, name: str, program: str, arguments: List[str]) -> Tuple[int, str]:
        self.log.append(f"$ {name} {' '.join(arguments)}")
        limits = self.options.limits
        memory = limits.memory if name in MEMORY_LIMITED and limits.memory else None
        command, setup = limited([program, *arguments], memory)
        process = subprocess.Popen(command, cwd=self.folder, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                                   preexec_fn=setup)
        Work.current = process
        timeout = None if self.deadline is None else max(0.0, self.deadline - time.monotonic())
        try:
            out, err = process.communicate(timeout=timeout)
            late = False
        except subprocess.TimeoutExpired:
            process.kill()
            out, err = process.communicate()
            late = True
        Work.current = None
        out, err = out.decode("utf-8", "replace"), err.decode("utf-8", "replace")
        for stream, text in (("standard output", out), ("standard error", err)):
            if text:
                self.log.append(f"[{stream}]\n{text.rstrip(chr(10))}")
        self.log.append(f"[exit {status_text(process.returncode)}]")
        if late:
            raise OverLimit("time limit per building", f"{name} was still running when the "
                            f"building reached its time limit of {limits.seconds:g} s "
                            f"(--building-time)")
        if memory is not None and process.returncode != 0 and \
                "out of memory" in program_lines(out + "\n" + err):
            raise OverLimit("memory limit per building", f"{name} ran out of the "
                            f"{shown_size(memory)} of memory a building's program may "
                            f"use (--building-memory)")
        return process.returncode, out + "\n" + err

    def finish(self, kept: bool) -> None:
        (self.folder / "log.txt").write_text("\n".join(self.log) + "\n")
        shutil.rmtree(self.final, ignore_errors=True)
        if kept:
            os.rename(self.folder, self.final)
        else:
            shutil.rmtree(self.folder)


def program_failed(result: BuildingResult, building: Building, program: str, status: int,
                   output: str) -> BuildingResult:
    lines = program_lines(output)
    cause = f"{program}: {lines[-1]}" if lines else f"{program} {status_text(status)}"
    detail = f": {'; '.join(lines)}" if lines else ""
    shown = member_values(building, lines[-1]) if lines else ""
    return result.fail(cause, f"{building.id}: {program} {status_text(status)}{detail}{shown}",
                       exit_status=status)


def model_winds(building: Building, get_rv: bool) -> Dict[int, ModelWind]:
    """The wind of each stochastic event, by position, as the model takes it;
    an event whose wind the report could not judge has none."""
    from windload.report.inputs import wind_parameters
    doc = json.loads(building.bim)
    try:
        geometry = read_building(doc, "BIM.json")
    except (InputError, OverflowError):
        return {}
    winds = {}
    for position in building.stochastic:
        try:
            speed, drag = wind_parameters(doc["Events"][position - 1], "", get_rv)
        except (InputError, OverflowError):
            continue
        winds[position] = ModelWind(geometry, speed, drag)
    return winds


def event_rows(building: Building, data: bytes,
               get_rv: bool = False) -> Tuple[List[EventLoads], List[Tuple[int, WindSeries]]]:
    """The loads of every stochastic event of the building, and the events."""
    events = read_event_text(data, "EVENT.json")
    winds = model_winds(building, get_rv)
    rows, used = [], []
    for position in building.stochastic:
        if position > len(events) or events[position - 1][1] is None:
            reason = events[position - 1][2] if position <= len(events) else "missing"
            raise InputError(f"event {position}: {reason}")
        series = events[position - 1][1]
        if building.story_height_in is None or series.forces.shape[1] != building.stories:
            raise InputError(f"event {position}: {series.forces.shape[1]} floors, but the "
                             f"building has {building.stories} stories")
        rows.append(event_loads(position, series, building.story_height_in,
                                winds.get(position)))
        used.append((position, series))
    return rows, used


def run_ventrix(work: Work, result: BuildingResult) -> bool:
    """BIM.json, then EVENT.json from Ventrix; whether it succeeded."""
    (work.folder / "BIM.json").write_bytes(work.building.bim)
    arguments = ["--filenameBIM", "BIM.json", "--filenameEVENT", "EVENT.json"]
    status, output = work.run("Ventrix", work.options.ventrix,
                              arguments + (["--getRV"] if work.options.get_rv else []))
    if status != 0:
        program_failed(result, work.building, "Ventrix", status, output)
    return status == 0


def sum_up_event(work: Work, result: BuildingResult) -> bool:
    """The EVENT file's digest and the loads of its events; whether it was usable."""
    data = (work.folder / "EVENT.json").read_bytes()
    result.event_bytes, result.event_sha256 = len(data), sha256_bytes(data)
    try:
        result.rows, events = event_rows(work.building, data, work.options.get_rv)
    except InputError as err:
        result.fail("EVENT file unusable", f"{work.building.id}: EVENT file unusable: {err}",
                    exit_status=0)
        return False
    if work.options.series:
        result.series_sha256 = write_series(work.options.out, work.building.id,
                                            work.building.story_height_in, events)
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
    if run_ventrix(work, result) and sum_up_event(work, result) and run_quillon(work, result):
        run_report(work, result)
        result.succeed()


def kept_files(result: BuildingResult, keep: str) -> Dict[str, str]:
    """The output files this record vouches for, with their digests."""
    if any(row.realisation is not None for row in result.rows):
        return dict(result.files)    # a study's: what its run kept (--keep is in its key)
    files = {}
    if keep == "all" and result.event_sha256:
        files["EVENT.json"] = result.event_sha256
    if keep in ("all", "edp") and result.edp_sha256:
        files["EDP.json"] = result.edp_sha256
    return files


def process_building(building: Building, options: Options, key: str,
                     winds: Optional[tuple] = None) -> BuildingResult:
    """The building through the programs, or with `winds` (a study's
    batch.study.EventWind per stochastic event) in-process through windload."""
    started = time.monotonic()
    result = result_of(building, key)
    if building.error:
        result.fail(building.cause, building.error)
    else:
        work = Work(building, options)
        shutil.rmtree(work.folder, ignore_errors=True)
        Work.unfinished = work.folder
        work.folder.mkdir(parents=True)
        try:
            if winds is None:
                simulate(work, result)
            else:
                from windload.batch.study.simulate import simulate_study
                simulate_study(work, result, winds)
        except OverLimit as over:
            result.fail(over.cause, f"{building.id}: {over}")
        if result.ok and options.keep != "all":
            (work.folder / "EVENT.json").unlink(missing_ok=True)
        # A failed building keeps its folder whatever --keep says: the log tells why.
        work.finish(kept=not result.ok or options.keep != "none")
        Work.unfinished = None
    if not result.ok:
        result.files = {}
    elif winds is None:     # a study's worker has said which files it kept
        result.files = kept_files(result, options.keep)
    result.seconds = round(time.monotonic() - started, 3)
    result.finished = time.time()
    return result


def stop_worker(signum, frame) -> None:
    """A worker told to stop ends its program and removes its unfinished building."""
    # Not Popen.wait(): the interrupted code may hold its lock inside waitpid.
    if Work.current is not None:
        try:
            os.kill(Work.current.pid, signal.SIGKILL)
            os.waitpid(Work.current.pid, 0)
        except (ProcessLookupError, ChildProcessError):
            pass
    if Work.unfinished is not None:
        shutil.rmtree(Work.unfinished, ignore_errors=True)
    os._exit(128 + signum)
