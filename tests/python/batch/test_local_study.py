"""wind_batch run --study: every building and realisation its own wind from
streams keyed by the building, reproducible in every layout, stable under
edits of the other buildings, grown and trimmed in place."""
import csv
import json
import os
import pathlib
import shutil
import signal
import subprocess
import time

import numpy
import pytest
import scipy.stats
from programs import bim as programs_bim
from batch_support import (SAM, batch, building_files, direct_run, leftovers, results,
                           write_inventory)
from support import correlation_z

core = pytest.importorskip("windload._core", reason="a study needs the bindings")
import windload  # noqa: E402
from windload import seeds, streams  # noqa: E402
from windload.batch.study.plan import DEFAULT_STUDY_SEED  # noqa: E402
from windload.files.eventfile import STOCHASTIC_INPUT, WindSeries  # noqa: E402
from windload.batch.outputs.loads import event_loads  # noqa: E402

LOADS = ("peak_base_shear_kips", "rms_base_shear_kips", "peak_overturning_moment_kip_in",
         "max_abs_floor_force_kips", "pressure_min", "pressure_max")
# Site constants (b, alpha) of the exposure table.
SITE = {"A": (0.3, 1 / 3), "B": (0.45, 0.25), "C": (0.65, 1 / 6.5), "D": (0.8, 1 / 9)}
NEWTONS_PER_KIP = 4448.22         # the programs' kip
INCHES_PER_METRE = 39.37007874015748


def study_row(n: int, **cells) -> dict:
    stories = 1 + n % 3
    row = {"id": f"s{n:02d}", "stories": str(stories), "height": str(3.5 * stories + n % 2),
           "width": str(8 + n % 5), "units": "m", "windSpeed": str(85 + 2 * n),
           "dragCoefficient": "1.3"}
    return dict(row, **cells)


def inputs(row: dict) -> dict:
    return dict(stories=int(row["stories"]), height=float(row["height"]),
                width=float(row["width"]), units=row["units"],
                wind_speed=float(row["windSpeed"]),
                drag_coefficient=float(row["dragCoefficient"]))


def realisation(row: dict, r: int, exposure: str = "C", study_seed: int = DEFAULT_STUDY_SEED):
    """Realisation r of the row's building, alone, as the study documents it."""
    return next(windload.study_realisations(**inputs(row), exposure=exposure,
                                            building_id=row["id"], event=1, realisations=[r],
                                            study_seed=study_seed))


def expected_loads(row: dict, result) -> dict:
    story = float(row["height"]) * INCHES_PER_METRE / int(row["stories"])
    loads = event_loads(1, WindSeries(result.dt, result.forces, result.pressure_ranges), story)
    return {name: repr(getattr(loads, name)) for name in LOADS}


def study_table(out: pathlib.Path) -> list:
    with open(out / "study.csv", newline="") as stream:
        return list(csv.DictReader(stream))


def without_seconds(rows: list) -> list:
    return [{k: v for k, v in row.items() if k != "seconds"} for row in rows]


def rows_with_seconds(out: pathlib.Path) -> dict:
    """results.csv as it is, by (id, realisation)."""
    with open(out / "results.csv", newline="") as stream:
        return {(row["id"], row["realisation"]): row for row in csv.DictReader(stream)}


def test_realisations_are_the_documented_call_in_every_layout(tmp_path, programs):
    # Rows in an order other than their ids', one with a SAM file.
    rows = [study_row(n) for n in (3, 1, 4, 2, 5)]
    rows[2]["sam"] = "SAM.json"
    for row in rows[:2] + rows[3:]:
        row["sam"] = ""
    inventory = str(write_inventory(tmp_path / "inv", rows))
    study = ("--study", "--realisations", "3", "--keep", "all")
    one = tmp_path / "one"
    done = batch(programs, "run", inventory, "--out", str(one), "-j", "1", *study)
    assert done.returncode == 0, done.stderr
    assert f"study seed {DEFAULT_STUDY_SEED}, seeds derived ({streams.VERSION})" in done.stderr
    three = tmp_path / "three"
    assert batch(programs, "run", inventory, "--out", str(three), "-j", "3",
                 *study).returncode == 0
    shards = tmp_path / "shards"
    for i in range(2):
        assert batch(programs, "run", inventory, "--out", str(shards), "--shard", f"{i}/2",
                     *study).returncode == 0
    assert batch(programs, "collect", str(shards)).returncode == 0
    for other in (three, shards):
        assert without_seconds(results(other)) == without_seconds(results(one))
        assert study_table(other) == study_table(one)
        assert building_files(other) == building_files(one)

    got = results(one)
    by_id = {row["id"]: row for row in rows}
    assert [(g["id"], g["realisation"]) for g in got] == \
        [(row["id"], str(r)) for row in rows for r in range(3)]
    for g in got:
        row, r = by_id[g["id"]], int(g["realisation"])
        made = realisation(row, r)
        assert g["exposure"] == "C" and g["status"] == "ok" and g["seed"] == ""
        assert g["stream"] == streams.key_text(row["id"])
        assert {n: g[n] for n in LOADS} == expected_loads(row, made)
        folder = one / "buildings" / g["id"] / f"r{r}"
        event_bytes = (folder / "EVENT.json").read_bytes()
        assert g["event_bytes"] == str(len(event_bytes))
        event = json.loads(event_bytes)["Events"][0]
        for floor, series in enumerate(event["timeSeries"]):
            assert numpy.array_equal(numpy.array(series["data"]).view(numpy.uint64),
                                     made.forces[:, floor].view(numpy.uint64))
        # The record beside the files says how the wind was made, and its
        # call makes it again, bit for bit.
        record = json.loads((folder / "wind.json").read_text())
        assert record["generator"] == streams.VERSION and record["realisation"] == r
        again = next(eval(record["call"], {"windload": windload}))
        assert again.forces.tobytes() == made.forces.tobytes()
    # The kept BIM file states the exposure simulated and no seed.
    kept_bim = json.loads((one / "buildings" / "s03" / "BIM.json").read_text())
    assert kept_bim["Events"][0]["exposureCategory"] == "C"
    assert "seed" not in kept_bim["Events"][0]
    assert (one / "buildings" / "s04" / "r2" / "EDP.json").is_file()

    # The same study does nothing again; a realisation's file gone: that
    # building alone is done again, the same.
    journal = one / "journal" / "local.jsonl"
    lines = len(journal.read_bytes().splitlines())
    assert batch(programs, "run", inventory, "--out", str(one), *study).returncode == 0
    assert len(journal.read_bytes().splitlines()) == lines
    removed = one / "buildings" / "s04" / "r1" / "EVENT.json"
    kept = removed.read_bytes()
    removed.unlink()
    assert batch(programs, "run", inventory, "--out", str(one), *study).returncode == 0
    assert len(journal.read_bytes().splitlines()) == lines + 1
    assert removed.read_bytes() == kept
    # That run's outputs came from the journal it found and the records it
    # made, collect's from the journal alone: the same files.
    tables = ("results.csv", "study.csv", "floors.csv", "town.csv", "classes.csv")
    written = {name: (one / name).read_bytes() for name in tables}
    assert batch(programs, "collect", str(one)).returncode == 0
    assert {name: (one / name).read_bytes() for name in tables} == written
    # Another study seed: other winds for every building.
    assert batch(programs, "run", inventory, "--out", str(one), *study, "--study-seed",
                 "7").returncode == 0
    other = {(g["id"], g["realisation"]): g["peak_base_shear_kips"] for g in results(one)}
    assert all(other[g["id"], g["realisation"]] != g["peak_base_shear_kips"] for g in got)


BASE = [study_row(n) for n in (2, 4, 6, 8, 10)]
EDITS = {
    # name: (rows, extra arguments, the buildings whose rows may change)
    "added before": ([study_row(1, id="a00")] + BASE, (), {"a00"}),
    "added after": (BASE + [study_row(1, id="z99")], (), {"z99"}),
    "added between": (BASE[:2] + [study_row(1, id="s05")] + BASE[2:], (), {"s05"}),
    "one resized": ([dict(r, stories="3", height="11") if r["id"] == "s06" else r
                     for r in BASE], (), {"s06"}),
    "one removed": ([r for r in BASE if r["id"] != "s04"], (), {"s04"}),
    "one refused": ([dict(r, stories="-10") if r["id"] == "s04" else r for r in BASE], (),
                    {"s04"}),
    "R raised": (BASE, ("--realisations", "4"), set()),
    "R lowered": (BASE, ("--realisations", "2"), set()),
    "keep lowered": (BASE, ("--keep", "none"), set()),
}


@pytest.mark.parametrize("name", EDITS)
def test_an_edit_changes_the_edited_building_alone(tmp_path, programs, name):
    """Defect guarded: one building resized, added or refused re-rolled the
    winds of every building after it; R raised rewrote every realisation."""
    rows, extra, changed = EDITS[name]
    base = tmp_path / "base"
    study = ["--study", "--realisations", "3", "--keep", "edp"]
    inventory = write_inventory(tmp_path / "inv", BASE)
    assert batch(programs, "run", str(inventory), "--out", str(base), *study).returncode == 0
    before = rows_with_seconds(base)
    files = building_files(base)
    edited = tmp_path / "edited"
    shutil.copytree(base, edited)
    write_inventory(tmp_path / "inv", rows)
    arguments = study + list(extra)
    done = batch(programs, "run", str(inventory), "--out", str(edited), *arguments)
    assert done.returncode == (1 if name == "one refused" else 0), done.stderr
    after = rows_with_seconds(edited)
    wanted = int(arguments[len(arguments) - 1 - arguments[::-1].index("--realisations") + 1])
    grown = name == "R raised"
    for key, row in before.items():
        if key[0] in changed or int(key[1]) >= wanted:
            continue
        # seconds too, but where the building grew: nothing was simulated again
        assert without_seconds([after[key]]) == without_seconds([row]), key
        assert grown or after[key]["seconds"] == row["seconds"], key
    assert {k for k in after if k[0] not in changed} == \
        {(i, str(r)) for i in {k[0] for k in before} - changed for r in range(wanted)}
    now = building_files(edited)
    keep_none = "none" in extra
    for path, digest in files.items():
        parts = pathlib.Path(path).parts
        building, realisation = parts[1], int(parts[2][1:]) if len(parts) > 3 else 0
        if building in changed or (grown and parts[-1] == "log.txt"):
            continue
        if keep_none or realisation >= wanted:
            assert path not in now, path
        else:
            assert now[path] == digest, path
    if name in ("R lowered", "keep lowered"):
        assert "(5 done before)" in done.stderr and "buildings/s" not in done.stderr


def test_independent_winds_between_buildings_realisations_and_inventories(tmp_path, programs):
    # 32 buildings of one story whose files all say the same seed: the
    # program's fixed seed gives every one the same gust history; the study
    # must not; nor may two towns whose ids differ share winds (defect: two
    # 100-building towns shared 34 seeds), nor the realisations of one building.
    rows = [study_row(3 * n) for n in range(32)]
    inventory = str(write_inventory(tmp_path / "inv", rows))
    out = tmp_path / "out"
    assert batch(programs, "run", inventory, "--out", str(out), "--study").returncode == 0
    assert not (out / "buildings").exists() or not any((out / "buildings").iterdir())
    programs_run = tmp_path / "programs"
    assert batch(programs, "run", inventory, "--out", str(programs_run), "--keep",
                 "none").returncode == 0
    assert "32 buildings share one gust history" in (programs_run / "summary.md").read_text()
    assert "gust history" not in (out / "summary.md").read_text()
    twin = [dict(row, id=f"town2-{row['id']}") for row in rows]
    pairs = [(realisation(a, 0).velocity[:, 0], realisation(b, 0).velocity[:, 0])
             for a, b in zip(rows, rows[1:])]
    pairs += [(realisation(a, 0).velocity[:, 0], realisation(b, 0).velocity[:, 0])
              for a, b in zip(rows, twin)]
    pairs += [(realisation(rows[0], r).velocity[:, 0],
               realisation(rows[0], r + 1).velocity[:, 0]) for r in range(31)]
    zs = []
    for a, b in pairs:
        r, z = correlation_z(a, b)
        zs.append(z)
        assert abs(z) < 4.5, (r, z)
    # Mean square of the z-scores: within chi-square(k)/k's 1e-4 bounds.
    k = len(zs)
    low, high = scipy.stats.chi2.ppf([1e-4, 1 - 1e-4], k) / k
    assert low < numpy.mean(numpy.square(zs)) < high


def test_exposures_shape_the_mean_speed_and_the_totals(tmp_path, programs):
    rows = [study_row(1, exposure="B"), study_row(2, exposure="D"), study_row(4)]
    inventory = str(write_inventory(tmp_path / "inv", rows))
    out = tmp_path / "out"
    done = batch(programs, "run", inventory, "--out", str(out), "--study")
    assert done.returncode == 0, done.stderr
    got = results(out)
    assert [g["exposure"] for g in got] == ["B", "D", "C"]
    summary = (out / "summary.md").read_text()
    assert "B 1" in summary and "D 1" in summary and "C (none given) 1" in summary
    for row, g in zip(rows, got):
        result = realisation(row, 0, g["exposure"])
        assert {n: g[n] for n in LOADS} == expected_loads(row, result)
        # force = 1.226 U u Cd h w (newtons), U = (z / 10)^alpha V b.
        story_m = float(row["height"]) / int(row["stories"])
        width = float(row["width"])
        speed = result.forces * NEWTONS_PER_KIP / (result.velocity * 1.226 * 1.3 * story_m *
                                                    width)
        b, alpha = SITE[g["exposure"]]
        mean = (result.elevations / 10) ** alpha * float(row["windSpeed"]) * 0.44704 * b
        assert numpy.allclose(speed, mean, rtol=1e-5)
        # The totals: the mean drag 1/2 rho U^2 Cd h w summed over the floors,
        # and the realisation's largest total, its mean plus the largest shear.
        drag = 0.5 * 1.226 * mean ** 2 * 1.3 * story_m * width / NEWTONS_PER_KIP
        assert float(g["mean_base_shear_kips"]) == pytest.approx(drag.sum(), rel=1e-12)
        moment = (drag * result.elevations).sum() * INCHES_PER_METRE
        assert float(g["mean_overturning_moment_kip_in"]) == pytest.approx(moment, rel=1e-12)
        shear = result.forces.sum(axis=1)     # kips, as the EVENT file has them
        assert float(g["peak_total_base_shear_kips"]) == \
            pytest.approx(drag.sum() + shear.max(), rel=1e-12)
        assert float(g["expected_peak_base_shear_kips"]) > drag.sum()


BAD_CELLS = {
    "exposure_lower": ({"exposure": "c"}, "column 'exposure' holds c"),
    "exposure_unknown": ({"exposure": "E"}, "column 'exposure' holds E"),
    "seed_fraction": ({"seed": "1.5"}, "column 'seed' holds 1.5"),
    "seed_zero": ({"seed": "0"}, "column 'seed' holds 0"),
    "seed_beyond": ({"seed": "4294967295"}, "column 'seed' holds 4294967295"),
    "seed_text": ({"seed": "x"}, "column 'seed' holds x"),
    # Defects: a superscript two crashed the study, an Arabic three was taken as 3.
    "seed_superscript": ({"seed": "\u00b2"}, "column 'seed' holds \u00b2"),
    "seed_arabic": ({"seed": "\u0663"}, "column 'seed' holds \u0663"),
}


def test_bad_seed_and_exposure_cells_fail_their_building_in_check_and_run(tmp_path,
                                                                         programs):
    rows = [study_row(n, seed="7", exposure="B") for n in range(len(BAD_CELLS) + 1)]
    for row, (cells, _) in zip(rows[1:], BAD_CELLS.values()):
        row.update(cells)
    inventory = str(write_inventory(tmp_path / "inv", rows))
    out = tmp_path / "out"
    done = batch(programs, "run", inventory, "--out", str(out), "--study", "--seeds", "bim")
    assert done.returncode == 1
    got = results(out)
    assert got[0]["status"] == "ok" and got[0]["seed"] == "7"
    checked = batch(programs, "check", inventory, "--study", "--seeds", "bim")
    assert checked.returncode == 1
    refused = [line for line in checked.stdout.splitlines() if line.startswith("refused: ")]
    assert len(refused) == len(BAD_CELLS)
    for row, g, line, (_, text) in zip(rows[1:], got[1:], refused, BAD_CELLS.values()):
        assert g["status"] == "failed" and g["message"].startswith(f"{row['id']}: {text}")
        assert line == f"refused: {g['message']}"
    # The exposures alone with the default seeds.
    derived = batch(programs, "check", inventory, "--study")
    assert sum(line.startswith("refused: ") for line in derived.stdout.splitlines()) == 2
    assert batch(programs, "check", inventory).returncode == 0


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
                 "--realisations", "2")
    assert done.returncode == 1
    got = {(g["id"], g["realisation"]): g for g in results(out)}
    assert got["a", "0"]["seed"] == "50" and got["c", "0"]["seed"] == "12345"
    assert got["a", "1"]["seed"] == str(seeds.realisation_seeds(50, 2, 2)[1])
    assert got["c", "0"]["exposure"] == "C"
    result = core.simulate(2, 8, 10, "m", wind_speed=95, drag_coefficient=1.3, exposure="D",
                           seed=int(got["b", "1"]["seed"]))
    story = 4 * INCHES_PER_METRE
    assert got["b", "1"]["peak_base_shear_kips"] == repr(event_loads(
        1, WindSeries(result.dt, result.forces, result.pressure_ranges),
        story).peak_base_shear_kips)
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
    # The event's own seed 50 and exposure C (--seeds bim): the study's EVENT
    # and EDP files are byte for byte those of Ventrix and Quillon.
    bim = programs_bim(3, 36, 30, "ft", wind_speed=110, drag=1.2, seed=50)
    folder = bim_folder_with_sam(tmp_path, "t", bim)
    out = tmp_path / "out"
    done = batch(programs, "run", str(folder), "--out", str(out), "--study", "--seeds", "bim",
                 "--keep", "all")
    assert done.returncode == 0, done.stderr
    expected = direct_run(programs, bim, tmp_path / "direct", sam=folder / "t.sam.json")
    for name in ("EVENT.json", "EDP.json"):
        assert (out / "buildings" / "t" / "r0" / name).read_bytes() == expected[name], name
    assert results(out)[0]["seed"] == "50"
    record = json.loads((out / "buildings" / "t" / "r0" / "wind.json").read_text())
    assert record["seed"] == 50 and record["call"].startswith("windload.simulate(")


def test_keep_edp_writes_the_programs_edp_file_and_the_wind_record(tmp_path, programs):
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
    assert sorted(p.name for p in kept.iterdir()) == ["EDP.json", "wind.json"]
    assert (kept / "EDP.json").read_bytes() == expected["EDP.json"]


def test_a_bim_seeded_study_past_the_cycle_says_what_overlap_means(tmp_path):
    from windload.batch.inventory.read import read_inventory
    from windload.batch.study.plan import StudySettings, plan_study
    from windload.batch.study.outputs import study_lines
    rows = [study_row(n, stories="400", height="1600", seed=str(1000 + n)) for n in range(4)]
    inventory = read_inventory(write_inventory(tmp_path / "inv", rows))
    fits = plan_study(inventory, StudySettings(81, 5, "bim"))
    assert fits.cycle_share == 81 * 1600 * 16384 / seeds.CYCLE < 1
    past = plan_study(inventory, StudySettings(82, 5, "bim"))
    text = "\n".join(study_lines(past))
    assert "1.001 times the generator's cycle: realisations 81 and later replay" in text
    assert "understate their sampling error" in text
    # The default streams have no cycle to run out of.
    assert plan_study(inventory, StudySettings(10**6, 5, "derived")).cycle_share is None


def test_study_options_outside_a_study_or_the_seeds_are_refused(tmp_path, programs):
    inventory = str(write_inventory(tmp_path / "inv", [study_row(1)]))
    out = str(tmp_path / "out")
    for extra, text in ((["--study-seed", "1.5"], "'1.5' is not a whole number from 1 to"),
                        (["--study-seed", "2147483647"], "'2147483647' is not a whole number"),
                        (["--study", "--getRV"], "--study takes neither"),
                        (["--realisations", "3"], "--realisations belongs to a study"),
                        (["--study", "--realisations", "4294967297"], "more realisations than"),
                        (["--study", "--realisations", "\u00b2"], "not a positive whole")):
        done = batch(programs, "run", inventory, "--out", out, *extra)
        assert done.returncode == 2 and text in done.stderr, (extra, done.stderr)
    assert not pathlib.Path(out).exists()


MIXED = {
    # Defect: a plain run after a study died with "dict contains fields not
    # in fieldnames", a study over plain results mixed seed-50 rows in.
    "plain after a study": (["--study"], [], "holds a study's results"),
    "study after a plain run": ([], ["--study"], "holds the programs'"),
}


@pytest.mark.parametrize("name", MIXED)
def test_one_folder_holds_one_kind_of_results(tmp_path, programs, name):
    first, second, text = MIXED[name]
    inventory = str(write_inventory(tmp_path / "inv", [study_row(1), study_row(2)]))
    out = tmp_path / "out"
    assert batch(programs, "run", inventory, "--out", str(out), *first).returncode == 0
    before = (out / "results.csv").read_bytes()
    done = batch(programs, "run", inventory, "--out", str(out), "--only", "s01", *second)
    assert done.returncode == 2 and text in done.stderr, done.stderr
    assert (out / "results.csv").read_bytes() == before


def test_a_killed_main_process_leaves_no_unfinished_folder(tmp_path, programs):
    """Defect guarded: after kill -9 of the main process, the workers left
    5 of 8 .partial folders behind."""
    rows = [study_row(n, stories="40", height="140") for n in range(8)]
    inventory = str(write_inventory(tmp_path / "inv", rows))
    out = tmp_path / "out"
    process = batch(programs, "run", inventory, "--out", str(out), "--study",
                    "--realisations", "50", "--keep", "all", "-j", "4", start_new_session=True)
    deadline = time.monotonic() + 60
    while not list((out / "buildings").glob(".*.partial")) and time.monotonic() < deadline:
        time.sleep(0.05)
    assert list((out / "buildings").glob(".*.partial")), "no building was under way"
    os.kill(process.pid, signal.SIGKILL)
    process.wait()
    deadline = time.monotonic() + 30
    while list((out / "buildings").glob(".*.partial")) and time.monotonic() < deadline:
        time.sleep(0.1)
    assert leftovers(out) == []
