"""--series npz: a building's force series as one numpy file, DIR/series/ID.npz.

It holds `events` (the stochastic events' positions in the BIM file) and
`elevation_in` (each floor's elevation above ground, inches, lowest first),
and for each event P `forces_P` (kips, steps x floors, as the EVENT file
holds them, bit for bit) and `dt_P` (s). np.load reads it.
"""
import os
import pathlib
from typing import List, Tuple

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
