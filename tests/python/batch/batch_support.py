"""What the batch's tests share: an inventory with broken rows, running
wind_batch and the programs directly, and reading what a batch left behind."""
import csv
import os
import pathlib
import subprocess

from programs import bim, run_ventrix
from support import EXAMPLES, WIND_BATCH

SAM = EXAMPLES / "SAM.json"
UNITS = ("ft", "m", "in", "cm", "mm")

# Rows that are not valid buildings, and what the message of each must say.
BROKEN = {
    "b04": ({"height": ""}, "missing value in column 'height'"),
    "b09": ({"stories": "0"}, "Invalid numFloors must be greater than 0"),
    "b14": ({"units": "furlong"}, "Unknown length unit"),
    "b19": ({"sam": "no_such.sam.json"}, "names 'no_such.sam.json', which is not a file"),
    "b24": ({"windSpeed": "fast"}, "column 'windSpeed' holds 'fast', not a number"),
}


def good_row(n: int) -> dict:
    stories = 1 + n % 4
    return {"id": f"b{n:02d}", "stories": str(stories), "height": str(3 * stories + n % 3),
            "width": str(8 + n % 5), "units": UNITS[n % len(UNITS)] if n % 7 else "m",
            "windSpeed": str(80 + 3 * n), "dragCoefficient": str(1.1 + n % 4 / 10),
            "sam": "SAM.json" if n % 6 == 0 else ""}


def scaled(row: dict) -> dict:
    """Lengths in metres whatever the unit, so no building is absurdly small."""
    scale = {"ft": 3.28084, "m": 1, "in": 39.3701, "cm": 100, "mm": 1000}[row["units"]]
    return dict(row, height=str(round(float(row["height"]) * scale, 3)),
                width=str(round(float(row["width"]) * scale, 3)))


def inventory_rows(count: int = 30) -> list:
    rows = [scaled(good_row(n)) for n in range(1, count + 1)]
    for row in rows:
        change = BROKEN.get(row["id"], ({}, None))[0]
        row.update(change)
    return rows


def write_inventory(folder: pathlib.Path, rows: list) -> pathlib.Path:
    folder.mkdir(parents=True, exist_ok=True)
    (folder / "SAM.json").write_bytes(SAM.read_bytes())
    path = folder / "inventory.csv"
    with open(path, "w", newline="") as stream:
        writer = csv.DictWriter(stream, fieldnames=list(rows[0]))
        writer.writeheader()
        writer.writerows(rows)
    return path


# Programs built with AddressSanitizer reserve terabytes of address space at
# start, so no memory limit per building can hold them.
SANITIZED = bool(os.environ.get("WINDLOAD_SANITIZED_PROGRAMS"))


def batch(programs, *arguments, env=None, **popen):
    """wind_batch COMMAND ... --ventrix V --quillon Q, as a user runs it."""
    command = [*WIND_BATCH, *arguments]
    if arguments[0] in ("run", "submit"):
        command += ["--ventrix", programs[0], "--quillon", programs[1]]
        if SANITIZED and "--building-memory" not in arguments:
            command += ["--building-memory", "none"]
    if popen:
        return subprocess.Popen(command, env=env, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True, **popen)
    return subprocess.run(command, env=env, capture_output=True, text=True, timeout=600)


def bim_of_row(row: dict) -> dict:
    """The building a row describes, written independently of wind_batch."""
    number = lambda text: float(text) if "." in text else int(text)  # noqa: E731
    return bim(int(row["stories"]), number(row["height"]), number(row["width"]), row["units"],
               wind_speed=number(row["windSpeed"]), drag=number(row["dragCoefficient"]))


def direct_run(programs, bim: dict, folder: pathlib.Path, sam=None) -> dict:
    """Ventrix (and Quillon) run by hand: {file name: bytes}, or None when Ventrix fails."""
    folder.mkdir(parents=True)
    if run_ventrix(programs[0], bim, folder).status != 0:
        return None
    if sam:
        subprocess.run([programs[1], "--filenameBIM", "BIM.json", "--filenameEVENT",
                        "EVENT.json", "--filenameSAM", str(sam), "--filenameEDP", "EDP.json",
                        "--getRV"], cwd=folder, capture_output=True, check=True)
    return {p.name: p.read_bytes() for p in folder.iterdir() if p.name != "BIM.json"}


def results(out: pathlib.Path) -> list:
    """results.csv without the times, which differ from run to run."""
    with open(out / "results.csv", newline="") as stream:
        return [{k: v for k, v in row.items() if k != "seconds"}
                for row in csv.DictReader(stream)]


def building_files(out: pathlib.Path) -> dict:
    return {str(p.relative_to(out)): p.read_bytes()
            for p in sorted((out / "buildings").rglob("*")) if p.is_file()}


def leftovers(out: pathlib.Path) -> list:
    """Anything an interrupted run may leave: unfinished buildings, temporaries."""
    return [str(p) for p in out.rglob("*")
            if p.name.endswith((".partial", ".tmp", ".tmp.png")) or ".tmp" in p.name]
