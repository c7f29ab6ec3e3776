"""A building's programs under its limits, in its unfinished folder.

A building is worked on in DIR/buildings/.ID.partial/ and renamed to
DIR/buildings/ID/ when it is done, so an interrupted building leaves nothing
that looks finished; no id starts with a dot, so no building's folder has
that name. The Work record is the worker's own state: the folder, the log,
the deadline and the program running now, which its stop() ends.
"""
import os
import pathlib
import resource
import shutil
import signal
import subprocess
import time
from typing import List, Optional, Tuple

from windload.files.messages import CHATTER, find_message

from windload.batch.inventory.read import Building
from windload.batch.options import Options
from windload.batch.state.record import BuildingResult
from windload.batch.work.limits import shown_size

# The programs whose memory is limited: they grow with the building. The
# report's interpreter maps far more than it uses, and grows with the EVENT.
MEMORY_LIMITED = ("Ventrix", "Quillon")

# Sets the limit and executes the program (util-linux): the program then
# starts through vfork, where a preexec_fn would make it a full fork, some
# milliseconds more a program. Without prlimit the limit is set after the fork.
PRLIMIT = shutil.which("prlimit")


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


def program_failed(result: BuildingResult, building: Building, program: str, status: int,
                   output: str) -> BuildingResult:
    lines = program_lines(output)
    cause = f"{program}: {lines[-1]}" if lines else f"{program} {status_text(status)}"
    detail = f": {'; '.join(lines)}" if lines else ""
    shown = member_values(building, lines[-1]) if lines else ""
    return result.fail(cause, f"{building.id}: {program} {status_text(status)}{detail}{shown}",
                       exit_status=status)


class OverLimit(Exception):
    """A program of the building went past a limit per building."""

    def __init__(self, cause: str, detail: str):
        super().__init__(detail)
        self.cause = cause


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

    def __init__(self, building: Building, options: Options):
        self.building, self.options = building, options
        self.final = options.out / "buildings" / building.id
        self.folder = unfinished_folder(options.out, building.id)
        self.log: List[str] = []
        self.current: Optional[subprocess.Popen] = None   # the program running now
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
        self.current = process
        timeout = None if self.deadline is None else max(0.0, self.deadline - time.monotonic())
        try:
            out, err = process.communicate(timeout=timeout)
            late = False
        except subprocess.TimeoutExpired:
            process.kill()
            out, err = process.communicate()
            late = True
        self.current = None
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
        shutil.rmtree(self.final, ignore_errors=True)
        if kept:
            self.folder.mkdir(parents=True, exist_ok=True)
            (self.folder / "log.txt").write_text("\n".join(self.log) + "\n")
            os.rename(self.folder, self.final)
        else:
            shutil.rmtree(self.folder, ignore_errors=True)

    def stop(self, signum, frame) -> None:
        """The worker told to stop: ends the program, removes the unfinished
        folder and ends the worker."""
        # Not Popen.wait(): the interrupted code may hold its lock inside waitpid.
        if self.current is not None:
            try:
                os.kill(self.current.pid, signal.SIGKILL)
                os.waitpid(self.current.pid, 0)
            except (ProcessLookupError, ChildProcessError):
                pass
        shutil.rmtree(self.folder, ignore_errors=True)
        os._exit(128 + signum)


def end_worker(signum, frame) -> None:
    """A worker told to stop between buildings has nothing to clean."""
    os._exit(128 + signum)


def stopping(work: Optional[Work]) -> None:
    """SIGINT and SIGTERM end the worker through `work`'s stop(), or, with
    no building under way, at once."""
    handler = work.stop if work is not None else end_worker
    signal.signal(signal.SIGINT, handler)
    signal.signal(signal.SIGTERM, handler)
