"""A synthetic town for the study benchmarks: COUNT buildings of 1 to STORIES
stories (default 20), 3.5 m a story, 10 to 60 m wide, 80 to 150 mph,
exposures B, C and D, as a CSV inventory, the same for the same arguments.

    python3 scripts/town.py COUNT PATH [STORIES]
"""
import csv
import random
import sys


def main() -> None:
    count, path = int(sys.argv[1]), sys.argv[2]
    stories = int(sys.argv[3]) if len(sys.argv) > 3 else 20
    rng = random.Random(20270103)
    with open(path, "w", newline="") as stream:
        writer = csv.writer(stream)
        writer.writerow(["id", "stories", "height", "width", "units", "windSpeed",
                         "dragCoefficient", "exposure"])
        for i in range(count):
            floors = rng.randint(1, stories)
            writer.writerow([f"t{i:06d}", floors, round(3.5 * floors + rng.random(), 2),
                             rng.randint(10, 60), "m", rng.randint(80, 150), 1.3,
                             rng.choice("BCD")])


if __name__ == "__main__":
    main()
