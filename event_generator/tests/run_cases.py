#!/usr/bin/python3
"""Runs Ventrix on every case folder under cases/ (layout in cases/README.md)
and names each case that fails."""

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

EARLIER_EVENT = b"an EVENT file from an earlier run\n"
SERIES = re.compile(rb'"data": \[([^\[\]]*)\]')
RANGE = re.compile(rb'"pressure": \[([^\[\]{}]*)\]')


def read(path):
    with open(path, "rb") as f:
        return f.read()


def read_lines(path):
    with open(path, encoding="utf-8") as f:
        return f.read().splitlines()


def snapshot(folder):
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


def event_argument(arguments):
    """The EVENT path the run is given: the argument after the last
    --filenameEVENT."""
    path = None
    i = 0
    while i < len(arguments):
        if arguments[i] == "--filenameEVENT":
            path = arguments[i + 1] if i + 1 < len(arguments) else None
            i += 1
        elif arguments[i] == "--filenameBIM":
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


def parse_limits(case):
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


def run(command, cwd, limits):
    if limits:
        command = [sys.executable, "-c", LAUNCHER, json.dumps(limits)] + command
    return subprocess.run(command, cwd=cwd, capture_output=True)


def mask(event_text):
    """The EVENT text with each force series replaced by <series N>, equal
    series sharing N, and each pressure range replaced by <range>."""
    numbers = {}

    def series(match):
        number = numbers.setdefault(match.group(1), len(numbers) + 1)
        return b'"data": <series %d>' % number

    return RANGE.sub(b'"pressure": <range>', SERIES.sub(series, event_text))


def check_built_events(event_text, areas):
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


def expect_bytes(name, actual, expected):
    if actual == expected:
        return None
    at = next((i for i, (a, b) in enumerate(zip(actual, expected)) if a != b),
              min(len(actual), len(expected)))
    return "%s differs at byte %d: got %r, expected %r" % (
        name, at, actual[max(0, at - 30):at + 50], expected[max(0, at - 30):at + 50])


def run_case(case, options):
    """Returns None when the case passes, else the reason it fails."""
    try:
        return run_checks(case, options)
    except Exception as error:  # a broken case names itself like a failing one
        return "%s: %s" % (type(error).__name__, error)


def run_checks(case, options):
    limits = parse_limits(case)
    if options.sanitized and any(kind == "RLIMIT_AS" for kind, _ in limits):
        return "skip"
    substitutions = {"@EXAMPLES@": options.examples}
    arguments = []
    for line in read_lines(os.path.join(case, "args")):
        for key, value in substitutions.items():
            line = line.replace(key, value)
        arguments.append(line)

    with tempfile.TemporaryDirectory() as scratch:
        folder = os.path.realpath(scratch)
        if os.path.isdir(os.path.join(case, "input")):
            shutil.copytree(os.path.join(case, "input"), folder, dirs_exist_ok=True, symlinks=True)
        earlier_path = os.path.join(folder, "EVENT.json")
        if not os.path.lexists(earlier_path):
            with open(earlier_path, "wb") as f:
                f.write(EARLIER_EVENT)
        before = snapshot(folder)
        event_path = os.path.join(folder, event_argument(arguments) or "EVENT.json")
        # Written through a temporary file, the EVENT file must still get
        # the mode a plain fopen would leave: the earlier file's, or 0666
        # less the umask for a new one.
        umask = os.umask(0)
        os.umask(umask)
        expected_mode = (os.stat(event_path).st_mode & 0o7777 if os.path.exists(event_path)
                         else 0o666 & ~umask)
        # A link at the EVENT path must stay as it is; the file it names is
        # the output.
        event_path = os.path.realpath(event_path)

        result = run([options.ventrix] + arguments, folder, limits)
        expected_status = int(read(os.path.join(case, "status")))
        if result.returncode != expected_status:
            return "status %d, expected %d; stderr %r" % (
                result.returncode, expected_status, result.stderr[-300:])
        stderr_path = os.path.join(case, "stderr")
        failure = (expect_bytes("stderr", result.stderr,
                                read(stderr_path) if os.path.exists(stderr_path) else b"")
                   or expect_bytes("stdout", result.stdout, b""))
        if failure:
            return failure

        after = snapshot(folder)
        if expected_status != 0:
            changed = sorted(k for k in set(before) | set(after) if before.get(k) != after.get(k))
            return "a failed run changed " + ", ".join(changed) if changed else None
        return check_written(case, folder, event_path, expected_mode, before, after, options)


def check_written(case, folder, event_path, expected_mode, before, after, options):
    if not os.path.isfile(event_path):
        return "no EVENT file at " + os.path.relpath(event_path, folder)
    event = read(event_path)
    outputs = {os.path.relpath(event_path, folder)}
    mode = os.stat(event_path).st_mode & 0o7777
    if mode != expected_mode:
        return "EVENT file mode %o, expected %o" % (mode, expected_mode)
    expected_path = os.path.join(case, "event")
    if os.path.exists(expected_path):
        failure = expect_bytes("EVENT file", event, read(expected_path))
        if failure:
            return failure
    masked_path = os.path.join(case, "event_masked")
    if os.path.exists(masked_path):
        failure = expect_bytes("masked EVENT file", mask(event), read(masked_path).rstrip(b"\n"))
        if failure:
            return failure
        areas = [float(line) for line in read_lines(os.path.join(case, "areas"))]
        failure = check_built_events(event, areas)
        if failure:
            return failure
    digest_path = os.path.join(case, "digest")
    if os.path.exists(digest_path):
        expected = [l for l in read_lines(digest_path) if l and not l.startswith("#")][0]
        actual = hashlib.sha256(event).hexdigest()
        if actual != expected:
            return "EVENT file digest %s, expected %s" % (actual, expected)

    quillon_args = os.path.join(case, "quillon_args")
    if os.path.exists(quillon_args):
        arguments = [l.replace("@EXAMPLES@", options.examples) for l in read_lines(quillon_args)]
        result = run([options.quillon] + arguments, folder, [])
        if result.returncode != 0:
            return "Quillon status %d; stderr %r" % (result.returncode, result.stderr[-300:])
        failure = (expect_bytes("Quillon stderr", result.stderr,
                                read(os.path.join(case, "quillon_stderr")))
                   or expect_bytes("EDP file", read(os.path.join(folder, "EDP.json")),
                                   read(os.path.join(case, "edp")).rstrip(b"\n")))
        if failure:
            return failure
        outputs.add("EDP.json")
        after = snapshot(folder)

    stray = sorted(k for k in set(after) - set(before) - outputs)
    changed = sorted(k for k in before if k not in outputs and before[k] != after.get(k))
    if stray or changed:
        return "files left or changed: " + ", ".join(stray + changed)
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--ventrix", required=True)
    parser.add_argument("--quillon", required=True)
    parser.add_argument("--cases", required=True)
    parser.add_argument("--examples", required=True)
    parser.add_argument("--sanitized", action="store_true",
                        help="skip cases that limit the address space")
    parser.add_argument("names", nargs="*", help="run only these cases")
    options = parser.parse_args()
    for name in ("ventrix", "quillon", "cases", "examples"):
        setattr(options, name, os.path.abspath(getattr(options, name)))
    names = options.names or sorted(
        n for n in os.listdir(options.cases) if os.path.isdir(os.path.join(options.cases, n)))

    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        results = list(pool.map(lambda n: run_case(os.path.join(options.cases, n), options), names))
    failed = 0
    for name, failure in zip(names, results):
        if failure == "skip":
            print("skip %s (address-space limit under the sanitizers)" % name)
        elif failure:
            failed += 1
            print("FAIL %s: %s" % (name, failure))
        else:
            print("ok   %s" % name)
    print("%d of %d cases failed" % (failed, len(names)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
