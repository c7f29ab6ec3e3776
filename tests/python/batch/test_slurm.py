"""wind_batch submit --wait on a real single-node Slurm cluster started here."""
import json
import os
import pathlib
import signal
import stat
import subprocess
import time

import pytest
from batch_support import BROKEN, batch, building_files, inventory_rows, results, write_inventory
from slurm_cluster import missing_programs, program, start_cluster


@pytest.fixture(scope="module")
def cluster(tmp_path_factory):
    missing = missing_programs()
    if missing:
        pytest.fail(f"Slurm test cluster: {', '.join(missing)} missing "
                    f"(scripts/install-deps.sh installs slurm-wlm and munge)")
    running = start_cluster(tmp_path_factory.mktemp("slurm"))
    yield running
    running.stop()


def killing_ventrix(folder: pathlib.Path, real: str, victim: str) -> str:
    """A Ventrix that takes its whole Slurm task down on one building."""
    path = folder / "Ventrix"
    path.write_text(f"#!/bin/sh\ncase \"$PWD\" in */.{victim}.partial) kill -KILL 0;; esac\n"
                    f"exec {real} \"$@\"\n")
    path.chmod(path.stat().st_mode | stat.S_IXUSR)
    return str(path)


def test_job_array_matches_a_local_run_and_names_a_failed_task(tmp_path, programs, cluster):
    inventory = str(write_inventory(tmp_path / "inv", inventory_rows()))
    local = tmp_path / "local"
    assert batch(programs, "run", inventory, "--out", str(local), "-j", "4").returncode == 1

    out = tmp_path / "slurm"
    broken = (killing_ventrix(tmp_path, programs[0], "b12"), programs[1])
    done = batch(broken, "submit", inventory, "--out", str(out), "--tasks", "3", "--wait",
                 "--partition", "batch", "--time", "00:10:00", env=cluster.env)
    assert done.returncode == 1, done.stdout + done.stderr
    assert "submitted job" in done.stdout
    # b12 lies in the second of three slices of 30 buildings.
    assert "task 1 (shard 1/3)" in done.stderr and "FAILED" in done.stderr, done.stderr
    missing = [r["id"] for r in results(out) if "no result" in r["message"]]
    assert "b12" in missing and "b01" not in missing and "b30" not in missing

    done = batch(programs, "submit", inventory, "--out", str(out), "--tasks", "3", "--wait",
                 env=cluster.env)
    assert done.returncode == 1, done.stdout + done.stderr
    assert results(out) == results(local)
    assert building_files(out) == building_files(local)


def test_dry_run_writes_the_script_only(tmp_path, programs, cluster):
    inventory = str(write_inventory(tmp_path / "inv", inventory_rows(4)))
    out = tmp_path / "out"
    done = batch(programs, "submit", inventory, "--out", str(out), "--tasks", "2", "--dry-run",
                 "--account", "wind", "--partition", "big", "--time", "01:30:00",
                 "--sbatch-option=--mem=2G", "--keep", "edp", env=cluster.env)
    assert done.returncode == 0, done.stderr
    text = (out / "slurm" / "batch.sbatch").read_text()
    for line in ("#SBATCH --array=0-1", '#SBATCH --account="wind"',
                 '#SBATCH --partition="big"', '#SBATCH --time="01:30:00"', "#SBATCH --mem=2G"):
        assert line + "\n" in text
    assert '--shard "$SLURM_ARRAY_TASK_ID/2"' in text and "--keep edp" in text
    assert not (out / "journal").exists()
    assert sorted(os.listdir(out)) == ["slurm"]


def good_inventory(folder: pathlib.Path, count: int) -> str:
    return str(write_inventory(folder, [r for r in inventory_rows(count) if r["id"] not in BROKEN]))


def test_values_that_would_inject_script_lines_are_refused(tmp_path, programs):
    """A newline in these values became a command line of batch.sbatch."""
    inventory = good_inventory(tmp_path / "inv", 2)
    planted = tmp_path / "PWNED"
    out = str(tmp_path / "out")
    for extra in (["--sbatch-option", f"--comment=x\ntouch {planted}"],
                  ["--account", f"a\ntouch {planted}"], ["--partition", "p\rq"],
                  ["--partition", 'p" --wrap="touch x'], ["--sbatch-option", "mem=4G"]):
        done = batch(programs, "submit", inventory, "--out", out, "--tasks", "2", "--dry-run",
                     *extra)
        assert done.returncode == 2 and "error: argument" in done.stderr, (extra, done.stderr)
    done = batch(programs, "submit", inventory, "--out", f"{out}\nx", "--tasks", "2",
                 "--dry-run")
    assert done.returncode == 2 and "control character" in done.stderr
    assert not planted.exists() and not (tmp_path / "out").exists()


def test_an_out_folder_with_blanks_and_percent_keeps_every_arrays_logs(tmp_path, programs,
                                                                         cluster):
    """A space or % in --out broke the script; a resubmission overwrote the task logs."""
    inventory = good_inventory(tmp_path / "inv", 5)
    out = tmp_path / "a b %x"
    jobs = []
    for extra in ([], ["--force"]):
        done = batch(programs, "submit", inventory, "--out", str(out), "--tasks", "2",
                     "--wait", *extra, env=cluster.env)
        assert done.returncode == 0, done.stdout + done.stderr
        jobs.append(json.loads((out / "slurm" / "job.json").read_text())["job"])
    assert jobs[0] != jobs[1]
    logs = sorted(p.name for p in (out / "slurm" / "logs").iterdir())
    assert logs == sorted(f"{job}_{task}.log" for job in jobs for task in (0, 1))
    assert [r["status"] for r in results(out)] == ["ok"] * 4     # b01-b03 and b05


def sleeping_ventrix(folder: pathlib.Path) -> str:
    path = folder / "Ventrix"
    path.write_text("#!/bin/sh\nsleep 120\n")
    path.chmod(0o755)
    return str(path)


def test_ctrl_c_while_waiting_names_the_running_array_and_blocks_a_second(tmp_path, programs,
                                                                           cluster):
    """Ctrl-C said "run the same command again", which started a second array."""
    inventory = good_inventory(tmp_path / "inv", 2)
    out = tmp_path / "out"
    slow = (sleeping_ventrix(tmp_path), programs[1])
    waiting = batch(slow, "submit", inventory, "--out", str(out), "--tasks", "2", "--wait",
                    env=cluster.env, start_new_session=True)
    job = None
    try:
        first = waiting.stdout.readline()
        assert "submitted job" in first, first + waiting.stderr.read()
        job = json.loads((out / "slurm" / "job.json").read_text())["job"]
        waiting.send_signal(signal.SIGINT)
        _, err = waiting.communicate(timeout=60)
        assert waiting.returncode == 128 + signal.SIGINT, err
        assert f"job {job} still runs" in err and f"scancel {job}" in err, err
        again = batch(programs, "submit", inventory, "--out", str(out), "--tasks", "2",
                      "--wait", env=cluster.env)
        assert again.returncode == 2 and f"scancel {job}" in again.stderr, again.stderr
        local = batch(programs, "run", inventory, "--out", str(out), env=cluster.env)
        # Refused by the job record, whether or not the array's running tasks
        # hold the folder: the refusal names the array, not one of its tasks.
        assert local.returncode == 2 and f"scancel {job}" in local.stderr, local.stderr
        assert json.loads((out / "slurm" / "job.json").read_text())["job"] == job
    finally:
        if waiting.poll() is None:
            waiting.kill()
            waiting.wait()
        if job is not None:
            subprocess.run([program("scancel"), "--full", job], env=cluster.env)
        deadline = time.monotonic() + 60
        while job is not None and time.monotonic() < deadline and subprocess.run(
                [program("squeue"), "-h", "-j", job], env=cluster.env, capture_output=True,
                text=True).stdout.strip():
            time.sleep(0.5)


def test_study_job_array_gives_the_local_studys_rows_and_files(tmp_path, programs, cluster):
    """A study's seeds are the inventory's, not the task's: a job array and
    one local run give every realisation the same seed and the same loads."""
    pytest.importorskip("windload._core", reason="a study needs the bindings")
    inventory = good_inventory(tmp_path / "inv", 7)
    study = ("--study", "--realisations", "2", "--study-seed", "12345")
    local = tmp_path / "local"
    done = batch(programs, "run", inventory, "--out", str(local), "-j", "1", *study)
    assert done.returncode == 0, done.stderr
    out = tmp_path / "slurm"
    done = batch(programs, "submit", inventory, "--out", str(out), "--tasks", "3", "--wait",
                 *study, env=cluster.env)
    assert done.returncode == 0, done.stdout + done.stderr
    assert results(out) == results(local)
    assert (out / "study.csv").read_bytes() == (local / "study.csv").read_bytes()
    assert building_files(out) == building_files(local)
    assert json.loads((out / "batch.json").read_text())["study"]["study_seed"] == 12345


def test_submit_after_an_edited_inventory_with_fewer_tasks(tmp_path, programs, cluster):
    """The second submit ended in "the runs in DIR used different inventories"
    and left the first array's shard journals in the way for good."""
    rows = inventory_rows(8)
    inventory = write_inventory(tmp_path / "inv", rows)
    out = tmp_path / "out"
    for tasks in ("3", "2"):
        done = batch(programs, "submit", str(inventory), "--out", str(out), "--tasks", tasks,
                     "--wait", env=cluster.env)
        assert done.returncode == 1, done.stdout + done.stderr
        if tasks == "3":
            rows[4]["windSpeed"] = "150"           # b05
            write_inventory(tmp_path / "inv", rows)
    assert "retired the records of 3 run(s)" in done.stderr, done.stderr
    # b05 and the broken b04 are done again, the other six kept.
    assert "6 results kept from earlier runs, 2 from the runs since" in done.stderr
    local = tmp_path / "local"
    assert batch(programs, "run", str(inventory), "--out", str(local)).returncode == 1
    assert results(out) == results(local)
