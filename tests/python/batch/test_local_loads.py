"""The results row of one building against its EVENT file, read with json."""
import functools
import json
import math
import operator

from batch_support import batch, results, write_inventory


def test_loads_of_one_building_from_its_event_file(tmp_path, programs):
    row = {"id": "tower", "stories": "7", "height": "84", "width": "40", "units": "ft",
           "windSpeed": "110", "dragCoefficient": "1.3", "sam": ""}
    inventory = write_inventory(tmp_path / "inv", [row])
    assert batch(programs, "run", str(inventory), "--out", str(tmp_path / "out")).returncode == 0
    [result] = results(tmp_path / "out")
    event = json.loads((tmp_path / "out" / "buildings" / "tower" / "EVENT.json").read_text())
    wind = event["Events"][0]
    forces = [series["data"] for series in wind["timeSeries"]]
    story = 84 * 12 / 7   # inches
    elevation = [story]
    for _ in range(6):
        elevation.append(elevation[-1] + story)
    shear, moment = list(forces[0]), [v * elevation[0] for v in forces[0]]
    for f, z in zip(forces[1:], elevation[1:]):
        shear = [s + v for s, v in zip(shear, f)]
        moment = [m + v * z for m, v in zip(moment, f)]
    # Summed floor by floor from the lowest: the same operations, so equal bits.
    assert float(result["peak_base_shear_kips"]) == max(map(abs, shear))
    assert float(result["peak_overturning_moment_kip_in"]) == max(map(abs, moment))
    assert float(result["max_abs_floor_force_kips"]) == max(abs(v) for f in forces for v in f)
    assert float(result["pressure_min"]) == min(p["pressure"][0] for p in wind["pressure"])
    assert float(result["pressure_max"]) == max(p["pressure"][1] for p in wind["pressure"])
    # The squares are summed step after step: the same operations again.
    squares = functools.reduce(operator.add, (v * v for v in shear))
    assert float(result["rms_base_shear_kips"]) == math.sqrt(squares / 6000)
    assert result["stories"] == "7" and result["event"] == "1"
