"""Statistical checks over a sample of a regional study's realisations: its
rows are the documented call's, no two buildings share a stream key, and
the floor forces of different buildings and of one building's realisations
are uncorrelated (z-scores of the correlation of independent records, their
mean square against chi-square's bounds).

    python3 scripts/region_checks.py INVENTORY.csv STUDY_FOLDER [SAMPLE]
"""
import csv
import json
import pathlib
import random
import sys

import numpy
import scipy.stats

import windload
from windload import streams
from windload.batch.outputs.loads import event_loads
from windload.files.eventfile import WindSeries
from windload.files.units import METRES_PER_INCH
from support import correlation_z

SEED = 20270103


def realisation(row: dict, r: int):
    return next(windload.study_realisations(
        int(row["stories"]), float(row["height"]), float(row["width"]), row["units"],
        wind_speed=float(row["windSpeed"]), drag_coefficient=float(row["dragCoefficient"]),
        exposure=row["exposure"], building_id=row["id"], event=1, realisations=[r],
        study_seed=271828))


def verdict(name: str, zs: list) -> None:
    k = len(zs)
    low, high = scipy.stats.chi2.ppf([1e-4, 1 - 1e-4], k) / k
    mean_square = float(numpy.mean(numpy.square(zs)))
    ok = low < mean_square < high and max(abs(z) for z in zs) < 4.5
    print(f"- {name}: {k} pairs, largest |z| {max(abs(z) for z in zs):.2f}, mean z^2 "
          f"{mean_square:.3f} (bounds {low:.3f}-{high:.3f}): {'consistent with independence' if ok else 'NOT consistent'}")


def main() -> int:
    inventory, out = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    sample = int(sys.argv[3]) if len(sys.argv) > 3 else 40
    rows = list(csv.DictReader(open(inventory)))
    keys = {streams.building_key(row["id"]) for row in rows}
    print(f"- stream keys: {len(keys)} distinct for {len(rows)} buildings")
    rng = random.Random(SEED)
    chosen = rng.sample(rows, sample)
    results = {}
    with open(out / "results.csv", newline="") as stream:
        for row in csv.DictReader(stream):
            results[row["id"], row["realisation"]] = row
    count = json.loads((out / "batch.json").read_text())["study"]["realisations"]
    same = 0
    for row in chosen[:10]:
        r = rng.randrange(0, count)
        made = realisation(row, r)
        got = results.get((row["id"], str(r)))
        story_in = float(row["height"]) / int(row["stories"]) / METRES_PER_INCH
        loads = event_loads(1, WindSeries(made.dt, made.forces, made.pressure_ranges), story_in)
        same += got is not None and got["peak_base_shear_kips"] == repr(loads.peak_base_shear_kips)
    print(f"- rows equal to the documented call, bit for bit: {same} of 10 sampled")
    floor_one = [realisation(row, 0).forces[:, 0] for row in chosen]
    verdict("floor 1 between buildings (realisation 0)",
            [correlation_z(a, b)[1] for a, b in zip(floor_one, floor_one[1:])])
    one = chosen[0]
    series = [realisation(one, r).forces[:, 0] for r in range(sample)]
    verdict(f"floor 1 between realisations of {one['id']}",
            [correlation_z(a, b)[1] for a, b in zip(series, series[1:])])
    return 0


if __name__ == "__main__":
    sys.exit(main())
