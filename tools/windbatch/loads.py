"""The global loads of one wind event, for the results row.

Floor k stands k story heights above the ground. Sums over floors run from
the lowest floor up, one floor at a time, so every value is fixed by the
forces and the story height.
"""
import math
from typing import Dict

import numpy as np

from .event_text import EventSeries


def event_loads(event: EventSeries, story_height_in: float) -> Dict[str, float]:
    forces = event.forces
    shear = forces[0].copy()
    moment = forces[0] * story_height_in
    for k in range(1, forces.shape[0]):
        shear += forces[k]
        moment += forces[k] * ((k + 1) * story_height_in)
    return {
        "peak_base_shear_kips": float(np.max(np.abs(shear))),
        "rms_base_shear_kips": math.sqrt(float(np.mean(shear * shear))),
        "peak_overturning_moment_kip_in": float(np.max(np.abs(moment))),
        "max_abs_floor_force_kips": float(np.max(np.abs(forces))),
        "pressure_min": float(np.min(event.pressure[:, 0])),
        "pressure_max": float(np.max(event.pressure[:, 1])),
    }
