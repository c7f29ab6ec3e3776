"""What a regional study needs beyond the loads: a subset rerun, the
inventory's own columns, the model's totals, the per-floor table in the
chosen units and the force series as numpy files."""
import csv
import functools
import json
import math
import operator

import numpy as np
from batch_support import batch, results, write_inventory


def row(id: str, stories: int = 2, **change) -> dict:
    values = {"id": id, "stories": str(stories), "height": str(4 * stories), "width": "9",
              "units": "m", "windSpeed": "100", "dragCoefficient": "1.3", "sam": ""}
    return dict(values, **change)


def ran(out) -> int:
    return json.loads((out / "journal" / "local.json").read_text())["ran"]


def table(path) -> list:
    with open(path, newline="") as stream:
        return list(csv.DictReader(stream))


def test_a_subset_reruns_without_touching_the_rest(tmp_path, programs):
    inventory = str(write_inventory(tmp_path / "inv", [row("a"), row("b"),
                                                       row("bad", stories=0)]))
    out = tmp_path / "out"
    assert batch(programs, "run", inventory, "--out", str(out)).returncode == 1
    event = out / "buildings" / "b" / "EVENT.json"
    before = event.stat().st_mtime_ns
    done = batch(programs, "run", inventory, "--out", str(out), "--retry-failed")
    assert done.returncode == 1 and ran(out) == 1, done.stderr
    assert "1/1 buildings, 1 failed" in done.stderr
    assert batch(programs, "run", inventory, "--out", str(out), "--only", "a",
                 "--force").returncode == 1
    assert ran(out) == 1
    ids = tmp_path / "ids.txt"
    ids.write_text("# the towers\nbad\n\n")
    assert batch(programs, "run", inventory, "--out", str(out), "--only-file", str(ids),
                 "--only", "a", "--force").returncode == 1
    assert ran(out) == 2
    assert event.stat().st_mtime_ns == before
    assert [(r["id"], r["status"]) for r in results(out)] == [
        ("a", "ok"), ("b", "ok"), ("bad", "failed")]
    done = batch(programs, "run", inventory, "--out", str(out), "--only", "a,nobody,zz")
    assert done.returncode == 2 and "nobody, zz" in done.stderr


def test_the_inventorys_own_columns_reach_the_results(tmp_path, programs):
    rows = [dict(row("a"), occupancy="RES1", value="250000", lon="-122.41"),
            dict(row("b"), occupancy="=cmd|' /C calc'!A0", value="", lon="-0.5e-3")]
    inventory = write_inventory(tmp_path / "inv", rows)
    out = tmp_path / "out"
    assert batch(programs, "run", str(inventory), "--out", str(out)).returncode == 0
    with open(out / "results.csv", newline="") as stream:
        header = next(csv.reader(stream))
    assert header[-3:] == ["occupancy", "value", "lon"]
    found = [(r["occupancy"], r["value"], r["lon"]) for r in results(out)]
    assert found == [("RES1", "250000", "-122.41"), ("'=cmd|' /C calc'!A0", "", "-0.5e-3")]
    taken = write_inventory(tmp_path / "taken", [dict(row("a"), status="x")])
    done = batch(programs, "run", str(taken), "--out", str(tmp_path / "o2"))
    assert done.returncode == 2 and "status" in done.stderr


def model_mean_drag_kips(elevation_m, speed_mph, drag, story_m, width_m):
    """1/2 rho U(z)^2 Cd A with U(z) = (z / 10 m)^(1/6.5) 0.65 V, written out here."""
    speed = (elevation_m / 10.0) ** (1 / 6.5) * 0.65 * speed_mph * 0.44704
    return 0.5 * 1.226 * speed ** 2 * drag * story_m * width_m / 4448.22


def test_totals_floors_and_series_of_one_building(tmp_path, programs):
    inventory = write_inventory(tmp_path / "inv", [row("t", stories=4, height="14.5",
                                                       width="11", windSpeed="120")])
    out, si = tmp_path / "out", tmp_path / "si"
    assert batch(programs, "run", str(inventory), "--out", str(out), "--series",
                 "npz").returncode == 0
    assert batch(programs, "run", str(inventory), "--out", str(si), "--units",
                 "si").returncode == 0
    wind = json.loads((out / "buildings" / "t" / "EVENT.json").read_text())["Events"][0]
    forces = [series["data"] for series in wind["timeSeries"]]
    story_in = 14.5 * 1000 * 0.03937007874015748 / 4

    floors = table(out / "floors.csv")
    assert [(f["id"], f["floor"], f["length_unit"], f["force_unit"]) for f in floors] == [
        ("t", str(k), "m", "kips") for k in range(1, 5)]
    for k, floor in enumerate(floors):
        elevation_m = float(floor["elevation"])
        assert math.isclose(elevation_m, 14.5 * (k + 1) / 4, rel_tol=1e-14)
        expected = model_mean_drag_kips(elevation_m, 120, 1.3, 14.5 / 4, 11)
        assert math.isclose(float(floor["mean_drag"]), expected, rel_tol=1e-12)
        # Both sums step after step, as the loads sum them: the same bits.
        mean = functools.reduce(operator.add, forces[k]) / len(forces[k])
        sigma = math.sqrt(functools.reduce(operator.add, ((v - mean) * (v - mean)
                                                          for v in forces[k])) / len(forces[k]))
        assert float(floor["sigma"]) == sigma
        assert float(floor["peak"]) == max(map(abs, forces[k]))
    for mine, theirs in zip(floors, table(si / "floors.csv")):
        assert theirs["length_unit"] == "m" and theirs["force_unit"] == "kN"
        for name in ("mean_drag", "sigma", "peak"):
            assert math.isclose(float(theirs[name]), float(mine[name]) * 4.44822,
                                rel_tol=1e-15)

    [result] = results(out)
    drags = [float(f["mean_drag"]) for f in floors]
    elevations_in = [story_in * (k + 1) for k in range(4)]
    assert math.isclose(float(result["mean_base_shear_kips"]), math.fsum(drags), rel_tol=1e-13)
    assert math.isclose(float(result["mean_overturning_moment_kip_in"]),
                        math.fsum(d * z for d, z in zip(drags, elevations_in)), rel_tol=1e-12)
    # The expected largest total is the mean plus a few sigmas of the fluctuation.
    for load in ("base_shear_kips", "overturning_moment_kip_in"):
        ratio = float(result[f"expected_peak_{load}"]) / float(result[f"mean_{load}"])
        assert 1.2 < ratio < 3, (load, ratio)

    series = np.load(out / "series" / "t.npz")
    assert sorted(series.files) == ["dt_1", "elevation_in", "events", "forces_1"]
    assert series["events"].tolist() == [1] and series["dt_1"] == wind["dT"]
    assert series["forces_1"].shape == (wind["numSteps"], 4)
    assert series["forces_1"].tobytes() == np.array(forces).T.copy().tobytes()
    assert series["elevation_in"].tolist() == list(np.cumsum([story_in] * 4))
    # A series file that is gone is made again; the building's results stay the same.
    (out / "series" / "t.npz").unlink()
    first = results(out)
    assert batch(programs, "run", str(inventory), "--out", str(out), "--series",
                 "npz").returncode == 0
    assert ran(out) == 1 and (out / "series" / "t.npz").is_file() and results(out) == first


def test_a_subset_reaches_every_task_of_a_job_array(tmp_path, programs):
    inventory = str(write_inventory(tmp_path / "inv", [row("a"), row("b"), row("c")]))
    out = tmp_path / "out"
    done = batch(programs, "submit", inventory, "--out", str(out), "--tasks", "2", "--dry-run",
                 "--only", "c,a", "--retry-failed")
    assert done.returncode == 0, done.stderr
    script = (out / "slurm" / "batch.sbatch").read_text()
    assert f"--only-file {out / 'slurm' / 'only.txt'}" in script and "--retry-failed" in script
    assert (out / "slurm" / "only.txt").read_text() == "a\nc\n"
    done = batch(programs, "submit", inventory, "--out", str(out), "--tasks", "2", "--dry-run",
                 "--only", "nobody")
    assert done.returncode == 2 and "nobody" in done.stderr
