"""The batch's processes: workers replaced mid-batch, a main process killed
outright, two batches on one folder, errors inside a worker, and command
lines the machine cannot carry out."""
import json
import os
import pathlib
import resource
import shutil
import signal
import subprocess
import time

import pytest
from batch_support import (BROKEN, SANITIZED, batch, inventory_rows, leftovers, results,
                           write_inventory)
from support import WIND_BATCH

ROW = {"stories": "2", "height": "8", "width": "10", "units": "m", "windSpeed": "100",
       "dragCoefficient": "1.3", "sam": ""}


def wrapper(folder: pathlib.Path, real: str, body: str) -> str:
    """A Ventrix that does `body` first (in the building's folder) and then runs."""
    path = folder / "Ventrix"
    path.write_text(f"#!/bin/sh\n{body}\nexec {real} \"$@\"\n")
    path.chmod(0o755)
    return str(path)


def finish(process: subprocess.Popen, seconds: float = 120):
    """(status, stderr) of a batch, killing its whole session if it hangs."""
    try:
        _, err = process.communicate(timeout=seconds)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.communicate()
        pytest.fail("the batch hung")
    return process.returncode, err


def wait_until_gone(session: int, seconds: float = 60) -> None:
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            os.killpg(session, 0)
        except ProcessLookupError:
            return
        time.sleep(0.1)
    pytest.fail("processes of the killed batch live on")


def test_a_worker_replaced_mid_batch_does_not_hang(tmp_path, programs):
    """Replacing a dead worker forked while a thread imported matplotlib, and
    the fork hook waiting for that import deadlocked on logging's lock."""
    rows = [dict(ROW, id=name) for name in ("a", "x", "b")]
    inventory = str(write_inventory(tmp_path / "inv", rows))
    killer = wrapper(tmp_path, programs[0], 'case "$PWD" in */.x.partial) kill -KILL $PPID;; esac')
    process = batch((killer, programs[1]), "run", inventory, "--out", str(tmp_path / "out"),
                    "-j", "1", start_new_session=True)
    status, err = finish(process)
    assert status == 1, err
    by_id = {r["id"]: r for r in results(tmp_path / "out")}
    assert (by_id["a"]["status"], by_id["b"]["status"]) == ("ok", "ok")
    assert "worker process died (killed by SIGKILL)" in by_id["x"]["message"]
    assert "Traceback" not in err and "Exception ignored" not in err


def test_killed_main_process_ends_its_workers_and_the_lock_sees_them(tmp_path, programs):
    """Orphaned workers went on running Ventrix and died with tracebacks, and
    a second batch on the same folder deleted the first one's work."""
    rows = [r for r in inventory_rows(8) if r["id"] not in BROKEN]
    inventory = str(write_inventory(tmp_path / "inv", rows))
    out = tmp_path / "out"
    slow = wrapper(tmp_path, programs[0], "sleep 5")
    first = batch((slow, programs[1]), "run", inventory, "--out", str(out), "-j", "3",
                  start_new_session=True)
    deadline = time.monotonic() + 60
    while len(list(out.glob("buildings/.*.partial"))) < 3 and time.monotonic() < deadline:
        time.sleep(0.05)
    for command in (["run", inventory, "--out", str(out)], ["collect", str(out)]):
        second = batch(programs, *command)
        assert second.returncode == 2, second.stderr
        assert f"pid {first.pid} (" in second.stderr and "in use" in second.stderr
    first.send_signal(signal.SIGKILL)
    _, err = first.communicate()
    wait_until_gone(first.pid)
    assert "Traceback" not in err, err
    journalled = {json.loads(line)["id"] for line in
                  (out / "journal" / "local.jsonl").read_text().splitlines()}
    assert {p.name for p in (out / "buildings").iterdir()} == journalled
    done = batch(programs, "run", inventory, "--out", str(out))
    assert done.returncode == 0, done.stderr
    assert [r["status"] for r in results(out)] == ["ok"] * len(rows) and leftovers(out) == []


@pytest.mark.skipif(os.geteuid() != 0 or shutil.which("unshare") is None,
                    reason="mounting a small file system needs root and unshare")
def test_a_full_disk_fails_each_building_with_that_reason(tmp_path, programs):
    """A full disk while writing a building's files showed only "worker process died"."""
    rows = [dict(ROW, id=name) for name in ("a", "b")]
    inventory = str(write_inventory(tmp_path / "inv", rows))
    out = tmp_path / "out"
    (out / "buildings").mkdir(parents=True)
    # One page for the buildings: BIM.json takes it, so the EVENT and the log find none.
    mounted = ["unshare", "-m", "--propagation", "private", "sh", "-c",
               'mount -t tmpfs -o nr_blocks=1 tmpfs "$0/buildings" && exec "$@"', str(out)]
    done = subprocess.run([*mounted, *WIND_BATCH, "run", inventory, "--out", str(out),
                           "--ventrix", programs[0]], capture_output=True, text=True,
                          timeout=300)
    assert done.returncode == 1, done.stderr
    assert "Traceback" not in done.stderr
    for row in results(out):
        assert row["status"] == "failed" and "No space left on device" in row["message"], row


def test_command_lines_the_machine_cannot_carry_out(tmp_path, programs):
    """Each of these ended in a traceback or read the batch's own files as buildings."""
    folder = tmp_path / "bims"
    folder.mkdir()
    inventory = str(write_inventory(tmp_path / "inv", [dict(ROW, id="a")]))
    a_file = tmp_path / "file"
    a_file.write_text("")
    few_files = lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (256, 256))  # noqa: E731
    cases = [
        (["run", inventory, "--out", str(a_file)], {}, "is not a folder"),
        (["run", inventory, "--out", str(a_file / "sub")], {}, "cannot make --out"),
        (["run", str(folder), "--out", str(folder)], {}, "is the inventory folder"),
        (["run", inventory, "--out", str(tmp_path / "o"), "-j", "5000"],
         {"preexec_fn": few_files}, "-j 5000 needs about"),
    ]
    (folder / "a.json").write_text("{}")
    for arguments, extra, text in cases:
        done = subprocess.run(batch_command(programs, arguments), capture_output=True,
                              text=True, timeout=120, **extra)
        assert done.returncode == 2 and text in done.stderr, (arguments, done.stderr)
        assert "Traceback" not in done.stderr
    assert sorted(os.listdir(folder)) == ["a.json"]


def batch_command(programs, arguments):
    unlimited = ["--building-memory", "none"] if SANITIZED else []
    return [*WIND_BATCH, *arguments, "--ventrix", programs[0], "--quillon", programs[1],
            *unlimited]


def test_a_building_past_its_limits_fails_with_that_reason(tmp_path, programs):
    """A 20,000-story row made Ventrix take about 9 GB and run for days."""
    rows = [dict(ROW, id="small"), dict(ROW, id="huge", stories="20000", height="60000")]
    inventory = str(write_inventory(tmp_path / "inv", rows))
    stuck = wrapper(tmp_path, programs[0], 'case "$PWD" in */.huge.partial) exec sleep 600;; esac')
    cases = [
        ((stuck, programs[1]), ["--building-time", "0.5"], "time limit per building",
         "Ventrix was still running when the building reached its time limit of 0.5 s"),
    ]
    if not SANITIZED:   # a sanitized Ventrix cannot start under any memory limit
        cases.append((programs, ["--building-memory", "1G"], "memory limit per building",
                      "Ventrix ran out of the 1G of memory a building's program may use"))
    for index, (used, limits, cause, text) in enumerate(cases):
        out = tmp_path / f"out{index}"
        done = batch(used, "run", inventory, "--out", str(out), "-j", "2", *limits)
        assert done.returncode == 1, done.stderr
        by_id = {r["id"]: r for r in results(out)}
        assert text in by_id["huge"]["message"], by_id["huge"]
        assert cause in (out / "summary.md").read_text()
        assert by_id["small"]["status"] == "ok"


def test_a_journal_that_cannot_be_written_stops_the_batch_with_results(tmp_path, programs):
    """A full disk on the journal ended the batch with a traceback and no results.csv."""
    rows = [dict(ROW, id=name) for name in ("a", "b", "c")]
    inventory = str(write_inventory(tmp_path / "inv", rows))
    out = tmp_path / "out"
    (out / "journal").mkdir(parents=True)
    (out / "journal" / "local.jsonl").symlink_to("/dev/full")
    done = batch(programs, "run", inventory, "--out", str(out), "-j", "1")
    assert done.returncode == 1, done.stderr
    assert "cannot write the journal: No space left on device" in done.stderr
    assert "Traceback" not in done.stderr
    statuses = [r["status"] for r in results(out)]
    assert len(statuses) == 3 and statuses[0] == "ok", statuses


def test_sizes_of_the_memory_limit():
    """A sanitized Ventrix could not start under the default limit: 'none' lifts it."""
    from windload.batch.work.limits import NO_LIMIT, Limits, default_limits, size_bytes
    for text, size in (("4G", 4 << 30), ("512M", 512 << 20), ("1.5GiB", 3 << 29),
                       ("none", NO_LIMIT), ("None", NO_LIMIT)):
        assert size_bytes(text) == size, text
    for text in ("", "4X", "-1G", "512K"):
        with pytest.raises(ValueError):
            size_bytes(text)
    assert default_limits(Limits(memory=NO_LIMIT), 4).memory == NO_LIMIT
    assert default_limits(Limits(), 4).memory >= 1 << 30
