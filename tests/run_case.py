#!/usr/bin/env python3
"""Runs Ventrix or Quillon on case folders (layout in tests/cases/README.md)
and names each case that fails.

  run_case.py --ventrix V --quillon Q --examples DIR CASE...

A case under a folder named ventrix/ runs Ventrix, one under quillon/ runs
Quillon. Exit status 0 when every case passed, 1 when one failed, 77 when
every case was skipped.
"""

import argparse
import concurrent.futures
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
from dataclasses import dataclass
from typing import Dict, List, Optional, Tuple

__version__ = "1.0"

# Every run gets this umask: a new output file then gets 0640, which tells
# it apart from a replaced one that kept the 0644 of the case's input.
RUN_UMASK = 0o027
SKIPPED = 77

SERIES = re.compile(rb'"data": \[([^\[\]]*)\]')
RANGE = re.compile(rb'"pressure": \[([^\[\]{}]*)\]')


@dataclass(frozen=True)
class Program:
    path: str
    # Options that take the following argument as their path.
    file_options: Tuple[str, ...]
    output_option: str


@dataclass(frozen=True)
class Options:
    programs: Dict[str, Program]
    examples: str
    sanitized: bool


Entry = Tuple
Snapshot = Dict[str, Entry]


def read(path: str) -> bytes:
    with open(path, "rb") as f:
        return f.read()


def read_lines(path: str) -> List[str]:
    with open(path, encoding="utf-8") as f:
        return f.read().splitlines()


def read_if_present(path: str) -> Optional[bytes]:
    return read(path) if os.path.exists(path) else None


def snapshot(folder: str) -> Snapshot:
    """Every entry below folder: a file's mode and bytes, a link's target,
    a folder's mode."""
    found = {}
    for root, dirs, files in os.walk(folder):
        for name in dirs + files:
            path = os.path.join(root, name)
            info = os.lstat(path)
            if os.path.islink(path):
                entry = ("link", os.readlink(path))
            elif os.path.isdir(path):
                entry = ("folder", info.st_mode)
            else:
                entry = ("file", info.st_mode, read(path))
            found[os.path.relpath(path, folder)] = entry
    return found


def output_argument(program: Program, arguments: List[str]) -> Optional[str]:
    """The output path the run is given: the argument after the last output
    option, as the program scans its command line."""
    path = None
    i = 0
    while i < len(arguments):
        if arguments[i] in program.file_options:
            value = arguments[i + 1] if i + 1 < len(arguments) else None
            if arguments[i] == program.output_option:
                path = value
            i += 1
        i += 1
    return path


# Sets the limits given as its first argument, then becomes the program. A
# write beyond the file size limit must fail with an error the program sees
# instead of killing it.
LAUNCHER = """
import json, os, resource, signal, sys
signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
for kind, value in json.loads(sys.argv[1]):
    resource.setrlimit(getattr(resource, kind), (value, value))
os.execv(sys.argv[2], sys.argv[2:])
"""


def parse_limits(case: str) -> List[Tuple[str, int]]:
    """Lines "fsize <bytes>" or "as <bytes>" of the case's limits file."""
    path = os.path.join(case, "limits")
    if not os.path.exists(path):
        return []
    kinds = {"fsize": "RLIMIT_FSIZE", "as": "RLIMIT_AS"}
    limits = []
    for line in read_lines(path):
        kind, value = line.split()
        limits.append((kinds[kind], int(value)))
    return limits


def run(command: List[str], cwd: str, limits: List[Tuple[str, int]]) -> subprocess.CompletedProcess:
    if limits:
        command = [sys.executable, "-c", LAUNCHER, json.dumps(limits)] + command
    return subprocess.run(command, cwd=cwd, capture_output=True)


def mask(event_text: bytes) -> bytes:
    """The EVENT text with each force series replaced by <series N>, equal
    series sharing N, and each pressure range replaced by <range>."""
    numbers: Dict[bytes, int] = {}

    def series(match: "re.Match[bytes]") -> bytes:
        number = numbers.setdefault(match.group(1), len(numbers) + 1)
        return b'"data": <series %d>' % number

    return RANGE.sub(b'"pressure": <range>', SERIES.sub(series, event_text))


def check_built_events(event_text: bytes, areas: List[float]) -> Optional[str]:
    """Each floor of each built event: 6000 reals, and the pressure range
    [min(0, min f/A), max(0, max f/A)] exactly, strictly around 0."""
    built = [e for e in json.loads(event_text)["Events"]
             if isinstance(e, dict) and e.get("type") == "Wind" and "timeSeries" in e]
    if len(built) != len(areas):
        return "%d built events, %d areas given" % (len(built), len(areas))
    for number, (event, area) in enumerate(zip(built, areas), 1):
        for floor, (series, pressure) in enumerate(zip(event["timeSeries"], event["pressure"]), 1):
            data = series["data"]
            where = "built event %d floor %d" % (number, floor)
            if len(data) != 6000 or not all(isinstance(x, float) for x in data):
                return where + ": not 6000 reals"
            ratios = [x / area for x in data]
            expected = [min([0.0] + ratios), max([0.0] + ratios)]
            found = pressure["pressure"]
            if [repr(x) for x in found] != [repr(x) for x in expected]:
                return where + ": pressure range %r, expected %r" % (found, expected)
            if not found[0] < 0.0 < found[1]:
                return where + ": pressure range %r does not straddle 0" % (found,)
    return None


def expect_bytes(name: str, actual: Optional[bytes], expected: Optional[bytes]) -> Optional[str]:
    if actual == expected:
        return None
    if actual is None or expected is None:
        return "%s: got %s, expected %s" % (
            name, "none" if actual is None else "%d bytes" % len(actual),
            "none" if expected is None else "%d bytes" % len(expected))
    at = next((i for i, (a, b) in enumerate(zip(actual, expected)) if a != b),
              min(len(actual), len(expected)))
    return "%s differs at byte %d: got %r, expected %r" % (
        name, at, actual[max(0, at - 30):at + 50], expected[max(0, at - 30):at + 50])


def expected_mode(path: str) -> int:
    """What a plain open for writing would leave: the replaced file's mode,
    or 0666 less the umask for a new file."""
    return os.stat(path).st_mode & 0o7777 if os.path.exists(path) else 0o666 & ~RUN_UMASK


def substituted(path: str, options: Options) -> List[str]:
    return [line.replace("@EXAMPLES@", options.examples) for line in read_lines(path)]


def check_run(name: str, case: str, result: subprocess.CompletedProcess, expected_status: int,
              prefix: str) -> Optional[str]:
    """Status and both streams; the expected files are prefix + the stream's
    name."""
    if result.returncode != expected_status:
        return "%sstatus %d, expected %d; stderr %r" % (
            name, result.returncode, expected_status, result.stderr[-300:])
    for stream, actual in (("stdout", result.stdout), ("stderr", result.stderr)):
        expected = read_if_present(os.path.join(case, prefix + stream)) or b""
        failure = expect_bytes(name + stream, actual, expected)
        if failure:
            return failure
    return None


def check_output(case: str, output: bytes) -> Optional[str]:
    """The output against the case's output, output_masked (with areas) and
    digest files, each where present."""
    expected = read_if_present(os.path.join(case, "output"))
    if expected is not None:
        failure = expect_bytes("output file", output, expected)
        if failure:
            return failure
    masked = read_if_present(os.path.join(case, "output_masked"))
    if masked is not None:
        failure = expect_bytes("masked output file", mask(output), masked.rstrip(b"\n"))
        if failure:
            return failure
        areas = [float(line) for line in read_lines(os.path.join(case, "areas"))]
        failure = check_built_events(output, areas)
        if failure:
            return failure
    digest_path = os.path.join(case, "digest")
    if os.path.exists(digest_path):
        expected_digest = [l for l in read_lines(digest_path) if l and not l.startswith("#")][0]
        actual = hashlib.sha256(output).hexdigest()
        if actual != expected_digest:
            return "output file digest %s, expected %s" % (actual, expected_digest)
    return None


def expects_output(case: str, prefix: str) -> bool:
    names = ("output", "output_masked", "digest") if not prefix else (prefix + "output",)
    return any(os.path.exists(os.path.join(case, n)) for n in names)


class Run:
    """One program run in the case's folder: the output path it names, as
    the file a link there resolves to, and the mode that file must get."""

    def __init__(self, program: Program, arguments: List[str], folder: str):
        self.program = program
        self.arguments = arguments
        named = output_argument(program, arguments)
        self.output = os.path.realpath(os.path.join(folder, named)) if named else None
        self.mode = expected_mode(self.output) if self.output else None

    def written(self, folder: str) -> Tuple[Optional[str], Optional[bytes], Optional[str]]:
        """The output's name within folder, its bytes and what is wrong
        with it."""
        if self.output is None or not os.path.isfile(self.output):
            return None, None, "no output file at %s" % self.output
        mode = os.stat(self.output).st_mode & 0o7777
        if mode != self.mode:
            return None, None, "output file mode %o, expected %o" % (mode, self.mode)
        return os.path.relpath(self.output, folder), read(self.output), None


def run_checks(case: str, options: Options) -> Optional[str]:
    program = options.programs[os.path.basename(os.path.dirname(os.path.abspath(case)))]
    limits = parse_limits(case)
    if options.sanitized and any(kind == "RLIMIT_AS" for kind, _ in limits):
        return "skip"
    with tempfile.TemporaryDirectory() as scratch:
        folder = os.path.realpath(scratch)
        if os.path.isdir(os.path.join(case, "input")):
            shutil.copytree(os.path.join(case, "input"), folder, dirs_exist_ok=True, symlinks=True)
        before = snapshot(folder)
        first = Run(program, substituted(os.path.join(case, "args"), options), folder)
        result = run([program.path] + first.arguments, folder, limits)
        expected_status = int(read(os.path.join(case, "status")))
        failure = check_run("", case, result, expected_status, "")
        if failure:
            return failure
        after = snapshot(folder)
        if expected_status != 0:
            changed = sorted(k for k in set(before) | set(after) if before.get(k) != after.get(k))
            return "a failed run changed " + ", ".join(changed) if changed else None

        outputs = set()
        if expects_output(case, ""):
            name, output, failure = first.written(folder)
            failure = failure or check_output(case, output)
            if failure:
                return failure
            outputs.add(name)
        failure = follow_with_quillon(case, folder, options, outputs)
        if failure:
            return failure
        after = snapshot(folder)
        stray = sorted(k for k in set(after) - set(before) - outputs)
        changed = sorted(k for k in before if k not in outputs and before[k] != after.get(k))
        if stray or changed:
            return "files left or changed: " + ", ".join(stray + changed)
        return None


def follow_with_quillon(case: str, folder: str, options: Options, outputs: set) -> Optional[str]:
    """The Quillon run a Ventrix case may ask for, in the same folder."""
    arguments_path = os.path.join(case, "quillon_args")
    if not os.path.exists(arguments_path):
        return None
    quillon = options.programs["quillon"]
    then = Run(quillon, substituted(arguments_path, options), folder)
    result = run([quillon.path] + then.arguments, folder, [])
    failure = check_run("Quillon ", case, result, 0, "quillon_")
    if failure:
        return failure
    name, output, failure = then.written(folder)
    if failure:
        return "Quillon " + failure
    failure = expect_bytes("Quillon output file", output,
                           read(os.path.join(case, "quillon_output")).rstrip(b"\n"))
    if failure:
        return failure
    outputs.add(name)
    return None


def run_case(case: str, options: Options) -> Optional[str]:
    """Returns None when the case passes, "skip", or the reason it fails."""
    try:
        return run_checks(case, options)
    except Exception as error:  # a broken case names itself like a failing one
        return "%s: %s" % (type(error).__name__, error)


def main(argv: Optional[List[str]] = None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--version", action="version", version="%(prog)s " + __version__)
    parser.add_argument("--ventrix", required=True, help="the built Ventrix")
    parser.add_argument("--quillon", required=True, help="the built Quillon")
    parser.add_argument("--examples", required=True, help="the examples/ folder")
    parser.add_argument("--sanitized", action="store_true",
                        help="skip cases that limit the address space")
    parser.add_argument("--jobs", type=int, default=4, help="cases run at once (default 4)")
    parser.add_argument("cases", nargs="+", help="case folders, under ventrix/ or quillon/")
    arguments = parser.parse_args(argv)
    options = Options(
        programs={
            "ventrix": Program(os.path.abspath(arguments.ventrix),
                               ("--filenameBIM", "--filenameEVENT"), "--filenameEVENT"),
            "quillon": Program(os.path.abspath(arguments.quillon),
                               ("--filenameBIM", "--filenameEVENT", "--filenameSAM",
                                "--filenameEDP"), "--filenameEDP"),
        },
        examples=os.path.abspath(arguments.examples),
        sanitized=arguments.sanitized)
    # Once, before any run starts: the runs inherit it, and nothing changes
    # it afterwards.
    os.umask(RUN_UMASK)
    cases = [os.path.abspath(c) for c in arguments.cases]

    failed = skipped = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, arguments.jobs)) as pool:
        futures = {pool.submit(run_case, c, options): c for c in cases}
        for done, future in enumerate(concurrent.futures.as_completed(futures), 1):
            name = os.path.relpath(futures[future], os.path.dirname(os.path.dirname(futures[future])))
            failure = future.result()
            progress = "[%d/%d] " % (done, len(cases)) if len(cases) > 1 else ""
            if failure == "skip":
                skipped += 1
                print("%sskip %s (address-space limit under the sanitizers)" % (progress, name))
            elif failure:
                failed += 1
                print("%sFAIL %s: %s" % (progress, name, failure))
            else:
                print("%sok   %s" % (progress, name))
            sys.stdout.flush()
    if len(cases) > 1:
        print("%d of %d cases failed" % (failed, len(cases)))
    if failed:
        return 1
    return SKIPPED if skipped == len(cases) else 0


if __name__ == "__main__":
    sys.exit(main())
