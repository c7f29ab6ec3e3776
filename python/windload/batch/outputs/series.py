"""--series npz: a building's force series as one numpy file, DIR/series/ID.npz.

It holds `events` (the stochastic events' positions in the BIM file) and
`elevation_in` (each floor's elevation above ground, inches, lowest first),
and for each event P `forces_P` (kips, steps x floors, as the EVENT file
holds them, bit for bit) and `dt_P` (s). np.load reads it.

A study's file holds every realisation of the building: `forces_P_rR` for
event P and realisation r. Realisations added to a study are appended to
the file (a copy, then renamed), so a growing study rewrites none.
"""
import os
import pathlib
import shutil
import zipfile
from typing import List, Optional, Tuple

import numpy as np
from windload.files.eventfile import WindSeries
from windload.files.loads import floor_elevations

from windload.batch.state.files import sha256_file


def series_path(out: pathlib.Path, id: str) -> pathlib.Path:
    return out / "series" / f"{id}.npz"


def write_series(out: pathlib.Path, id: str, story_height_in: float,
                 events: List[Tuple[int, WindSeries]]) -> str:
    """Writes the file whole (beside its place, then renamed); its SHA-256."""
    path = series_path(out, id)
    path.parent.mkdir(parents=True, exist_ok=True)
    arrays = {"events": np.array([p for p, _ in events], dtype=np.int64),
              "elevation_in": floor_elevations(events[0][1].forces.shape[1], story_height_in)}
    for position, series in events:
        arrays[f"forces_{position}"] = np.ascontiguousarray(series.forces)
        arrays[f"dt_{position}"] = np.float64(series.dt)
    temporary = path.with_name(f".{path.name}.{os.getpid()}.tmp")
    try:
        with open(temporary, "wb") as stream:
            np.savez(stream, **arrays)
        os.replace(temporary, path)
    except BaseException:
        temporary.unlink(missing_ok=True)
        raise
    return sha256_file(path)


def temporary_path(path: pathlib.Path) -> pathlib.Path:
    return path.with_name(f".{path.name}.{os.getpid()}.tmp")


def add_array(archive: zipfile.ZipFile, name: str, array: np.ndarray) -> None:
    # A fixed time stamp: the same realisations give the same bytes.
    info = zipfile.ZipInfo(f"{name}.npy", date_time=(1980, 1, 1, 0, 0, 0))
    with archive.open(info, "w", force_zip64=True) as member:
        np.lib.format.write_array(member, np.asanyarray(array), allow_pickle=False)


class StudySeries:
    """A study's series file being written: realisations are added one by
    one; close() puts it in place and gives its SHA-256. `extend`: the
    building's file holds realisations already, and the new ones follow."""

    def __init__(self, out: pathlib.Path, id: str, story_height_in: float, events: List[int],
                 floors: int, extend: bool):
        self.path = series_path(out, id)
        self.path.parent.mkdir(parents=True, exist_ok=True)
        self.temporary = temporary_path(self.path)
        if extend:
            shutil.copyfile(self.path, self.temporary)
        self.archive = zipfile.ZipFile(self.temporary, "a" if extend else "w")
        if not extend:
            add_array(self.archive, "events", np.array(events, dtype=np.int64))
            add_array(self.archive, "elevation_in", floor_elevations(floors, story_height_in))

    def add(self, position: int, r: int, forces: np.ndarray, dt: float) -> None:
        if f"dt_{position}.npy" not in self.archive.namelist():
            add_array(self.archive, f"dt_{position}", np.float64(dt))
        add_array(self.archive, f"forces_{position}_r{r}", np.ascontiguousarray(forces))

    def close(self) -> str:
        self.archive.close()
        os.replace(self.temporary, self.path)
        return sha256_file(self.path)

    def discard(self) -> None:
        self.archive.close()
        self.temporary.unlink(missing_ok=True)


def trim_series(path: pathlib.Path, realisations: int) -> Optional[str]:
    """A study's series file without its realisations from `realisations` on;
    its new SHA-256."""
    temporary = temporary_path(path)
    with zipfile.ZipFile(path) as source, zipfile.ZipFile(temporary, "w") as target:
        for name in source.namelist():
            stem = name[:-len(".npy")]
            if "_r" in stem and int(stem.rsplit("_r", 1)[1]) >= realisations:
                continue
            target.writestr(source.getinfo(name), source.read(name))
    os.replace(temporary, path)
    return sha256_file(path)
