#!/usr/bin/python3
"""Fails the k-th storage request of one program run, for every k from 1 to
the number of requests the run makes, through the preloaded allocation shim.

Every such run must end one of two ways: exactly as the undisturbed run
(same status, streams and output bytes: the failure was absorbed, as stdio
does when a buffer cannot be had), or with "out of memory" as the last line
of standard error, status -1, the earlier output file untouched and no other
file left behind. Before the message, standard error must hold what the
undisturbed run had written by then.

  allocation_failure.py --shim SHIM --inputs DIR --output NAME -- PROGRAM ARGS...

The program runs in a fresh copy of DIR holding an earlier output file NAME.
The runs go to --jobs worker processes: by default 4, or $JOBS when that is
fewer (CTest runs other tests beside this one, so the machine's CPU count
would overload it).
"""

import argparse
import concurrent.futures
import os
import shutil
import subprocess
import sys
import tempfile

EARLIER_OUTPUT = b"an output file from an earlier run\n"
OUT_OF_MEMORY = b"out of memory\n"


def snapshot(folder):
    """Every file and folder below folder, with the bytes of each file."""
    found = {}
    for root, dirs, files in os.walk(folder):
        for name in dirs:
            found[os.path.relpath(os.path.join(root, name), folder)] = None
        for name in files:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, folder)] = f.read()
    return found


class Run:
    def __init__(self, options, scratch, k):
        self.folder = os.path.join(scratch, "run%d" % k)
        shutil.copytree(options.inputs, self.folder)
        with open(os.path.join(self.folder, options.output), "wb") as f:
            f.write(EARLIER_OUTPUT)
        self.before = snapshot(self.folder)
        env = dict(os.environ, LD_PRELOAD=os.path.abspath(options.shim), WINDLOAD_FAIL_AT=str(k),
                   WINDLOAD_ALLOC_COUNT=os.path.join(scratch, "count%d" % k))
        done = subprocess.run(options.command, cwd=self.folder, env=env,
                              stdin=subprocess.DEVNULL, capture_output=True)
        self.status, self.stdout, self.stderr = done.returncode, done.stdout, done.stderr
        self.after = snapshot(self.folder)
        shutil.rmtree(self.folder)


WORKERS = 4  # as many CTest slots as CMakeLists.txt gives these tests


def default_jobs():
    """WORKERS, or $JOBS when that is a smaller positive count."""
    try:
        jobs = int(os.environ.get("JOBS", ""))
    except ValueError:
        return WORKERS
    return jobs if 0 < jobs < WORKERS else WORKERS


worker = {}


def start_worker(options, scratch, expected):
    worker.update(options=options, scratch=scratch, expected=expected)


def judged_run(k):
    run = Run(worker["options"], worker["scratch"], k)
    return k, run.status, judge(run, worker["expected"])


def judge(run, expected):
    """Returns None when the run ended as it must, else what went wrong."""
    if run.status == 255 and run.stderr.endswith(OUT_OF_MEMORY):
        written = run.stderr[: -len(OUT_OF_MEMORY)]
        if not expected.stderr.startswith(written):
            return "standard error before the message differs: %r" % written[-200:]
        if not expected.stdout.startswith(run.stdout):
            return "standard output differs: %r" % run.stdout[-200:]
        if run.after != run.before:
            changed = sorted(set(run.after.items()) ^ set(run.before.items()))
            return "files changed: %s" % [name for name, _ in changed]
        return None
    if (run.status, run.stdout, run.stderr) != (expected.status, expected.stdout,
                                                expected.stderr):
        return "status %d, stderr %r, stdout %r" % (run.status, run.stderr[-300:],
                                                    run.stdout[-200:])
    if run.after != expected.after:
        return "output differs from the undisturbed run"
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--shim", required=True)
    parser.add_argument("--inputs", required=True)
    parser.add_argument("--output", required=True)
    parser.add_argument("--jobs", type=int, default=default_jobs())
    parser.add_argument("command", nargs="+")
    options = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="alloc-failure-") as scratch:
        expected = Run(options, scratch, 0)
        if expected.status != 0 or expected.after.get(options.output) == EARLIER_OUTPUT:
            sys.exit("the undisturbed run failed: status %d, %r" % (expected.status,
                                                                    expected.stderr[-300:]))
        with open(os.path.join(scratch, "count0")) as f:
            requests = int(f.read())

        faults, clean, absorbed = [], 0, 0
        # Processes, not threads: copying and comparing the files of twelve
        # thousand runs would otherwise queue on one interpreter lock.
        with concurrent.futures.ProcessPoolExecutor(
                options.jobs, initializer=start_worker,
                initargs=(options, scratch, expected)) as pool:
            for k, status, fault in pool.map(judged_run, range(1, requests + 1),
                                             chunksize=32):
                if fault:
                    faults.append("request %d of %d fails: %s" % (k, requests, fault))
                elif status == 255:
                    clean += 1
                else:
                    absorbed += 1

    print("%s: %d storage requests; failing each in turn: %d clean out-of-memory ends, "
          "%d absorbed with the exact result, %d faults"
          % (os.path.basename(options.command[0]), requests, clean, absorbed, len(faults)))
    for fault in faults[:50]:
        print("  " + fault)
    if clean == 0:
        print("  the shim never made a run fail: is it preloaded?")
    sys.exit(1 if faults or clean == 0 else 0)


if __name__ == "__main__":
    main()
