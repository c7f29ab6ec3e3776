"""The global loads of one wind event, for the results row (base shear,
overturning moment and floor elevations as windload.files.loads defines them)."""
import math

import numpy as np
from windload.files.eventfile import WindSeries
from windload.files.loads import base_shear, floor_elevations, overturning_moment

from .record import EventLoads


def event_loads(position: int, event: WindSeries, story_height_in: float) -> EventLoads:
    forces = event.forces
    shear = base_shear(forces)
    moment = overturning_moment(forces, floor_elevations(forces.shape[1], story_height_in))
    return EventLoads(
        event=position,
        peak_base_shear_kips=float(np.max(np.abs(shear))),
        rms_base_shear_kips=math.sqrt(float(np.mean(shear * shear))),
        peak_overturning_moment_kip_in=float(np.max(np.abs(moment))),
        max_abs_floor_force_kips=float(np.max(np.abs(forces))),
        pressure_min=float(np.min(event.pressure[:, 0])),
        pressure_max=float(np.max(event.pressure[:, 1])),
    )
