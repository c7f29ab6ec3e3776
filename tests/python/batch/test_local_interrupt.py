"""SIGTERM and SIGINT at random moments, then the same command again: the
results are complete and identical to an uninterrupted run, nothing is left
half-written."""
import json
import os
import random
import signal
import time

from batch_support import batch, building_files, inventory_rows, leftovers, results, write_inventory


def journal_lines_whole(out):
    for path in (out / "journal").glob("*.jsonl"):
        data = path.read_bytes()
        assert not data or data.endswith(b"\n"), path
        for line in data.splitlines():
            json.loads(line)


def test_interrupted_runs_resume_to_identical_results(tmp_path, programs):
    rows = inventory_rows(30)
    for row in rows:          # taller buildings, so that signals land mid-run
        if row["stories"].isdigit() and row["stories"] != "0":
            row["stories"] = str(int(row["stories"]) * 3)
    inventory = str(write_inventory(tmp_path / "inv", rows))
    reference = tmp_path / "reference"
    assert batch(programs, "run", inventory, "--out", str(reference), "-j", "3").returncode == 1
    # A Ventrix that dawdles, so that signals land mid-run however fast the machine.
    slow = tmp_path / "Ventrix"
    slow.write_text(f"#!/bin/sh\nsleep 0.2\nexec {programs[0]} \"$@\"\n")
    slow.chmod(0o755)
    programs = (str(slow), programs[1])
    out = tmp_path / "out"
    chance = random.Random(15)
    interrupted = 0
    started = out / "journal" / "local.json"     # written when a run starts its work
    for attempt in range(12):
        started.unlink(missing_ok=True)
        process = batch(programs, "run", inventory, "--out", str(out), "-j", "3",
                        start_new_session=True)
        deadline = time.monotonic() + 60
        while process.poll() is None and not started.exists() and time.monotonic() < deadline:
            time.sleep(0.01)
        time.sleep(chance.uniform(0.0, 0.4))
        which = chance.choice([signal.SIGTERM, signal.SIGINT])
        if which == signal.SIGINT:
            os.killpg(process.pid, signal.SIGINT)    # Ctrl-C reaches the whole group
        else:
            process.send_signal(signal.SIGTERM)
        _, err = process.communicate(timeout=60)
        assert process.returncode in (0, 1, 128 + which), err
        assert leftovers(out) == []
        journal_lines_whole(out)
        if process.returncode != 128 + which:
            break             # it had finished: nothing was left to do
        interrupted += 1
    assert interrupted >= 2
    done = batch(programs, "run", inventory, "--out", str(out), "-j", "3")
    assert done.returncode == 1, done.stderr
    assert results(out) == results(reference)
    assert building_files(out) == building_files(reference)
    assert leftovers(out) == []
    # Resuming did only what was missing: the last run found most buildings done.
    last = json.loads((out / "journal" / "local.json").read_text())
    assert last["ran"] < len(rows)
