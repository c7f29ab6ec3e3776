"""`wind_batch submit`: the inventory as a Slurm job array of `wind_batch run --shard`.

The script goes to DIR/slurm/batch.sbatch, each task's output to
DIR/slurm/logs/JOB_TASK.log. With --wait the array is followed until every task
has ended (through sacct where the cluster keeps accounting, else scontrol),
every task that failed is named with its reason, and the shards are collected.
"""
import json
import os
import pathlib
import re
import shlex
import subprocess
import sys
import time
from dataclasses import dataclass
from typing import Callable, Dict, List, Optional, Tuple

from windload.batch.state.files import replace_text
from windload.batch.work.interrupt import Interrupted
from windload.batch.inventory.read import Inventory
from windload.batch.options import Options
from windload.batch.inventory.selection import Selection

POLL_SECONDS = 2.0
LINE_EVERY_SECONDS = 10.0
ENDED = {"COMPLETED", "FAILED", "CANCELLED", "TIMEOUT", "NODE_FAIL", "OUT_OF_MEMORY",
         "PREEMPTED", "BOOT_FAIL", "DEADLINE", "REVOKED"}


class SubmitError(Exception):
    """sbatch refused the job, or the job cannot be followed."""


@dataclass(frozen=True)
class SubmitPlan:
    """The job array the command line asks for."""
    tasks: int
    partition: Optional[str]
    account: Optional[str]
    time: Optional[str]                # HH:MM:SS or D-HH:MM:SS per task
    sbatch_options: Tuple[str, ...]    # more #SBATCH lines, as given
    force: bool                        # every task redoes its buildings
    dry_run: bool
    wait: bool
    selection: Selection = Selection()   # the buildings every task works on


@dataclass(frozen=True)
class Submitted:
    """How a submit ended: its exit status so far, and whether the array has
    ended so that DIR is to be collected now."""
    status: int
    ended: bool = False


def run_command(plan: SubmitPlan, inventory: Inventory, options: Options) -> List[str]:
    command = [sys.executable, os.path.realpath(sys.argv[0]), "run", str(inventory.path),
               "--out", str(options.out), "--keep", options.keep]
    if options.ventrix:
        command += ["--ventrix", options.ventrix]
    if options.quillon:
        command += ["--quillon", options.quillon]
    for flag, given in (("--getRV", options.get_rv), ("--report", bool(options.report)),
                        ("--force", plan.force), ("--response", options.response)):
        if given:
            command.append(flag)
    if options.limits.seconds is not None:
        command += ["--building-time", repr(options.limits.seconds)]
    if options.limits.memory is not None:
        command += ["--building-memory", str(options.limits.memory or "none")]
    if options.study:
        command += ["--study", "--realisations", str(options.study.realisations),
                    "--study-seed", str(options.study.study_seed),
                    "--seeds", options.study.seeds]
    command += ["--units", options.units] + (["--series", options.series] if options.series else [])
    if plan.selection.only is not None:
        command += ["--only-file", str(only_file(options.out))]
    if plan.selection.retry_failed:
        command.append("--retry-failed")
    return command


def only_file(out: pathlib.Path) -> pathlib.Path:
    """--only's ids for the tasks, one a line, in DIR where every node sees them."""
    return out / "slurm" / "only.txt"


def log_folder(out: pathlib.Path) -> pathlib.Path:
    return out / "slurm" / "logs"


def log_path(out: pathlib.Path, job: str, task: int) -> pathlib.Path:
    """A task's log, named by array job and task so a resubmission keeps the
    logs of the earlier array."""
    return log_folder(out) / f"{job}_{task}.log"


def sbatch_value(text: str) -> str:
    """`text` as one value of an #SBATCH line: sbatch splits those lines at
    blanks outside double quotes. The command line refuses the characters
    that could end the quotes or the line."""
    return f'"{text}"'


def script(plan: SubmitPlan, inventory: Inventory, options: Options) -> str:
    # Slurm expands %-patterns in file names; %% is a plain %.
    logs = str(log_folder(options.out)).replace("%", "%%")
    lines = ["#!/bin/bash", "#SBATCH --job-name=wind_batch",
             f"#SBATCH --array=0-{plan.tasks - 1}",
             f"#SBATCH --output={sbatch_value(logs + '/%A_%a.log')}"]
    for option, value in (("--partition", plan.partition), ("--account", plan.account),
                          ("--time", plan.time)):
        if value:
            lines.append(f"#SBATCH {option}={sbatch_value(value)}")
    lines += [f"#SBATCH {option}" for option in plan.sbatch_options]
    command = " ".join(shlex.quote(part) for part in run_command(plan, inventory, options))
    lines += ["", "# One slice of the inventory per array task, on the task's CPUs.",
              f"exec {command} \\",
              f'    --shard "$SLURM_ARRAY_TASK_ID/{plan.tasks}" -j "${{SLURM_CPUS_PER_TASK:-1}}"',
              ""]
    return "\n".join(lines)


def sbatch(path: pathlib.Path) -> str:
    try:
        done = subprocess.run(["sbatch", "--parsable", str(path)], capture_output=True,
                              text=True)
    except OSError as err:
        raise SubmitError(f"cannot run sbatch: {err.strerror}")
    if done.returncode != 0:
        raise SubmitError(f"sbatch refused the job: {done.stderr.strip()}")
    return done.stdout.strip().split(";")[0]


def accounting_states(job: str) -> Optional[Dict[int, Tuple[str, str, str]]]:
    """Task -> (state, exit code, reason) from sacct, or None without accounting."""
    done = subprocess.run(["sacct", "-j", job, "-X", "-n", "-P",
                           "-o", "JobID,State,ExitCode,Reason"], capture_output=True, text=True)
    if done.returncode != 0 or "disabled" in done.stderr:
        return None
    states = {}
    for line in done.stdout.splitlines():
        parts = line.split("|")
        match = re.fullmatch(rf"{job}_(\d+)", parts[0]) if len(parts) >= 4 else None
        if match:
            states[int(match[1])] = (parts[1].split()[0], parts[2], parts[3])
    return states


def controller_states(job: str) -> Optional[Dict[int, Tuple[str, str, str]]]:
    """The same from scontrol, which knows a job until a few minutes after its end."""
    done = subprocess.run(["scontrol", "show", "job", job, "-o"], capture_output=True,
                          text=True)
    if done.returncode != 0:
        return None
    states = {}
    for line in done.stdout.splitlines():
        fields = dict(f.split("=", 1) for f in line.split() if "=" in f)
        task = fields.get("ArrayTaskId", "")
        if task.isdigit():
            states[int(task)] = (fields.get("JobState", "?"), fields.get("ExitCode", "?"),
                                 fields.get("Reason", ""))
    return states


def task_states(job: str) -> Optional[Dict[int, Tuple[str, str, str]]]:
    states = accounting_states(job)
    return states if states else controller_states(job)


def wait_for(job: str, tasks: int) -> Dict[int, Tuple[str, str, str]]:
    last_line, known = 0.0, {}
    while True:
        states = task_states(job)
        if states is None and known:
            return known            # the controller forgot the job: it ended
        known.update(states or {})
        ended = [t for t, s in known.items() if s[0] in ENDED]
        if len(ended) == tasks:
            return known
        if time.monotonic() - last_line >= LINE_EVERY_SECONDS:
            last_line = time.monotonic()
            running = sum(s[0] == "RUNNING" for s in known.values())
            print(f"wind_batch: job {job}: {len(ended)} of {tasks} tasks ended, "
                  f"{running} running", file=sys.stderr, flush=True)
        time.sleep(POLL_SECONDS)


def log_tail(out: pathlib.Path, job: str, task: int, lines: int = 5) -> str:
    try:
        text = log_path(out, job, task).read_text(errors="replace")
    except OSError:
        return "(no log)"
    return " | ".join(text.strip().splitlines()[-lines:]) or "(empty log)"


def report_failures(out: pathlib.Path, job: str, tasks: int,
                    states: Dict[int, Tuple[str, str, str]]) -> int:
    """Names every task that did not complete; returns how many did not."""
    failed = 0
    for task in range(tasks):
        state, code, reason = states.get(task, ("UNKNOWN", "?", ""))
        if state == "COMPLETED":
            continue
        status = code.split(":")[0]
        if state == "FAILED" and status == "1":
            print(f"wind_batch: task {task} (shard {task}/{tasks}) ended with status 1: "
                  f"some of its buildings failed (see results.csv)", file=sys.stderr)
            continue
        failed += 1
        print(f"wind_batch: task {task} (shard {task}/{tasks}) of job {job} {state}, exit "
              f"code {code}{', ' + reason if reason and reason != 'None' else ''}; "
              f"its log ends: {log_tail(out, job, task)}", file=sys.stderr)
    return failed


def job_file(out: pathlib.Path) -> pathlib.Path:
    return out / "slurm" / "job.json"


def recorded_job(out: pathlib.Path) -> Optional[Dict]:
    """The array the last submit started on DIR, if it recorded one."""
    try:
        record = json.loads(job_file(out).read_text())
    except (OSError, ValueError):
        return None
    return record if isinstance(record, dict) and isinstance(record.get("job"), str) else None


def job_states(job: str) -> List[str]:
    """The states of the job's tasks that the queue still holds (a pending
    array is one entry); none once every task has ended."""
    try:
        done = subprocess.run(["squeue", "-h", "-j", job, "-o", "%T"], capture_output=True,
                              text=True)
    except OSError:
        return []
    return done.stdout.split() if done.returncode == 0 else []


def active_job(out: pathlib.Path) -> Optional[Tuple[str, List[str]]]:
    """(job id, states) of an array of an earlier submit on DIR that is still
    pending or running."""
    record = recorded_job(out)
    if record is None:
        return None
    states = [s for s in job_states(record["job"]) if s not in ENDED and s != "COMPLETING"]
    return (record["job"], sorted(set(states))) if states else None


def still_running(job: str, out: pathlib.Path) -> str:
    return (f"job {job} still runs on the cluster; cancel it with: scancel {job}; "
            f"when it has ended: wind_batch collect {out}")


def submit(plan: SubmitPlan, inventory: Inventory, options: Options,
           queued: Callable[[], None]) -> Submitted:
    """Writes the script and submits it; queued() is called once the array is
    recorded in DIR. With --wait, follows the array to its end and names every
    task that did not complete. SubmitError when sbatch refuses."""
    out = options.out
    log_folder(out).mkdir(parents=True, exist_ok=True)
    if plan.selection.only is not None:
        unlisted = sorted(i for i in plan.selection.only if i.startswith("#") or
                          i != i.strip() or "\n" in i or "\r" in i)
        if unlisted:
            raise SubmitError(f"the id(s) {', '.join(map(repr, unlisted))} cannot be listed one "
                              f"a line for the tasks: run them with `wind_batch run --only`")
        replace_text(only_file(out), "".join(f"{id}\n" for id in sorted(plan.selection.only)))
    path = out / "slurm" / "batch.sbatch"
    replace_text(path, script(plan, inventory, options))
    if plan.dry_run:
        print(f"wind_batch: wrote {path}; submit it with: sbatch {path}; "
              f"when it has ended: wind_batch collect {out}")
        return Submitted(0)
    job = sbatch(path)
    # From here on the array exists: a signal must not leave it unmentioned.
    try:
        replace_text(job_file(out), json.dumps({"job": job, "tasks": plan.tasks}) + "\n")
        queued()
        print(f"wind_batch: submitted job {job}: {plan.tasks} tasks over "
              f"{len(inventory.buildings)} buildings; logs in {log_folder(out)}",
              flush=True)
        if not plan.wait:
            print(f"wind_batch: when it has ended: wind_batch collect {out}")
            return Submitted(0)
        states = wait_for(job, plan.tasks)
    except Interrupted as stop:
        print(f"wind_batch: stopped waiting by {stop}: {still_running(job, out)}",
              file=sys.stderr)
        return Submitted(128 + stop.signum)
    failed = report_failures(out, job, plan.tasks, states)
    return Submitted(1 if failed else 0, ended=True)
