"""Command line of wind_batch: check, run, submit, collect.

Exit status: 0 when every building succeeded, 1 when some failed, 2 for a
usage or inventory error that stops the batch before it starts; a run stopped
by a signal ends with 128 + the signal's number.
"""
import argparse
import contextlib
import os
import pathlib
import re
import resource
import sys
import time
from typing import List, Optional

from windload import __version__
from windload.batch.inventory.check import model_refusal, report, warnings_of
from windload.batch.inventory.read import InventoryError, read_inventory
from windload.batch.inventory.selection import Selection, selection
from windload.batch.options import Options, Shard
from windload.batch.outputs import names
from windload.batch.outputs.results import check_extra_columns
from windload.batch.slurm import active_job, still_running, submit, SubmitError, SubmitPlan
from windload.batch.state.lock import FolderBusy, lock_folder, release
from windload.batch.study.plan import DEFAULT_STUDY_SEED, StudySettings, study_refusal
from windload.batch.work.interrupt import catch_signals, Interrupted
from windload.batch.work.limits import default_limits, Limits, size_bytes
from windload.batch.work.programs import bindings, describe, find_program, find_report, ProgramError
from windload.seeds import check_seed, FIRST_SEED, LAST_SEED, SeedError

USAGE_ERROR = 2
# Realisation r is a word of the stream's counter.
MAX_REALISATIONS = 2**32
# A run's time counts from here, so that it covers reading the inventory.
LAUNCHED = time.monotonic()


def usable_cores() -> int:
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:
        return os.cpu_count() or 1


def shard_option(text: str):
    match = re.fullmatch(r"([0-9]+)/([0-9]+)", text)
    if not match or int(match[2]) < 1 or int(match[1]) >= int(match[2]):
        raise argparse.ArgumentTypeError(f"'{text}' is not I/N with 0 <= I < N")
    return Shard(int(match[1]), int(match[2]))


def positive(text: str) -> int:
    if not re.fullmatch(r"[0-9]+", text) or int(text) < 1:
        raise argparse.ArgumentTypeError(f"'{text}' is not a positive whole number")
    return int(text)


def slurm_time(text: str) -> str:
    if not re.fullmatch(r"([0-9]+-)?[0-9]+:[0-9][0-9]:[0-9][0-9]", text):
        raise argparse.ArgumentTypeError(f"'{text}' is not HH:MM:SS (or D-HH:MM:SS)")
    return text


def control_character(text: str) -> Optional[str]:
    return next((c for c in text if ord(c) < 0x20 or 0x7f <= ord(c) < 0xa0), None)


def plain_text(text: str) -> str:
    """A value that goes into the Slurm script or the logs: a control
    character (a newline above all) would start a line of its own."""
    found = control_character(text)
    if found is not None:
        raise argparse.ArgumentTypeError(f"{text!r} holds the control character {found!r}")
    return text


def slurm_text(text: str) -> str:
    """A value written between double quotes in an #SBATCH line."""
    plain_text(text)
    if '"' in text or "\\" in text:
        raise argparse.ArgumentTypeError(f"{text!r} holds a double quote or a backslash, "
                                         f"which an #SBATCH line cannot carry")
    return text


def sbatch_option(text: str) -> str:
    plain_text(text)
    if not text.startswith("-"):
        raise argparse.ArgumentTypeError(f"{text!r} is not an sbatch option (such as --mem=4G)")
    return text


def seconds_option(text: str) -> float:
    try:
        value = float(text)
    except ValueError:
        value = float("nan")
    if not value > 0 or value == float("inf"):
        raise argparse.ArgumentTypeError(f"'{text}' is not a positive number of seconds")
    return value


def size_option(text: str) -> int:
    try:
        return size_bytes(text)
    except ValueError as err:
        raise argparse.ArgumentTypeError(str(err))


def building_options(parser: argparse.ArgumentParser, out=plain_text) -> None:
    parser.add_argument("inventory", metavar="INVENTORY",
                        help="CSV file of buildings, or a folder of BIM files *.json")
    parser.add_argument("--out", required=True, type=out, metavar="DIR", help="output folder")
    parser.add_argument("--keep", choices=("all", "edp", "none"),
                        help="files kept per building: all; edp (the EVENT file is removed "
                             "once summed up); none (only the results row); default all, "
                             "in a study none")
    parser.add_argument("--getRV", action="store_true", dest="get_rv",
                        help="run Ventrix with --getRV (100 mph, drag 1 for every building)")
    parser.add_argument("--report", action="store_true",
                        help="also run wind_report --no-figures --check per building "
                             "(column 'check')")
    parser.add_argument("--force", action="store_true",
                        help="redo every building, also those with complete results")
    parser.add_argument("--ventrix", metavar="PATH", help="the Ventrix program to run")
    study = parser.add_argument_group(
        "study", "every building, event and realisation its own wind, simulated in-process")
    study.add_argument("--study", action="store_true",
                       help="simulate with windload, each realisation with its own seed and "
                            "the building's exposure (results per realisation, study.csv)")
    study.add_argument("--realisations", type=realisation_count, metavar="R",
                       help="realisations per building and event (default 1)")
    study.add_argument("--study-seed", type=study_seed, metavar="S",
                       help=f"the seed the derived seeds start from (default "
                            f"{DEFAULT_STUDY_SEED})")
    study.add_argument("--seeds", choices=("derived", "bim"),
                       help="derived (default): a counter-based stream keyed by the building "
                            "id, with the study seed, the event and r; bim: the simulator's "
                            "generator, the event's own seed (column 'seed') starts "
                            "realisation 0")
    parser.add_argument("--quillon", metavar="PATH", help="the Quillon program to run")
    limits = parser.add_argument_group("limits per building")
    limits.add_argument("--building-time", type=seconds_option, metavar="SECONDS",
                        help="wall time a building's programs may take together before the "
                             "building fails (default 3600)")
    limits.add_argument("--building-memory", type=size_option, metavar="SIZE",
                        help="memory each run of Ventrix or Quillon may take, such as 4G, "
                             "or none "
                             "(default: four fifths of the machine's, or the Slurm task's, "
                             "memory shared by the workers, at least 1G)")
    parser.add_argument("--units", choices=("building", "si"), default="building",
                        help="units of floors.csv: the building's (its length unit, kips) "
                             "or SI (m, kN); default building")
    parser.add_argument("--response", action="store_true",
                        help="also each building's demands (peak drift ratio, floor "
                             "acceleration and displacement) from a linear model of it: "
                             "columns period, damping, floor_mass, else defaults")
    parser.add_argument("--series", choices=("npz",),
                        help="also write each building's force series to DIR/series/ID.npz "
                             "(numpy's format: forces steps x floors in kips, dt, elevations)")


def subset_options(parser: argparse.ArgumentParser) -> None:
    subset = parser.add_argument_group("a subset", "work on some buildings only; the others "
                                       "keep their results as they are")
    subset.add_argument("--only", action="append", default=[], metavar="ID[,ID...]",
                        help="these buildings only (repeatable)")
    subset.add_argument("--only-file", action="append", default=[], metavar="FILE",
                        help="the buildings whose ids FILE lists, one a line (repeatable)")
    subset.add_argument("--retry-failed", action="store_true",
                        help="only the buildings whose last result failed")


def parse_args(argv: Optional[List[str]]) -> argparse.Namespace:
    parser = argparse.ArgumentParser(
        prog="wind_batch", description="Runs Ventrix (and Quillon, where a SAM file is "
        "given) on every building of an inventory, on this machine or as a Slurm job array, "
        "and sums up the results.", epilog="Exit status: 0 all buildings succeeded (check: all "
        "would run), 1 some failed (check: some are refused), 2 usage or inventory error.")
    parser.add_argument("--version", action="version", version=f"wind_batch {__version__}")
    commands = parser.add_subparsers(dest="command", required=True, metavar="COMMAND")

    run = commands.add_parser("run", help="process the inventory on this machine")
    building_options(run)
    run.add_argument("-j", "--jobs", type=positive, default=usable_cores(), metavar="N",
                     help="worker processes (default: the usable cores, here %(default)s)")
    run.add_argument("--shard", type=shard_option, metavar="I/N",
                     help="process only the I-th of N equal slices (0-based), as one "
                          "Slurm array task does; `collect` merges the slices")
    subset_options(run)

    submit = commands.add_parser("submit", help="run the inventory as a Slurm job array")
    building_options(submit, out=slurm_text)
    subset_options(submit)
    submit.add_argument("--tasks", type=positive, required=True, metavar="T",
                        help="array tasks, each a slice of the inventory")
    submit.add_argument("--partition", type=slurm_text, metavar="P")
    submit.add_argument("--account", type=slurm_text, metavar="A")
    submit.add_argument("--time", type=slurm_time, metavar="HH:MM:SS",
                        help="time limit of each task")
    submit.add_argument("--sbatch-option", action="append", default=[], type=sbatch_option,
                        metavar="OPT",
                        help="one more #SBATCH line, e.g. --sbatch-option=--mem=4G "
                             "(repeatable)")
    submit.add_argument("--dry-run", action="store_true",
                        help="write DIR/slurm/batch.sbatch and submit nothing")
    submit.add_argument("--wait", action="store_true",
                        help="wait for the array, then collect")

    check = commands.add_parser("check", help="read the inventory as run does and run "
                                "nothing: the buildings refused, and implausible values")
    check.add_argument("inventory", metavar="INVENTORY",
                       help="CSV file of buildings, or a folder of BIM files *.json")
    check.add_argument("--study", action="store_true",
                       help="also refuse what a study refuses: its seed and exposure cells")
    check.add_argument("--seeds", choices=("derived", "bim"),
                       help="the study's seeds (default derived): bim also checks each "
                            "event's own seed")
    check.add_argument("--response", action="store_true",
                       help="also refuse what --response refuses: the building model's "
                            "period, damping and floor mass")

    collect = commands.add_parser("collect", help="merge the shards' results into "
                                  "DIR/results.csv and DIR/summary.md")
    collect.add_argument("out", type=plain_text, metavar="DIR")
    return parser.parse_args(argv)


def realisation_count(text: str) -> int:
    count = positive(text)
    if count > MAX_REALISATIONS:
        raise argparse.ArgumentTypeError(f"'{text}' is more realisations than the stream's "
                                         f"counter holds ({MAX_REALISATIONS})")
    return count


def study_seed(text: str) -> int:
    try:
        return check_seed(int(text) if text.isascii() and text.isdigit() else None)
    except SeedError:
        raise argparse.ArgumentTypeError(f"'{text}' is not a whole number from {FIRST_SEED} "
                                         f"to {LAST_SEED}")


def study_settings(args: argparse.Namespace) -> Optional[StudySettings]:
    given = [name for name in ("realisations", "study_seed", "seeds")
             if getattr(args, name) is not None]
    if not args.study:
        if given:
            raise ProgramError(f"--{given[0].replace('_', '-')} belongs to a study: add --study")
        return None
    if args.get_rv or args.report:
        raise ProgramError("--study takes neither --getRV nor --report")
    return StudySettings(realisations=args.realisations or 1,
                         study_seed=DEFAULT_STUDY_SEED if args.study_seed is None
                         else args.study_seed, seeds=args.seeds or "derived")


def error(text: str) -> int:
    print(f"wind_batch: error: {text}", file=sys.stderr)
    return USAGE_ERROR


def given_limits(args: argparse.Namespace):
    """The limits per building of the command line; a local run fills in the
    defaults for its workers, a submit leaves that to each task."""
    given = Limits(args.building_time, args.building_memory)
    return default_limits(given, args.jobs) if args.command == "run" else given


def prepare(args: argparse.Namespace):
    """The inventory, the options and the programs' provenance, or an error."""
    study = study_settings(args)
    inventory = read_inventory(pathlib.Path(args.inventory))
    check_extra_columns(inventory)
    ventrix = quillon = None
    if study:     # simulated in-process, with the programs' writers: no program runs
        programs = {"windload": describe(bindings())}
    else:
        ventrix = find_program("Ventrix", args.ventrix)
        if ventrix is None:
            raise ProgramError("cannot find Ventrix: give --ventrix PATH")
        quillon = find_program("Quillon", args.quillon)
        if quillon is None and any(b.sam for b in inventory.buildings):
            raise ProgramError("buildings have SAM files but Quillon cannot be found: "
                               "give --quillon PATH")
        programs = {"Ventrix": describe(ventrix), "Quillon": describe(quillon)}
    keep = args.keep or ("none" if study else "all")
    options = Options(out=pathlib.Path(args.out).resolve(), ventrix=ventrix,
                      quillon=quillon, report=find_report() if args.report else None,
                      get_rv=args.get_rv, keep=keep, study=study,
                      limits=given_limits(args), units=args.units, series=args.series,
                      response=args.response)
    return inventory, options, programs


def submit_plan(args: argparse.Namespace, chosen: Selection):
    return SubmitPlan(tasks=args.tasks, partition=args.partition, account=args.account,
                      time=args.time, sbatch_options=tuple(args.sbatch_option),
                      force=args.force, dry_run=args.dry_run, wait=args.wait,
                      selection=chosen)


class UsageError(Exception):
    """The command line cannot be carried out as given."""


def usable_out(out: pathlib.Path, inventory) -> None:
    """--out is, or can be made, a folder of its own that this process can write in."""
    if out.exists() and not out.is_dir():
        raise UsageError(f"--out '{out}' is not a folder")
    if inventory.kind == "folder" and out.resolve() == inventory.path:
        raise UsageError(f"--out '{out}' is the inventory folder, whose every *.json "
                         f"is read as a building: give a folder of its own")
    read = [pathlib.Path(inventory.path)] + [pathlib.Path(b.sam) for b in inventory.buildings
                                             if b.sam]
    for name in names.WRITTEN:
        target = (out / name).resolve()
        clash = next((path for path in read if path.resolve() == target), None)
        if clash is not None:
            raise UsageError(f"--out '{out}' would overwrite '{clash}', which the batch "
                             f"reads, with its {name}: give a folder of its own")
    try:
        out.mkdir(parents=True, exist_ok=True)
    except OSError as err:
        raise UsageError(f"cannot make --out '{out}': {err.strerror}")


def open_files_for(jobs: int) -> None:
    """The main process keeps two descriptors per worker (its pipe and its
    exit sentinel) beside a few dozen of its own: raise the soft limit as far
    as needed and allowed, or refuse -j."""
    need = 2 * jobs + 64
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft != resource.RLIM_INFINITY and need > soft:
        allowed = need if hard == resource.RLIM_INFINITY else min(need, hard)
        resource.setrlimit(resource.RLIMIT_NOFILE, (allowed, hard))
        if need > allowed:
            raise UsageError(f"-j {jobs} needs about {need} open files, more than this "
                             f"process may open ({hard}): give a smaller -j or raise "
                             f"the limit (ulimit -n)")


@contextlib.contextmanager
def locked(out: pathlib.Path, shard: Optional[str] = None):
    """DIR locked for this command, and free of a job array that still runs
    in it (a shard is part of that array). Yields a function that releases
    the lock early: a submit lets go of it once its array is queued, since
    the array's tasks take it."""
    try:
        fds = lock_folder(out, shard)
    except OSError as err:
        raise UsageError(f"cannot write in --out '{out}': {err.strerror}")
    except FolderBusy:
        # The array's running tasks hold the folder: name the array, which is
        # what to wait for or cancel, rather than one of its tasks.
        if shard is None:
            refuse_running_array(out)
        raise

    def unlock() -> None:
        release(fds)
        fds.clear()
    try:
        if shard is None:
            refuse_running_array(out)
        yield unlock
    finally:
        unlock()


def refuse_running_array(out: pathlib.Path) -> None:
    """UsageError when the job array of a submit on DIR is pending or running."""
    running = active_job(out)
    if running is not None:
        raise UsageError(f"the job array of a submit on '{out}' is still "
                         f"{'/'.join(running[1]).lower()}: {still_running(running[0], out)}")


SHOWN_WARNINGS = 10


def say_implausible(inventory) -> None:
    warnings = warnings_of(inventory.buildings)
    for line in warnings[:SHOWN_WARNINGS]:
        print(f"wind_batch: warning: {line}", file=sys.stderr)
    if len(warnings) > SHOWN_WARNINGS:
        print(f"wind_batch: warning: {len(warnings) - SHOWN_WARNINGS} more implausible values "
              f"(wind_batch check {inventory.path} lists them all)", file=sys.stderr)


def main(argv: Optional[List[str]] = None) -> int:
    args = parse_args(argv)
    # The commands' own modules load numpy (about 0.1 s), which --help and a
    # refused argument do without: they are imported once the arguments stand.
    from windload.batch.collect import collect
    from windload.batch.run import JournalError, ModeError, run_batch
    catch_signals()
    try:
        if args.command == "collect":
            out = pathlib.Path(args.out)
            if not out.is_dir():
                return collect(out)
            with locked(out):
                return collect(out)
        if args.command == "check":
            inventory = read_inventory(pathlib.Path(args.inventory))
            if args.seeds and not args.study:
                raise UsageError("--seeds belongs to a study: add --study")
            settings = StudySettings(1, DEFAULT_STUDY_SEED, args.seeds or "derived")
            return report(inventory, lambda building: (
                args.study and study_refusal(building, inventory.kind == "csv", settings))
                or (args.response and model_refusal(building)) or None)
        inventory, options, programs = prepare(args)
        out = pathlib.Path(options.out)
        usable_out(out, inventory)
        if not getattr(args, "shard", None):
            say_implausible(inventory)
        chosen = selection(args.only, args.only_file, args.retry_failed, inventory.buildings)
        if args.command == "run":
            from windload.files import eventtext
            if eventtext.compiled_reals is None:
                print(f"wind_batch: {eventtext.WITHOUT_COMPILED_READER}", file=sys.stderr)
            open_files_for(args.jobs)
            with locked(out, args.shard.tag if args.shard else None):
                return run_batch(inventory=inventory, options=options, programs=programs,
                                 jobs=args.jobs, shard=args.shard, force=args.force,
                                 launched=LAUNCHED, selection=chosen)
        try:
            with locked(out) as unlock:
                submitted = submit(submit_plan(args, chosen), inventory, options,
                                   queued=unlock)
        except SubmitError as err:
            return error(str(err))
        if not submitted.ended:
            return submitted.status
        with locked(out):
            status = collect(options.out)
        return submitted.status or status
    except (InventoryError, ProgramError, UsageError, FolderBusy, JournalError,
            ModeError) as err:
        return error(str(err))
    except OSError as err:       # a full disk, a folder made read-only midway
        where = f"'{err.filename}'" if err.filename else "in --out"
        return error(f"cannot write {where}: {err.strerror or err}")
    except Interrupted as stop:
        print(f"wind_batch: stopped by {stop}; finished buildings are journalled, "
              f"run the same command again to do the rest", file=sys.stderr)
        return 128 + stop.signum
