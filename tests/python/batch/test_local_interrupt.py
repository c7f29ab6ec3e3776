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


def held_ventrix(folder, ventrix):
    """Ventrix behind a gate that lets `folder`/limit runs through and holds
    every later one until the batch stops it, so that a signal always finds
    the batch with work left, however fast the machine."""
    folder.mkdir()
    gate = folder / "ventrix"
    gate.write_text(f"""#!/bin/sh
n=0
while [ "$n" -lt "$(cat '{folder}/limit')" ]; do
  mkdir '{folder}/ticket-'"$n" 2>/dev/null && exec '{ventrix}' "$@"
  n=$((n + 1))
done
exec sleep 60
""")
    gate.chmod(0o755)
    return gate


def open_gate(folder, limit):
    for ticket in folder.glob("ticket-*"):
        ticket.rmdir()
    (folder / "limit").write_text(str(limit))


def test_interrupted_runs_resume_to_identical_results(tmp_path, programs):
    rows = inventory_rows(30)
    inventory = str(write_inventory(tmp_path / "inv", rows))
    reference = tmp_path / "reference"
    assert batch(programs, "run", inventory, "--out", str(reference), "-j", "3").returncode == 1
    gate = tmp_path / "gate"
    held = (str(held_ventrix(gate, programs[0])), programs[1])
    out = tmp_path / "out"
    chance = random.Random(15)
    # Each run lets at most 3 buildings through Ventrix, so after 6 runs more
    # than 3 are still to do: every run is stopped with work left.
    for attempt in range(6):
        open_gate(gate, chance.randint(1, 3))
        process = batch(held, "run", inventory, "--out", str(out), "-j", "3",
                        start_new_session=True)
        deadline = time.monotonic() + 60
        while not (gate / "ticket-0").exists() and time.monotonic() < deadline:
            time.sleep(0.01)
        time.sleep(chance.uniform(0.0, 0.4))
        which = chance.choice([signal.SIGTERM, signal.SIGINT])
        if which == signal.SIGINT:
            os.killpg(process.pid, signal.SIGINT)    # Ctrl-C reaches the whole group
        else:
            process.send_signal(signal.SIGTERM)
        _, err = process.communicate(timeout=60)
        assert process.returncode == 128 + which, err
        assert leftovers(out) == []
        journal_lines_whole(out)
    open_gate(gate, len(rows))
    done = batch(held, "run", inventory, "--out", str(out), "-j", "3")
    assert done.returncode == 1, done.stderr
    assert results(out) == results(reference)
    assert building_files(out) == building_files(reference)
    assert leftovers(out) == []
    # Resuming did only what was missing: the last run found the earlier runs' buildings done.
    last = json.loads((out / "journal" / "local.json").read_text())
    assert last["ran"] < len(rows)
