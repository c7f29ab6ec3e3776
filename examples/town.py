"""A seeded inventory of a town for wind_batch: houses, low-rise and mid-rise
blocks and a few towers, under a wind speed that grows toward the coast, with
a few rows broken as real inventories have them.

    python3 examples/town.py --buildings 300 --seed 1 --out town.csv
    wind_batch run town.csv --out town
"""
import argparse
import csv
import random
import sys
from typing import Dict, List

from windload import __version__

COLUMNS = ("id", "stories", "height", "width", "units", "windSpeed", "dragCoefficient", "sam")
# kind: share of the town, stories (lowest, highest), story height in m, width in m
KINDS = (("house", 0.55, (1, 3), 3.0, (8, 15)),
         ("low", 0.25, (4, 8), 3.5, (15, 35)),
         ("mid", 0.15, (9, 25), 3.6, (20, 45)),
         ("tower", 0.05, (26, 80), 4.0, (25, 50)))
# Rows as they come broken: each replaces one cell.
BROKEN = (("stories", "0"), ("width", "-12"), ("units", "furlong"), ("windSpeed", "fast"),
          ("height", ""))
BROKEN_SHARE = 0.03


def building(rng: random.Random, number: int) -> Dict[str, str]:
    shares = [kind[1] for kind in KINDS]
    name, _, (low, high), story_m, (narrow, wide) = rng.choices(KINDS, shares)[0]
    stories = rng.randint(low, high)
    height_m = stories * story_m * rng.uniform(0.95, 1.05)
    width_m = rng.uniform(narrow, wide)
    coast = rng.random()            # 0 inland ... 1 on the coast
    feet = rng.random() < 0.6       # most of the register is kept in feet
    scale = 1 / 0.3048 if feet else 1.0
    return {"id": f"{name}-{number:04d}", "stories": str(stories),
            "height": f"{height_m * scale:.1f}", "width": f"{width_m * scale:.1f}",
            "units": "ft" if feet else "m", "windSpeed": f"{85 + 60 * coast:.0f}",
            "dragCoefficient": f"{rng.uniform(1.1, 1.4):.2f}", "sam": ""}


def town(count: int, seed: int) -> List[Dict[str, str]]:
    """`count` rows of a town drawn from `seed`; the same seed gives the same town."""
    rng = random.Random(seed)
    rows = [building(rng, n) for n in range(1, count + 1)]
    for row in rows:
        if rng.random() < BROKEN_SHARE:
            column, value = rng.choice(BROKEN)
            row[column] = value
    return rows


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(prog="town.py", description=__doc__.split("\n\n")[0])
    parser.add_argument("--buildings", type=int, default=300, help="how many (default 300)")
    parser.add_argument("--seed", type=int, default=1, help="the town's seed (default 1)")
    parser.add_argument("--out", default="-", help="the CSV file (default: standard output)")
    parser.add_argument("--version", action="version", version=f"%(prog)s {__version__}")
    args = parser.parse_args(argv)
    stream = sys.stdout if args.out == "-" else open(args.out, "w", newline="")
    with stream:
        writer = csv.DictWriter(stream, fieldnames=COLUMNS, lineterminator="\n")
        writer.writeheader()
        writer.writerows(town(args.buildings, args.seed))
    return 0


if __name__ == "__main__":
    sys.exit(main())
