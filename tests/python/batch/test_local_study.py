"""wind_batch run --study: every building and realisation its own wind,
reproducible in every layout."""
import csv
import json
import pathlib

import numpy
import pytest
import scipy.stats
from programs import bim as programs_bim
from batch_support import SAM, batch, building_files, direct_run, results, write_inventory
from support import correlation_z

core = pytest.importorskip("windload._core", reason="a study needs the bindings")
from windload import seeds  # noqa: E402
from windload.batch.study.plan import DEFAULT_STUDY_SEED  # noqa: E402
from windload.batch.study.table import PeakStatistics  # noqa: E402
from windload.files.eventfile import STOCHASTIC_INPUT, WindSeries  # noqa: E402
from windload.batch.outputs.loads import event_loads  # noqa: E402

LOADS = ("peak_base_shear_kips", "rms_base_shear_kips", "peak_overturning_moment_kip_in",
         "max_abs_floor_force_kips", "pressure_min", "pressure_max")
# Site constants (b, alpha) of the exposure table.
SITE = {"B": (0.45, 0.25), "C": (0.65, 1 / 6.5), "D": (0.8, 1 / 9)}


def study_row(n: int, **cells) -> dict:
    stories = 1 + n % 3
    row = {"id": f"s{n:02d}", "stories": str(stories), "height": str(3.5 * stories + n % 2),
           "width": str(8 + n % 5), "units": "m", "windSpeed": str(85 + 2 * n),
           "dragCoefficient": "1.3"}
    return dict(row, **cells)


def simulated(row: dict, seed: int, exposure: str):
    return core.simulate(int(row["stories"]), float(row["height"]), float(row["width"]),
                         row["units"], wind_speed=float(row["windSpeed"]),
                         drag_coefficient=float(row["dragCoefficient"]), exposure=exposure,
                         seed=seed)


def expected_loads(row: dict, seed: int, exposure: str) -> dict:
    result = simulated(row, seed, exposure)
    story = float(row["height"]) * 39.37007874015748 / int(row["stories"])
    loads = event_loads(1, WindSeries(result.dt, result.forces, result.pressure_ranges),
                        story)
    return {name: repr(getattr(loads, name)) for name in LOADS}


def study_table(out: pathlib.Path) -> list:
    with open(out / "study.csv", newline="") as stream:
        return list(csv.DictReader(stream))


def test_realisations_are_their_seeds_simulations_in_every_layout(tmp_path, programs):
    # Rows in an order other than their ids': the seeds follow the ids.
    rows = [study_row(n) for n in (3, 1, 4, 2, 5)]
    inventory = str(write_inventory(tmp_path / "inv", rows))
    study = ("--study", "--realisations", "3")
    one = tmp_path / "one"
    done = batch(programs, "run", inventory, "--out", str(one), "-j", "1", *study)
    assert done.returncode == 0, done.stderr
    assert f"study seed {DEFAULT_STUDY_SEED}" in done.stderr
    three = tmp_path / "three"
    assert batch(programs, "run", inventory, "--out", str(three), "-j", "3",
                 *study).returncode == 0
    shards = tmp_path / "shards"
    for i in range(2):
        assert batch(programs, "run", inventory, "--out", str(shards), "--shard", f"{i}/2",
                     *study).returncode == 0
    assert batch(programs, "collect", str(shards)).returncode == 0
    for other in (three, shards):
        assert results(other) == results(one)
        assert study_table(other) == study_table(one)
        assert building_files(other) == building_files(one)

    got = results(one)
    by_id = {row["id"]: row for row in rows}
    ordered = sorted(by_id)
    table = seeds.study_seeds(DEFAULT_STUDY_SEED, [int(by_id[i]["stories"]) for i in ordered], 3)
    expected_seeds = {(i, r): table[u][r] for u, i in enumerate(ordered) for r in range(3)}
    assert [(g["id"], g["realisation"]) for g in got] == \
        [(row["id"], str(r)) for row in rows for r in range(3)]
    for g in got:
        seed = int(g["seed"])
        assert seed == expected_seeds[g["id"], int(g["realisation"])]
        assert g["exposure"] == "C" and g["status"] == "ok"
        assert {n: g[n] for n in LOADS} == expected_loads(by_id[g["id"]], seed, "C")
        event = json.loads((one / "buildings" / g["id"] / f"r{g['realisation']}" /
                            "EVENT.json").read_bytes())["Events"][0]
        forces = simulated(by_id[g["id"]], seed, "C").forces
        for floor, series in enumerate(event["timeSeries"]):
            assert numpy.array_equal(numpy.array(series["data"]).view(numpy.uint64),
                                     forces[:, floor].view(numpy.uint64))
    assert [(s["id"], s["realisations"]) for s in study_table(one)] == \
        [(row["id"], "3") for row in rows]
    assert [PeakStatistics.from_row(line).to_row() for line in study_table(one)] == \
        study_table(one)
    for line in study_table(one):
        mine = [g for g in got if g["id"] == line["id"]]
        for name, column in (("base_shear", "peak_base_shear_kips"),
                             ("floor_force", "max_abs_floor_force_kips")):
            values = [float(g[column]) for g in mine]
            expected = [numpy.mean(values), numpy.std(values, ddof=1),
                        *numpy.percentile(values, [5, 50, 95])]
            got_values = [float(line[f"{name}_{s}"]) for s in ("mean", "sigma", "p5", "p50",
                                                                "p95")]
            assert numpy.allclose(got_values, expected, rtol=1e-12), (line["id"], name)
        factors = [float(g["peak_base_shear_kips"]) / float(g["rms_base_shear_kips"])
                   for g in mine]
        half = scipy.stats.t.ppf(0.975, 2) * numpy.std(factors, ddof=1) / numpy.sqrt(3)
        assert numpy.allclose([float(line[f"peak_factor_{s}"]) for s in ("mean", "ci_low",
                                                                          "ci_high")],
                              [numpy.mean(factors), numpy.mean(factors) - half,
                               numpy.mean(factors) + half], rtol=1e-12)

    # Resuming is keyed by the seeds: the same study does nothing again,
    # another study seed redoes every building.
    journal = one / "journal" / "local.jsonl"
    lines = len(journal.read_bytes().splitlines())
    assert batch(programs, "run", inventory, "--out", str(one), *study).returncode == 0
    assert len(journal.read_bytes().splitlines()) == lines
    # A realisation's file gone: that building alone is done again, the same.
    removed = one / "buildings" / "s04" / "r1" / "EVENT.json"
    kept = removed.read_bytes()
    removed.unlink()
    assert batch(programs, "run", inventory, "--out", str(one), *study).returncode == 0
    assert len(journal.read_bytes().splitlines()) == lines + 1
    assert removed.read_bytes() == kept
    # --keep belongs to a study's key: after a run that kept nothing, the
    # files are made again.
    assert batch(programs, "run", inventory, "--out", str(one), *study, "--keep",
                 "none").returncode == 0
    assert not removed.exists()
    assert batch(programs, "run", inventory, "--out", str(one), *study).returncode == 0
    assert removed.read_bytes() == kept
    lines += 1 + 2 * len(rows)
    assert batch(programs, "run", inventory, "--out", str(one), *study, "--study-seed",
                 "7").returncode == 0
    assert len(journal.read_bytes().splitlines()) == lines + len(rows)
    assert {g["seed"] for g in results(one)}.isdisjoint(g["seed"] for g in got)


def test_independent_buildings_where_the_fixed_seed_repeats_one(tmp_path, programs):
    # 32 buildings of one story whose files all say the same seed: the
    # program's fixed seed gives every one the same gust history; the study
    # must not. Defect: every building of a batch got the same wind.
    rows = [study_row(3 * n) for n in range(32)]
    inventory = str(write_inventory(tmp_path / "inv", rows))
    out = tmp_path / "out"
    assert batch(programs, "run", inventory, "--out", str(out), "--study", "--keep",
                 "none").returncode == 0
    seeds_of = {g["id"]: int(g["seed"]) for g in results(out)}
    programs_run = tmp_path / "programs"
    assert batch(programs, "run", inventory, "--out", str(programs_run), "--keep",
                 "none").returncode == 0
    assert "32 buildings share one gust history" in (programs_run / "summary.md").read_text()
    assert "gust history" not in (out / "summary.md").read_text()
    study = [simulated(row, seeds_of[row["id"]], "C").velocity[:, 0] for row in rows]
    fixed = [simulated(row, 50, "C").velocity[:, 0] for row in rows]
    zs = []
    for a, b, c, d in zip(study, study[1:], fixed, fixed[1:]):
        r, z = correlation_z(a, b)
        zs.append(z)
        assert abs(z) < 4.5, (r, z)
        assert correlation_z(c, d)[0] > 0.98
    # Mean square of 31 z-scores: within chi-square(31)/31's 1e-4 bounds.
    assert 0.31 < numpy.mean(numpy.square(zs)) < 2.23


def test_exposures_from_the_inventory_shape_the_mean_speed(tmp_path, programs):
    rows = [study_row(1, exposure="B"), study_row(2, exposure="D"), study_row(4)]
    inventory = str(write_inventory(tmp_path / "inv", rows))
    out = tmp_path / "out"
    done = batch(programs, "run", inventory, "--out", str(out), "--study", "--keep", "none")
    assert done.returncode == 0, done.stderr
    got = results(out)
    assert [g["exposure"] for g in got] == ["B", "D", "C"]
    summary = (out / "summary.md").read_text()
    assert "B 1" in summary and "D 1" in summary and "C (none given) 1" in summary
    for row, g in zip(rows, got):
        result = simulated(row, int(g["seed"]), g["exposure"])
        assert {n: g[n] for n in LOADS} == expected_loads(row, int(g["seed"]), g["exposure"])
        # force = 1.226 U u Cd h w (newtons), U = (z / 10)^alpha V b.
        story_m = float(row["height"]) / int(row["stories"])
        speed = result.forces * 4448.22 / (result.velocity * 1.226 * 1.3 * story_m *
                                           float(row["width"]))
        b, alpha = SITE[g["exposure"]]
        mean = (result.elevations / 10) ** alpha * float(row["windSpeed"]) * 0.44704 * b
        assert numpy.allclose(speed, mean, rtol=1e-5)


BAD_CELLS = {
    "exposure_lower": ({"exposure": "c"}, "column 'exposure' holds c"),
    "exposure_unknown": ({"exposure": "E"}, "column 'exposure' holds E"),
    "seed_fraction": ({"seed": "1.5"}, "column 'seed' holds 1.5"),
    "seed_zero": ({"seed": "0"}, "column 'seed' holds 0"),
    "seed_beyond": ({"seed": "4294967295"}, "column 'seed' holds 4294967295"),
    "seed_text": ({"seed": "x"}, "column 'seed' holds x"),
}


def test_bad_seed_and_exposure_cells_fail_their_building(tmp_path, programs):
    rows = [study_row(n, seed="7", exposure="B") for n in range(len(BAD_CELLS) + 1)]
    for row, (cells, _) in zip(rows[1:], BAD_CELLS.values()):
        row.update(cells)
    inventory = str(write_inventory(tmp_path / "inv", rows))
    out = tmp_path / "out"
    done = batch(programs, "run", inventory, "--out", str(out), "--study", "--seeds", "bim",
                 "--keep", "none")
    assert done.returncode == 1
    got = results(out)
    assert got[0]["status"] == "ok" and got[0]["seed"] == "7"
    for row, g, (_, text) in zip(rows[1:], got[1:], BAD_CELLS.values()):
        assert g["status"] == "failed" and g["message"].startswith(f"{row['id']}: {text}")


def test_bim_seeds_start_the_realisations_and_shared_ones_are_named(tmp_path, programs):
    folder = tmp_path / "bims"
    folder.mkdir()
    # e starts 100 steps into c's stretch of the random stream.
    near = seeds.seed_of(seeds.advance(seeds.state_of(12345), 100))
    for name, seed, exposure in (("a", 50, "C"), ("b", 50, "D"), ("c", 12345, None),
                                 ("d", 7, "c"), ("e", near, "B")):
        event = {"type": STOCHASTIC_INPUT, "windSpeed": 95, "dragCoefficient": 1.3, "seed": seed}
        if exposure:
            event["exposureCategory"] = exposure
        (folder / f"{name}.json").write_text(json.dumps({
            "GeneralInformation": {"units": {"length": "m"}, "height": 8, "width": 10,
                                   "stories": 2}, "Events": [event]}))
    out = tmp_path / "out"
    done = batch(programs, "run", str(folder), "--out", str(out), "--study", "--seeds", "bim",
                 "--realisations", "2", "--keep", "none")
    assert done.returncode == 1
    got = {(g["id"], g["realisation"]): g for g in results(out)}
    assert got["a", "0"]["seed"] == "50" and got["c", "0"]["seed"] == "12345"
    assert got["a", "1"]["seed"] == str(seeds.realisation_seeds(50, 2, 2)[1])
    assert got["c", "0"]["exposure"] == "C"
    assert got["d", ""]["message"] == 'd: Events[0].exposureCategory holds "c": exposure is ' \
        'not A, B, C or D'
    summary = (out / "summary.md").read_text()
    assert "buildings a, b share the base seed 50" in summary
    assert "buildings c and e draw overlapping stretches" in summary
    assert "a and b draw" not in summary and "a and c" not in summary


def bim_folder_with_sam(tmp_path, name, bim):
    """A folder inventory of one BIM file, NAME.json, with its SAM file beside it."""
    folder = tmp_path / "bims"
    folder.mkdir()
    (folder / f"{name}.json").write_text(json.dumps(bim))
    (folder / f"{name}.sam.json").write_bytes(SAM.read_bytes())
    return folder


def test_one_realisation_of_seed_50_writes_the_programs_files(tmp_path, programs):
    # The event's own seed 50 and exposure C: the study's EVENT and EDP files
    # are byte for byte those of Ventrix and Quillon.
    bim = programs_bim(3, 36, 30, "ft", wind_speed=110, drag=1.2, seed=50)
    folder = bim_folder_with_sam(tmp_path, "t", bim)
    out = tmp_path / "out"
    done = batch(programs, "run", str(folder), "--out", str(out), "--study", "--seeds", "bim")
    assert done.returncode == 0, done.stderr
    expected = direct_run(programs, bim, tmp_path / "direct", sam=folder / "t.sam.json")
    for name in ("EVENT.json", "EDP.json"):
        assert (out / "buildings" / "t" / "r0" / name).read_bytes() == expected[name], name
    assert results(out)[0]["seed"] == "50"


def test_keep_edp_writes_the_programs_edp_file_alone(tmp_path, programs):
    # Defect guarded: the EDP file of a study that keeps no EVENT file made
    # from another event than the realisation's.
    bim = programs_bim(2, 20, 15, "m", wind_speed=90, drag=1.3, seed=50)
    folder = bim_folder_with_sam(tmp_path, "k", bim)
    out = tmp_path / "out"
    done = batch(programs, "run", str(folder), "--out", str(out), "--study", "--seeds", "bim",
                 "--keep", "edp")
    assert done.returncode == 0, done.stderr
    expected = direct_run(programs, bim, tmp_path / "direct", sam=folder / "k.sam.json")
    kept = out / "buildings" / "k" / "r0"
    assert sorted(p.name for p in kept.iterdir()) == ["EDP.json"]
    assert (kept / "EDP.json").read_bytes() == expected["EDP.json"]


def test_a_study_past_the_cycle_says_what_overlap_means(tmp_path):
    from windload.batch.inventory.read import read_inventory
    from windload.batch.study.plan import StudySettings, plan_study
    from windload.batch.study.outputs import study_lines
    rows = [study_row(n, stories="400", height="1600") for n in range(4)]
    inventory = read_inventory(write_inventory(tmp_path / "inv", rows))
    fits = plan_study(inventory, StudySettings(81, 5, "derived"))
    assert fits.cycle_share == 81 * 1600 * 16384 / seeds.CYCLE < 1
    assert not any("warning" in line for line in study_lines(fits))
    past = plan_study(inventory, StudySettings(82, 5, "derived"))
    text = "\n".join(study_lines(past))
    assert "1.001 times the generator's cycle: realisations 81 and later replay" in text
    assert "understate their sampling error" in text


def test_study_options_outside_a_study_or_the_seeds_are_refused(tmp_path, programs):
    inventory = str(write_inventory(tmp_path / "inv", [study_row(1)]))
    out = str(tmp_path / "out")
    for extra, text in ((["--study-seed", "1.5"], "'1.5' is not a whole number from 1 to"),
                        (["--study-seed", "2147483647"], "'2147483647' is not a whole number"),
                        (["--study", "--getRV"], "--study takes neither"),
                        (["--realisations", "3"], "--realisations belongs to a study")):
        done = batch(programs, "run", inventory, "--out", out, *extra)
        assert done.returncode == 2 and text in done.stderr, (extra, done.stderr)
    assert not pathlib.Path(out).exists()
