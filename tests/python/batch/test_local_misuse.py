"""wind_batch misused as a careless or hostile user would: outputs over its
own inputs, stale or mixed results, locks worked around, inputs that break
the statistics, a full disk, subsets it cannot name."""
import csv
import fcntl
import json
import os
import shutil
import subprocess

import pytest

from batch_support import SAM, batch, results, write_inventory
from support import WIND_REPORT

def row(id: str, **cells) -> dict:
    return dict({"id": id, "stories": "2", "height": "7", "width": "9", "units": "m",
                 "windSpeed": "90", "dragCoefficient": "1.3", "sam": ""}, **cells)


def inventory(folder, rows=None):
    return str(write_inventory(folder, rows or [row("a"), row("b"), row("c")]))


# --out where a name the batch writes is the inventory, or a SAM file it reads.
@pytest.mark.parametrize("name", ["results.csv", "floors.csv", "study.csv", "summary.md",
                                  "batch.json"])
@pytest.mark.parametrize("read", ["inventory", "sam"])
def test_an_out_that_would_overwrite_what_the_batch_reads_is_refused(tmp_path, programs,
                                                                     name, read):
    folder = tmp_path / "clob"
    path = inventory(folder, [row("a", sam=name if read == "sam" else "")])
    if read == "inventory":
        path = str(shutil.copy(path, folder / name))
    else:
        shutil.copy(SAM, folder / name)
    before = (folder / name).read_bytes()
    done = batch(programs, "run", path, "--out", str(folder))
    assert done.returncode == 2 and f"with its {name}" in done.stderr, done.stderr
    assert (folder / name).read_bytes() == before


def test_the_journal_orders_results_by_run_not_by_a_clock(tmp_path, programs):
    """A rerun on a node whose clock lags kept the older result."""
    rows = [row("a")]
    path = inventory(tmp_path / "inv", rows)
    out = tmp_path / "out"
    assert batch(programs, "run", path, "--out", str(out)).returncode == 0
    journal = out / "journal" / "local.jsonl"
    # The first run's record finished, by its clock, far in the future.
    records = [json.loads(line) for line in journal.read_text().splitlines()]
    for record in records:
        record["finished"] += 3600.0
    journal.write_text("".join(json.dumps(r) + "\n" for r in records))
    rows[0]["windSpeed"] = "0"                      # the rerun fails
    write_inventory(tmp_path / "inv", rows)
    assert batch(programs, "run", path, "--out", str(out)).returncode == 1
    assert results(out)[0]["status"] == "failed"


def test_a_building_redone_and_failed_leaves_no_stale_series(tmp_path, programs):
    rows = [row("a"), row("b")]
    path = inventory(tmp_path / "inv", rows)
    out = tmp_path / "out"
    assert batch(programs, "run", path, "--out", str(out), "--series", "npz").returncode == 0
    assert (out / "series" / "a.npz").is_file()
    leftover = out / "series" / ".b.npz.123.tmp"    # of a run killed outright
    leftover.write_bytes(b"half")
    rows[0]["stories"] = "0"
    write_inventory(tmp_path / "inv", rows)
    assert batch(programs, "run", path, "--out", str(out), "--series", "npz").returncode == 1
    assert not (out / "series" / "a.npz").exists()
    assert (out / "series" / "b.npz").is_file() and not leftover.exists()


def hold(path, shared=False):
    fd = os.open(path, os.O_RDONLY)
    fcntl.flock(fd, fcntl.LOCK_SH if shared else fcntl.LOCK_EX)
    return fd


def test_the_lock_is_the_folder_itself_and_shard_counts_do_not_mix(tmp_path, programs):
    path = inventory(tmp_path / "inv")
    out = tmp_path / "out"
    assert batch(programs, "run", path, "--out", str(out)).returncode == 0
    for name in ("wind_batch.lock", ".wind_batch.lock"):
        (out / name).unlink(missing_ok=True)        # what a lock file once was
    fd = hold(out)
    try:
        done = batch(programs, "run", path, "--out", str(out), "--force")
        assert done.returncode == 2 and "is in use by another wind_batch" in done.stderr
    finally:
        os.close(fd)
    # A running shard of 3: the folder held shared, its journal alone.
    journal = out / "journal" / "shard-0-of-3.jsonl"
    journal.touch()
    fds = [hold(out, shared=True), hold(journal)]
    try:
        done = batch(programs, "run", path, "--out", str(out), "--shard", "0/2")
        assert done.returncode == 2 and "in use by shards of 3" in done.stderr, done.stderr
    finally:
        for fd in fds:
            os.close(fd)


def test_retry_failed_finishes_buildings_without_a_result(tmp_path, programs):
    """A fresh folder's --retry-failed ran nothing and listed every building
    failed; after a run killed outright it left the unfinished ones undone."""
    path = inventory(tmp_path / "inv")
    out = tmp_path / "out"
    done = batch(programs, "run", path, "--out", str(out), "--retry-failed")
    assert done.returncode == 0, done.stderr
    assert "0 failed and 3 unfinished" in done.stderr
    assert [r["status"] for r in results(out)] == ["ok"] * 3
    # b's record lost, as when the batch is killed before it finishes.
    journal = out / "journal" / "local.jsonl"
    journal.write_text("".join(line + "\n" for line in journal.read_text().splitlines()
                               if json.loads(line)["id"] != "b"))
    assert batch(programs, "collect", str(out)).returncode == 1
    missing = {r["id"]: r["message"] for r in results(out) if r["status"] != "ok"}
    assert list(missing) == ["b"] and "not run yet" in missing["b"]
    done = batch(programs, "run", path, "--out", str(out), "--retry-failed")
    assert done.returncode == 0 and "0 failed and 1 unfinished" in done.stderr, done.stderr


def test_only_names_its_limits(tmp_path, programs):
    path = inventory(tmp_path / "inv", [row("a,b"), row("c")])
    out = tmp_path / "out"
    done = batch(programs, "run", path, "--out", str(out), "--only", "a,b")
    assert done.returncode == 2 and "--only-file" in done.stderr, done.stderr
    ids = tmp_path / "ids.txt"
    ids.write_text("a,b\n")
    batch(programs, "run", path, "--out", str(out), "--only-file", str(ids))
    assert [r["status"] for r in results(out) if r["id"] == "a,b"] == ["ok"]
    fifo = tmp_path / "ids.fifo"
    os.mkfifo(fifo)
    done = batch(programs, "run", path, "--out", str(out), "--only-file", str(fifo))
    assert done.returncode == 2 and "is a FIFO, not a regular file" in done.stderr


@pytest.fixture
def small_disk(tmp_path):
    """A folder on a tmpfs of 2 MB, where this process may mount one."""
    mount = tmp_path / "disk"
    mount.mkdir()
    if os.geteuid() != 0 or shutil.which("mount") is None:
        pytest.skip("mounting a small tmpfs needs root")
    made = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=2m", "tmpfs", str(mount)],
                          capture_output=True, text=True)
    if made.returncode != 0:
        pytest.skip(f"cannot mount a small tmpfs here: {made.stderr.strip()}")
    yield mount
    subprocess.run(["umount", str(mount)], check=True)


def fill(folder):
    with open(folder / "filler", "wb") as stream:
        try:
            while True:
                stream.write(b"\0" * 65536)
                stream.flush()
        except OSError:
            pass


@pytest.mark.parametrize("when", ["before the run", "before the figures"])
def test_a_full_disk_is_one_line_naming_the_file(small_disk, tmp_path, programs, when):
    path = inventory(tmp_path / "inv")
    out = small_disk / "out"
    if when == "before the run":
        out.mkdir()
        fill(small_disk)
        done = batch(programs, "run", path, "--out", str(out))
    else:
        # Room for the tables and the summary, not for a figure.
        assert batch(programs, "run", path, "--out", str(out), "--keep", "none").returncode == 0
        for name in ("summary.md", "batch.json", *(p.name for p in out.glob("*.png"))):
            (out / name).unlink()
        fill(small_disk)
        filler = small_disk / "filler"
        os.truncate(filler, filler.stat().st_size - 40 * 1024)
        done = batch(programs, "collect", str(out))
        assert (out / "summary.md").is_file() and (out / "batch.json").is_file()
        assert not list(out.glob("*.png"))
    assert done.returncode in (1, 2), done.stderr
    assert "Traceback" not in done.stderr, done.stderr
    line = [l for l in done.stderr.splitlines() if l.startswith("wind_batch: error:")]
    assert len(line) == 1 and line[0].startswith(f"wind_batch: error: cannot write '{out}/")
    assert line[0].endswith(": No space left on device"), line


def realisation_folders(out):
    return sorted(p.parent for p in (out / "buildings").rglob("wind.json"))


@pytest.mark.parametrize("exposure", ["B", "D"])
def test_a_kept_study_realisation_passes_the_report_against_its_own_exposure(
        tmp_path, programs, exposure):
    """The report judged it against the BIM file's exposure C: "floor 1's
    forces look scaled by about 1.27"."""
    pytest.importorskip("windload._core", reason="a study needs the bindings")
    path = inventory(tmp_path / "inv", [row("a", exposure=exposure, stories="3",
                                            height="30", width="20")])
    out = tmp_path / "out"
    done = batch(programs, "run", path, "--out", str(out), "--study", "--keep", "all")
    assert done.returncode == 0, done.stderr
    folders = realisation_folders(out)
    assert folders
    for folder in folders:
        assert json.loads((folder / "wind.json").read_text())["exposure"] == exposure
        bim = next(p for p in (folder / "BIM.json", folder.parent / "BIM.json") if p.is_file())
        checked = subprocess.run([*WIND_REPORT, "--filenameBIM", str(bim),
                                  "--filenameEVENT", str(folder / "EVENT.json"), "--output",
                                  str(tmp_path / "report"), "--check", "--no-figures",
                                  "--realisations", "0"],
                                 capture_output=True, text=True, timeout=600)
        assert checked.returncode == 0, checked.stdout + checked.stderr


def test_a_zero_force_building_leaves_its_peak_factors_empty_and_says_why(tmp_path, programs):
    pytest.importorskip("windload._core", reason="a study needs the bindings")
    path = inventory(tmp_path / "inv", [row("calm", windSpeed="1e-300"), row("a")])
    out = tmp_path / "out"
    done = batch(programs, "run", path, "--out", str(out), "--study", "--realisations", "3")
    assert done.returncode == 0 and "Traceback" not in done.stderr, done.stderr
    assert batch(programs, "collect", str(out)).returncode == 0
    with open(out / "study.csv", newline="") as stream:
        table = {r["id"]: r for r in csv.DictReader(stream)}
    factors = ("peak_factor_mean", "peak_factor_ci_low", "peak_factor_ci_high")
    assert [table["calm"][name] for name in factors] == ["", "", ""]
    assert all(float(table["a"][name]) > 0 for name in factors)
    summary = (out / "summary.md").read_text()
    assert "no peak factor for calm event 1: the base shear of none of its" in summary
