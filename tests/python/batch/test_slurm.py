"""wind_batch submit --wait on a real single-node Slurm cluster started here."""
import os
import pathlib
import stat

import pytest
from conftest import batch, building_files, inventory_rows, results, write_inventory
from slurm_cluster import missing_programs, start_cluster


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
    path.write_text(f"#!/bin/sh\ncase \"$PWD\" in */{victim}.partial) kill -KILL 0;; esac\n"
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
    for line in ("#SBATCH --array=0-1", "#SBATCH --account=wind", "#SBATCH --partition=big",
                 "#SBATCH --time=01:30:00", "#SBATCH --mem=2G"):
        assert line + "\n" in text
    assert '--shard "$SLURM_ARRAY_TASK_ID/2"' in text and "--keep edp" in text
    assert not (out / "journal").exists() and os.listdir(out) == ["slurm"]
