"""wind_batch run --response: each building's demands from its linear model,
recomputed independently from the EVENT file's forces and the model's mean
drag; the filled copy of Quillon's EDP file; a study's demands in every
layout; the model's inputs refused and warned about by run and check."""
import csv
import json
import statistics

import numpy
import pytest
from batch_support import SAM, batch, direct_run, results, write_inventory
from programs import bim as programs_bim

pytest.importorskip("windload._response", reason="--response needs the bindings")
import windload  # noqa: E402
from windload import response  # noqa: E402
from windload.batch.study.plan import DEFAULT_STUDY_SEED  # noqa: E402
from windload.files.building import read_building  # noqa: E402
from windload.files.units import METRES_PER_INCH, NEWTONS_PER_KIP  # noqa: E402

INCHES_PER_METRE = 1 / METRES_PER_INCH
DEMANDS = ("max_drift_ratio", "peak_top_acceleration_m_s2", "peak_top_displacement_m")
MODEL = ("period", "damping", "floor_mass")


def row_of(identifier: str, stories: int, height, width, units: str = "m", **cells) -> dict:
    row = {"id": identifier, "stories": str(stories), "height": str(height),
           "width": str(width), "units": units, "windSpeed": "100", "dragCoefficient": "1.3",
           "sam": "", "period": "", "damping": "", "floor_mass": ""}
    return dict(row, **cells)


def model_of(bim: dict, cells: dict):
    """The row's model, from its cells (None where empty) and the geometry
    as the programs take it."""
    geometry = read_building(bim, "BIM.json")
    given = {name: float(cells[name]) if cells.get(name) else None for name in MODEL}
    return response.building_model(geometry.stories, geometry.story_height_in * METRES_PER_INCH,
                                   width_m=geometry.width_in * METRES_PER_INCH, **given)


def event_forces(path) -> numpy.ndarray:
    """The EVENT file's forces, kips, steps x floors."""
    event = json.loads(path.read_text())["Events"][0]
    return numpy.column_stack([series["data"] for series in event["timeSeries"]])


def floor_table(out) -> dict:
    """floors.csv by (id, event): its rows, lowest floor first."""
    table = {}
    with open(out / "floors.csv", newline="") as stream:
        for row in csv.DictReader(stream):
            table.setdefault((row["id"], row["event"]), []).append(row)
    return table


def expected_peaks(forces_kips, model, floors: list) -> dict:
    """windload.response.peaks of the total response: the forces and the
    floors' mean drag (floors.csv's, in kips), in newtons."""
    mean = numpy.array([float(f["mean_drag"]) for f in floors]) * NEWTONS_PER_KIP
    return response.peaks(forces_kips * NEWTONS_PER_KIP, model, 0.1, mean)


def assert_demands(got: dict, floors: list, peaks: dict) -> None:
    assert got["max_drift_ratio"] == repr(float(peaks["drift_ratio"].max()))
    assert got["peak_top_acceleration_m_s2"] == repr(float(peaks["acceleration"][-1]))
    assert got["peak_top_displacement_m"] == repr(float(peaks["displacement"][-1]))
    for name, column in (("acceleration", "acceleration_m_s2"),
                         ("displacement", "displacement_m"), ("drift", "drift_m")):
        assert [f[column] for f in floors] == [repr(float(v)) for v in peaks[name]], name


# Units that scale the story height, given inputs and defaults, one story.
RUN_ROWS = [
    row_of("a", 3, 10.5, 12, period="0.8", damping="0.02", floor_mass="60000"),
    row_of("b", 5, 60, 40, "ft"),
    row_of("c", 2, 300, 500, "in", period="0.3"),
    row_of("d", 1, 3200, 9000, "mm", damping="0.05", floor_mass="4.5e4"),
    row_of("e", 12, 40, 25, "m", floor_mass="250000"),
]


def test_plain_run_demands_are_the_model_on_the_event_file(tmp_path, programs):
    inventory = str(write_inventory(tmp_path / "inv", RUN_ROWS))
    out = tmp_path / "out"
    done = batch(programs, "run", inventory, "--out", str(out), "--response", "-j", "2")
    assert done.returncode == 0, done.stderr
    floors = floor_table(out)
    got = results(out)
    assert [g["id"] for g in got] == [row["id"] for row in RUN_ROWS]
    for row, g in zip(RUN_ROWS, got):
        folder = out / "buildings" / row["id"]
        model = model_of(json.loads((folder / "BIM.json").read_text()), row)
        peaks = expected_peaks(event_forces(folder / "EVENT.json"), model, floors[row["id"], "1"])
        assert_demands(g, floors[row["id"], "1"], peaks)
        # The mean drag is in: the top floor moves further than the
        # fluctuation alone would move it.
        alone = response.peaks(event_forces(folder / "EVENT.json") * NEWTONS_PER_KIP, model)
        assert float(g["peak_top_displacement_m"]) > alone["displacement"][-1]
    # Without --response the columns are empty.
    plain = tmp_path / "plain"
    assert batch(programs, "run", inventory, "--out", str(plain)).returncode == 0
    assert all(g[name] == "" for g in results(plain) for name in DEMANDS)
    assert all(f["drift_m"] == "" for rows in floor_table(plain).values() for f in rows)


def test_filled_edp_is_quillons_document_with_the_peaks(tmp_path, programs):
    # Floors 0 to 3 of a three-story building: floor 0 is the ground.
    sam = json.loads(SAM.read_text())
    sam["NodeMapping"].insert(0, {"cline": "response", "floor": "0", "node": 0})
    bim = programs_bim(3, 36, 30, "ft", wind_speed=110, drag=1.2, seed=50)
    bim["GeneralInformation"].update(fundamentalPeriod=0.6, dampingRatio=0.03)
    folder = tmp_path / "bims"
    folder.mkdir()
    (folder / "t.json").write_text(json.dumps(bim))
    (folder / "t.sam.json").write_text(json.dumps(sam))
    out = tmp_path / "out"
    done = batch(programs, "run", str(folder), "--out", str(out), "--response")
    assert done.returncode == 0, done.stderr
    kept = out / "buildings" / "t"
    expected = direct_run(programs, bim, tmp_path / "direct", sam=folder / "t.sam.json")
    assert (kept / "EDP.json").read_bytes() == expected["EDP.json"]
    assert (kept / "EVENT.json").read_bytes() == expected["EVENT.json"]

    floors = floor_table(out)["t", "1"]
    peaks = expected_peaks(event_forces(kept / "EVENT.json"), model_of(bim, {
        "period": "0.6", "damping": "0.03"}), floors)
    pressure = json.loads(expected["EVENT.json"])["Events"][0]["pressure"]
    quillon = json.loads(expected["EDP.json"])
    filled = json.loads((kept / "EDP_response.json").read_text())
    assert filled.keys() == quillon.keys() and filled["total_number_edp"] == \
        quillon["total_number_edp"]
    (theirs,), (ours,) = (doc["EngineeringDemandParameters"] for doc in (quillon, filled))
    assert len(ours["responses"]) == len(theirs["responses"]) == 13
    for mine, given in zip(ours["responses"], theirs["responses"]):
        assert given["scalar_data"] == []
        assert {k: v for k, v in mine.items() if k != "scalar_data"} == \
            {k: v for k, v in given.items() if k != "scalar_data"}
        assert list(mine) == list(given)
        floor = int(mine.get("floor", mine.get("floor2")))
        k = floor - 1
        wanted = {
            "max_abs_acceleration": 0.0 if floor == 0 else
            float(peaks["acceleration"][k]) * INCHES_PER_METRE,
            "max_rel_disp": float(peaks["displacement"][k]) * INCHES_PER_METRE,
            "max_drift": float(peaks["drift"][k]) * INCHES_PER_METRE,
            "max_pressure": max(abs(p) for p in pressure[k]["pressure"]),
        }[mine["type"]]
        assert mine["scalar_data"] == [wanted], mine


def study_row(n: int, **cells) -> dict:
    stories = 1 + n % 4
    return row_of(f"s{n:02d}", stories, 3.5 * stories + n % 2, 8 + n % 5, **cells)


def study_csv(out) -> list:
    with open(out / "study.csv", newline="") as stream:
        return list(csv.DictReader(stream))


def without_seconds(rows: list) -> list:
    return [{k: v for k, v in row.items() if k != "seconds"} for row in rows]


def test_study_demands_in_every_layout_and_their_distributions(tmp_path, programs):
    rows = [study_row(1, period="0.4"), study_row(2), study_row(3, damping="0.04"),
            study_row(4, floor_mass="30000")]
    inventory = str(write_inventory(tmp_path / "inv", rows))
    study = ("--study", "--realisations", "4", "--response")
    one = tmp_path / "one"
    done = batch(programs, "run", inventory, "--out", str(one), "-j", "1", *study)
    assert done.returncode == 0, done.stderr
    three = tmp_path / "three"
    assert batch(programs, "run", inventory, "--out", str(three), "-j", "3",
                 *study).returncode == 0
    shards = tmp_path / "shards"
    for i in range(2):
        assert batch(programs, "run", inventory, "--out", str(shards), "--shard", f"{i}/2",
                     *study).returncode == 0
    assert batch(programs, "collect", str(shards)).returncode == 0
    got = results(one)
    for other in (three, shards):
        assert without_seconds(results(other)) == without_seconds(got)
        assert study_csv(other) == study_csv(one)
        assert (other / "floors.csv").read_bytes() == (one / "floors.csv").read_bytes()

    # Each realisation's demands: the model on the documented call's forces.
    floors = floor_table(one)
    for row in rows:
        model = model_of(json.loads(csv_bim_of(row)), row)
        mine = [g for g in got if g["id"] == row["id"]]
        made = windload.study_realisations(
            stories=int(row["stories"]), height=float(row["height"]), width=float(row["width"]),
            units="m", wind_speed=100.0, drag_coefficient=1.3, exposure="C",
            building_id=row["id"], event=1, realisations=range(4),
            study_seed=DEFAULT_STUDY_SEED)
        for g, realisation in zip(mine, made):
            peaks = expected_peaks(realisation.forces, model, floors[row["id"], "1"])
            assert g[DEMANDS[0]] == repr(float(peaks["drift_ratio"].max()))
            assert g[DEMANDS[1]] == repr(float(peaks["acceleration"][-1]))
            assert g[DEMANDS[2]] == repr(float(peaks["displacement"][-1]))

    # study.csv: each demand's distribution over the realisations.
    table = {s["id"]: s for s in study_csv(one)}
    assert sorted(table) == sorted(row["id"] for row in rows)
    for name, column in (("drift_ratio", DEMANDS[0]), ("top_acceleration_m_s2", DEMANDS[1]),
                         ("top_displacement_m", DEMANDS[2])):
        for identifier, spread in table.items():
            values = [float(g[column]) for g in got if g["id"] == identifier]
            assert float(spread[f"{name}_mean"]) == statistics.fmean(values)
            assert float(spread[f"{name}_sigma"]) == pytest.approx(statistics.stdev(values),
                                                                   rel=1e-14)
            for q in (5, 50, 95):
                assert float(spread[f"{name}_p{q}"]) == pytest.approx(
                    numpy.percentile(values, q), rel=1e-14)
            assert min(values) <= float(spread[f"{name}_p5"]) <= float(spread[f"{name}_p95"]) \
                <= max(values)


def csv_bim_of(row: dict) -> str:
    """The BIM document wind_batch writes for a CSV row."""
    return json.dumps(programs_bim(int(row["stories"]), float(row["height"]),
                                   float(row["width"]), row["units"]))


# A bad model input in a table (cells as given) and in a BIM file (members
# as given): the message's tail after "ID: ".
BAD_CELLS = {
    "period_negative": ("period", "-1", "column 'period' holds -1: period must be finite "
                        "and above 0, not -1"),
    "period_zero": ("period", "0", "column 'period' holds 0: period must be finite and "
                    "above 0, not 0"),
    "damping_zero": ("damping", "0", "column 'damping' holds 0: damping ratio must lie "
                     "strictly between 0 and 1, not 0"),
    "damping_one": ("damping", "1", "column 'damping' holds 1: damping ratio must lie "
                    "strictly between 0 and 1, not 1"),
    "damping_above": ("damping", "1.5", "column 'damping' holds 1.5: damping ratio must lie "
                      "strictly between 0 and 1, not 1.5"),
    "mass_negative": ("floor_mass", "-1", "column 'floor_mass' holds -1: mass of floor 0 "
                      "must be finite and above 0, not -1"),
    "mass_text": ("floor_mass", "x", "column 'floor_mass' holds x, not a number"),
    "mass_nan": ("floor_mass", "nan", "column 'floor_mass' holds nan, not a number"),
}
BAD_MEMBERS = {
    "period_negative": ("fundamentalPeriod", -1, "GeneralInformation.fundamentalPeriod "
                        "holds -1: period must be finite and above 0, not -1"),
    "damping_zero": ("dampingRatio", 0, "GeneralInformation.dampingRatio holds 0: damping "
                     "ratio must lie strictly between 0 and 1, not 0"),
    "damping_above": ("dampingRatio", 1.5, "GeneralInformation.dampingRatio holds 1.5: "
                      "damping ratio must lie strictly between 0 and 1, not 1.5"),
    "mass_negative": ("floorMass", -1.0, "GeneralInformation.floorMass holds -1.0: mass of "
                      "floor 0 must be finite and above 0, not -1"),
    "mass_text": ("floorMass", "x", 'GeneralInformation.floorMass holds "x", not a number'),
    "mass_true": ("floorMass", True, "GeneralInformation.floorMass holds true, not a number"),
}


def bad_table(tmp_path) -> tuple:
    rows = [row_of("fine", 2, 7, 10, period="0.5")]
    rows += [row_of(name, 2, 7, 10, **{column: value})
             for name, (column, value, _) in BAD_CELLS.items()]
    wanted = {name: f"{name}: {text}" for name, (_, _, text) in BAD_CELLS.items()}
    return str(write_inventory(tmp_path / "inv", rows)), wanted


def bad_folder(tmp_path) -> tuple:
    folder = tmp_path / "bims"
    folder.mkdir()
    for name, member, value in [("fine", "fundamentalPeriod", 0.5)] + \
            [(name, member, value) for name, (member, value, _) in BAD_MEMBERS.items()]:
        bim = programs_bim(2, 7, 10, "m")
        bim["GeneralInformation"][member] = value
        (folder / f"{name}.json").write_text(json.dumps(bim))
    return str(folder), {name: f"{name}: {text}" for name, (_, _, text) in BAD_MEMBERS.items()}


@pytest.mark.parametrize("inventory_of", [bad_table, bad_folder])
@pytest.mark.parametrize("study", [False, True])
def test_bad_model_inputs_fail_their_building_alone(tmp_path, programs, inventory_of, study):
    inventory, wanted = inventory_of(tmp_path)
    out = tmp_path / "out"
    done = batch(programs, "run", inventory, "--out", str(out), "--response",
                 *(["--study", "--realisations", "2"] if study else []))
    assert done.returncode == 1, done.stderr
    got = {g["id"]: g for g in results(out)}
    assert got["fine"]["status"] == "ok" and got["fine"]["max_drift_ratio"] != ""
    assert {i: g["message"] for i, g in got.items() if g["status"] != "ok"} == wanted
    # check --response refuses the same buildings with the same messages.
    checked = batch(programs, "check", inventory, "--response", *(["--study"] if study else []))
    assert checked.returncode == 1
    refused = sorted(line for line in checked.stdout.splitlines() if line.startswith("refused"))
    assert refused == sorted(f"refused: {text}" for text in wanted.values())
    assert batch(programs, "check", inventory).returncode == 0


def test_check_warns_of_implausible_model_inputs(tmp_path, programs):
    rows = [row_of("fine", 10, 35, 20, period="1.2", damping="0.02", floor_mass="200000"),
            row_of("stiff", 1, 3, 10, period="0.01"),
            row_of("floppy", 10, 35, 20, period="30"),
            row_of("undamped", 2, 7, 10, damping="0.001"),
            row_of("damped", 2, 7, 10, damping="0.2"),
            row_of("light", 2, 7, 100, floor_mass="5000"),
            row_of("heavy", 2, 7, 10, floor_mass="400000"),
            row_of("given", 2, 700, 1000, "cm", floor_mass="20000")]
    inventory = str(write_inventory(tmp_path / "inv", rows))
    warnings = ["stiff: period 0.01 s is outside 0.05-15 s",
                "floppy: period 30 s is outside 0.05-15 s",
                "undamped: damping ratio 0.001 is outside 0.005-0.1",
                "damped: damping ratio 0.2 is outside 0.005-0.1",
                "light: floor mass per plan area 0.5 kg/m^2 is outside 100-3000 kg/m^2",
                "heavy: floor mass per plan area 4000 kg/m^2 is outside 100-3000 kg/m^2"]
    for extra in ([], ["--response"]):
        checked = batch(programs, "check", inventory, *extra)
        assert checked.returncode == 0, checked.stdout + checked.stderr
        assert [line for line in checked.stdout.splitlines() if line.startswith("warning")] \
            == [f"warning: {w}" for w in warnings]
    out = tmp_path / "out"
    done = batch(programs, "run", inventory, "--out", str(out), "--response")
    assert done.returncode == 0, done.stderr
    assert all(f"wind_batch: warning: {w}" in done.stderr for w in warnings)
    summary = (out / "summary.md").read_text()
    assert all(f"- {w}" in summary for w in warnings), summary


# One model input stepped, the rest as given: the demand each step must lower.
MONOTONE = {
    "stiffer drifts less": ("period", ("2", "1", "0.5", "0.25"), "max_drift_ratio"),
    "damping lowers the top acceleration": ("damping", ("0.005", "0.01", "0.03", "0.1"),
                                            "peak_top_acceleration_m_s2"),
}


@pytest.mark.parametrize("name", MONOTONE)
def test_demands_fall_as_the_model_stiffens_or_damps(tmp_path, programs, name):
    # One building id, so one realisation of one wind: the study's stream
    # is the building's, the event's and the realisation's, not the model's.
    column, values, demand = MONOTONE[name]
    got = []
    for i, value in enumerate(values):
        row = row_of("m", 10, 35, 20, damping="0.02", period="1.2", floor_mass="200000")
        inventory = write_inventory(tmp_path / f"inv{i}", [dict(row, **{column: value})])
        out = tmp_path / f"out{i}"
        done = batch(programs, "run", str(inventory), "--out", str(out), "--study",
                     "--realisations", "1", "--response")
        assert done.returncode == 0, done.stderr
        (found,) = results(out)
        got.append(found)
    assert len({g["peak_base_shear_kips"] for g in got}) == 1
    values = [float(g[demand]) for g in got]
    assert all(a > b for a, b in zip(values, values[1:])), values
