"""One building, start to end: BIM file, Ventrix, its loads, Quillon, the report.

A building is worked on in DIR/buildings/ID.partial/ and renamed to
DIR/buildings/ID/ when it is done, so an interrupted building leaves nothing
that looks finished. Runs in a worker process; returns the building's record.
"""
import os
import pathlib
import shutil
import signal
import subprocess
import time
from dataclasses import dataclass
from typing import Dict, List, Optional

from windload.files.eventfile import InputError
from windload.files.eventtext import read_event_text

from .files import sha256_bytes, sha256_file
from .inventory import Building
from .loads import event_loads

# Lines the programs write on every run; they say nothing about a failure.
CHATTER = ("ZRB - to deal with seed and exposure condition",)

# Ventrix's messages and the building's members they are about.
MEMBERS_OF_MESSAGE = (
    ("Invalid numFloors", ("stories",)),
    ("Invalid height or width", ("height", "width")),
    ("Invalid windSpeed", ("windSpeed",)),
    ("Invalid drag coefficient", ("dragCoefficient",)),
    ("length unit", ("units",)),
    ("no Length Units", ("units",)),
    ("missing Information from GeneralInformation", ("height", "width", "stories")),
    ("missing Information from Event", ("windSpeed", "dragCoefficient")),
    ("not finite", ("height", "width", "windSpeed", "dragCoefficient")),
)


@dataclass
class Options:
    out: str
    ventrix: str
    quillon: Optional[str]
    report: Optional[List[str]]    # the wind_report command, when --report
    get_rv: bool
    keep: str                      # all, edp or none


def program_lines(output: str) -> List[str]:
    lines = [line.strip() for line in output.splitlines()]
    return [line for line in lines
            if line and line not in CHATTER and not line.replace(" ", "").isdigit()]


def member_values(building: Building, cause: str) -> str:
    for fragment, members in MEMBERS_OF_MESSAGE:
        if fragment in cause:
            shown = [f"{label} {value}" for label, value in
                     (building.fields[m] for m in members if m in building.fields)]
            return f" ({', '.join(shown)})" if shown else ""
    return ""


def status_text(status: int) -> str:
    if status < 0:
        return f"killed by {signal.Signals(-status).name}"
    return f"status {status}"


class Work:
    """The building's folder, its log and the program runs in it."""
    current: Optional[subprocess.Popen] = None   # the program running now
    unfinished: Optional[pathlib.Path] = None     # the folder being worked on

    def __init__(self, building: Building, options: Options):
        self.building, self.options = building, options
        root = pathlib.Path(options.out) / "buildings"
        self.final = root / building.id
        self.folder = root / f"{building.id}.partial"
        self.log: List[str] = []

    def run(self, name: str, program: str, arguments: List[str]):
        self.log.append(f"$ {name} {' '.join(arguments)}")
        process = subprocess.Popen([program, *arguments], cwd=self.folder,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   stdin=subprocess.DEVNULL)
        Work.current = process
        out, err = process.communicate()
        Work.current = None
        out, err = out.decode("utf-8", "replace"), err.decode("utf-8", "replace")
        for stream, text in (("standard output", out), ("standard error", err)):
            if text:
                self.log.append(f"[{stream}]\n{text.rstrip(chr(10))}")
        self.log.append(f"[exit {status_text(process.returncode)}]")
        return process.returncode, out + "\n" + err

    def finish(self, kept: bool) -> None:
        (self.folder / "log.txt").write_text("\n".join(self.log) + "\n")
        shutil.rmtree(self.final, ignore_errors=True)
        if kept:
            os.rename(self.folder, self.final)
        else:
            shutil.rmtree(self.folder)


def failure(record: Dict, building: Building, program: str, status: int, output: str) -> Dict:
    lines = program_lines(output)
    cause = f"{program}: {lines[-1]}" if lines else f"{program} {status_text(status)}"
    detail = "; ".join(lines) if lines else ""
    record.update(status="failed", exit_status=status, cause=cause,
                  message=f"{building.id}: {program} {status_text(status)}"
                          f"{': ' + detail if detail else ''}{member_values(building, cause)}")
    return record


def event_rows(building: Building, data: bytes) -> List[Dict]:
    """One row of loads per stochastic event of the building."""
    events = read_event_text(data, "EVENT.json")
    rows = []
    for position in building.stochastic:
        if position > len(events) or events[position - 1][1] is None:
            reason = events[position - 1][2] if position <= len(events) else "missing"
            raise InputError(f"event {position}: {reason}")
        series = events[position - 1][1]
        if building.story_height_in is None or series.forces.shape[1] != building.stories:
            raise InputError(f"event {position}: {series.forces.shape[1]} floors, but the "
                             f"building has {building.stories} stories")
        rows.append({"event": position, **event_loads(series, building.story_height_in)})
    return rows


def simulate(work: Work, record: Dict) -> Dict:
    building, options = work.building, work.options
    (work.folder / "BIM.json").write_bytes(building.bim)
    arguments = ["--filenameBIM", "BIM.json", "--filenameEVENT", "EVENT.json"]
    status, output = work.run("Ventrix", options.ventrix,
                              arguments + (["--getRV"] if options.get_rv else []))
    if status != 0:
        return failure(record, building, "Ventrix", status, output)
    event = work.folder / "EVENT.json"
    data = event.read_bytes()
    record.update(event_bytes=len(data), event_sha256=sha256_bytes(data))
    try:
        record["rows"] = event_rows(building, data)
    except InputError as err:
        cause = "EVENT file unusable"
        record.update(status="failed", exit_status=0, cause=cause,
                      message=f"{building.id}: EVENT file unusable: {err}")
        return record
    if building.sam:
        status, output = work.run("Quillon", options.quillon, [
            "--filenameBIM", "BIM.json", "--filenameEVENT", "EVENT.json",
            "--filenameSAM", building.sam, "--filenameEDP", "EDP.json", "--getRV"])
        if status != 0:
            return failure(record, building, "Quillon", status, output)
        record["edp_sha256"] = sha256_file(work.folder / "EDP.json")
    if options.report:
        command = options.report[1:] + [
            "--filenameBIM", "BIM.json", "--filenameEVENT", "EVENT.json",
            "--output", "report", "--no-figures", "--check"]
        status, _ = work.run("wind_report", options.report[0],
                             command + (["--getRV"] if options.get_rv else []))
        record["check"] = {0: "pass", 1: "fail"}.get(status, "error")
    record.update(status="ok", exit_status=0, message="", cause="")
    return record


def kept_files(record: Dict, keep: str) -> Dict[str, str]:
    """The output files this record vouches for, with their digests."""
    files = {}
    if keep == "all" and "event_sha256" in record:
        files["EVENT.json"] = record["event_sha256"]
    if keep in ("all", "edp") and "edp_sha256" in record:
        files["EDP.json"] = record["edp_sha256"]
    return files


def process_building(building: Building, options: Options, key: str) -> Dict:
    started = time.monotonic()
    record: Dict = {"id": building.id, "key": key, "stories": building.stories,
                    "story_height_in": building.story_height_in, "check": "", "rows": []}
    if building.error:
        record.update(status="failed", exit_status="", cause=building.cause,
                      message=building.error)
    else:
        work = Work(building, options)
        shutil.rmtree(work.folder, ignore_errors=True)
        Work.unfinished = work.folder
        work.folder.mkdir(parents=True)
        simulate(work, record)
        ok = record["status"] == "ok"
        if ok and options.keep != "all":
            (work.folder / "EVENT.json").unlink(missing_ok=True)
        # A failed building keeps its folder whatever --keep says: the log tells why.
        work.finish(kept=not ok or options.keep != "none")
        Work.unfinished = None
    record["files"] = kept_files(record, options.keep) if record["status"] == "ok" else {}
    record["seconds"] = round(time.monotonic() - started, 3)
    record["finished"] = time.time()
    return record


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
