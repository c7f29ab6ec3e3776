"""Generator output with one fault planted must fail --check, naming the floors
that carry the fault. Each corrupted file gets the pressure ranges its forces
imply, so that only the statistics can give it away (except in the case that
corrupts the ranges themselves)."""
import json

import numpy as np
import pytest

from report_support import building, example_building, failing_subjects, report, write_json

TEN_FLOORS = building("ft", 100, 50, 10)


def scale(forces, rng):
    forces[1] *= 1.5


def swap(forces, rng):
    forces[[0, 2]] = forces[[2, 0]]


def shuffle(forces, rng):
    # same values, so the same variance, but a white spectrum
    forces[1] = rng.permutation(forces[1])


def fresh_phases(floor):
    """An independent record with the same periodogram: every Fourier ordinate
    of `floor` gets a random phase, which breaks its coherence with the others."""
    def corrupt(forces, rng):
        ordinates = np.fft.rfft(forces[floor])
        turn = np.exp(2j * np.pi * rng.random(ordinates.size))
        turn[0] = turn[-1] = 1.0    # the zero and Nyquist ordinates of a real record stay real
        forces[floor] = np.fft.irfft(ordinates * turn, n=forces.shape[1])
    return corrupt


def blank(forces, rng):
    # used to end the report in a ZeroDivisionError, which exited with the status of a failure
    forces[:] = 0.0


def mean_drag(forces, rng):
    # the mean drag force, 1/2 rho Cd A U^2, is left out of the fluctuating load
    area = (10 * 12 * 0.0254) * (20 * 12 * 0.0254)
    speed = (20 * 0.3048 / 10) ** (1 / 6.5) * 90 * 0.44704 * 0.65
    forces[1] += 0.5 * 1.226 * 1.3 * area * speed ** 2 / 4448.22


CASES = [
    # name, building, corruption, floors the fault lies on (1 = lowest),
    # a failure line and the likely cause the report must give
    ("floor_scaled_by_1.5", example_building(), scale, {2},
     "force σ outside its bounds on floor 2: realised / target 1.5",
     "floor 2's forces look scaled by about 1.5"),
    ("floors_1_and_3_swapped", example_building(), swap, {1, 3},
     "force σ outside its bounds on floors 1, 3", "floors 1 and 3 look swapped"),
    ("floor_shuffled_in_time", example_building(), shuffle, {2},
     "spectrum outside its bounds in", "floor 2's spectrum is flatter than the model's"),
    ("middle_floor_independent", example_building(), fresh_phases(1), {2},
     "co-coherence outside its bounds", "floor 2's record is not correlated with the others"),
    ("top_of_ten_independent", TEN_FLOORS, fresh_phases(9), {10},
     "; floor 10 is in every one", "floor 10's record is not correlated with the others"),
    ("all_forces_zero", example_building(), blank, {1, 2, 3},
     "force σ outside its bounds on all 3 floors: realised / target 0",
     "all 3 floors hold a constant force (σ 0)"),
    ("mean_drag_added", example_building(), mean_drag, {2},
     "mean not zero on floor 2", "floor 2's forces hold the mean drag ½ρCdAU²"),
]


def pressure_ranges(forces, bim):
    info = bim["GeneralInformation"]
    inches = 12.0 if info["units"]["length"] == "ft" else 1.0
    area = info["height"] * inches / info["stories"] * (info["width"] * inches)
    pressure = forces / area
    return np.stack([np.minimum(0, pressure.min(axis=1)), np.maximum(0, pressure.max(axis=1))], 1)


def corrupted_copy(event_path, bim, corrupt, seed=7):
    doc = json.loads(event_path.read_text())
    event = doc["Events"][0]
    forces = np.array([ts["data"] for ts in event["timeSeries"]])
    corrupt(forces, np.random.default_rng(seed))
    for ts, data in zip(event["timeSeries"], forces):
        ts["data"] = data.tolist()
    for entry, extremes in zip(event["pressure"], pressure_ranges(forces, bim)):
        entry["pressure"] = extremes.tolist()
    return write_json(event_path.with_name("corrupted.json"), doc)


def lines_after(prefix, result):
    return [line[len(prefix):] for line in result.stdout.splitlines() if line.startswith(prefix)]


@pytest.mark.parametrize("name, bim, corrupt, floors, failure, cause", CASES,
                         ids=[c[0] for c in CASES])
def test_corruption_fails_check_on_its_floors(generate, tmp_path, name, bim, corrupt, floors,
                                              failure, cause):
    bim_path, event_path = generate(bim)
    result = report(bim_path, corrupted_copy(event_path, bim, corrupt), tmp_path / "out",
                    "--check", "--no-figures")
    assert result.returncode == 1, result.stdout + result.stderr
    subjects = failing_subjects(tmp_path / "out")
    assert subjects and all(s & floors for s in subjects), result.stdout
    assert set().union(*subjects) >= floors
    summary = json.loads((tmp_path / "out" / "summary.json").read_text())
    assert not summary["check"]["passed"]
    # grouped: one line per kind of failure, and the cause the pattern points to
    assert any(failure in line for line in lines_after("wind_report: FAIL event 1: ", result)), \
        result.stdout
    assert any(line.startswith(cause)
               for line in lines_after("wind_report: likely cause (event 1): ", result)), \
        result.stdout
    markdown = (tmp_path / "out" / "summary.md").read_text()
    assert failure in markdown and cause in markdown


def test_stale_pressure_ranges_fail_check(generate, tmp_path):
    bim_path, event_path = generate(example_building())
    doc = json.loads(event_path.read_text())
    ranges = doc["Events"][0]["pressure"]
    ranges[0]["pressure"], ranges[1]["pressure"] = ranges[1]["pressure"], ranges[0]["pressure"]
    result = report(bim_path, write_json(tmp_path / "stale.json", doc), tmp_path / "out",
                    "--check", "--no-figures")
    assert result.returncode == 1
    assert failing_subjects(tmp_path / "out") == [{1}, {2}]
    assert "pressure range not the one the forces imply on floors 1-2" in result.stdout


def test_getRV_run_checked_as_plain_run_fails(generate, tmp_path):
    # The file was simulated at 100 mph with drag 1, not at the event's 90 mph and 1.3.
    bim_path, event_path = generate(example_building(), get_rv=True)
    assert report(bim_path, event_path, tmp_path / "rv", "--check", "--getRV",
                  "--no-figures").returncode == 0
    result = report(bim_path, event_path, tmp_path / "plain", "--check", "--no-figures")
    assert result.returncode == 1
    assert "on every floor" in result.stdout and "Was --getRV given to one program" in result.stdout


def test_blank_forces_still_draw_every_figure(generate, tmp_path):
    # A record without variance made the coherence and histogram figures raise.
    bim = example_building()
    bim_path, event_path = generate(bim)
    result = report(bim_path, corrupted_copy(event_path, bim, blank), tmp_path / "out")
    assert result.returncode == 0 and result.stderr == "", result.stderr
    summary = json.loads((tmp_path / "out" / "summary.json").read_text())
    for name in summary["events"][0]["figures"].values():
        assert (tmp_path / "out" / name).stat().st_size > 0
