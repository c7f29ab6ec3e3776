"""The global loads of one wind event, for the results row (base shear,
overturning moment and floor elevations as windload.files.loads defines them),
and beside them what the wind model says the forces leave out: the mean drag,
and the expected largest total load (as windload.report computes them)."""
import dataclasses
import math
from typing import Optional

import numpy as np
from windload.files.building import BuildingGeometry
from windload.files.eventfile import WindSeries
from windload.files.loads import base_shear, floor_elevations, overturning_moment
from windload.files.units import METRES_PER_INCH

from windload.batch.state.record import EventLoads


@dataclasses.dataclass(frozen=True)
class ModelWind:
    """The wind one event was simulated with, and the building it acted on."""
    building: BuildingGeometry
    speed_mph: float
    drag: float


def event_loads(position: int, event: WindSeries, story_height_in: float,
                wind: Optional[ModelWind] = None) -> EventLoads:
    forces = event.forces
    shear = base_shear(forces)
    moment = overturning_moment(forces, floor_elevations(forces.shape[1], story_height_in))
    loads = EventLoads(
        event=position,
        peak_base_shear_kips=float(np.max(np.abs(shear))),
        rms_base_shear_kips=math.sqrt(float(np.mean(shear * shear))),
        peak_overturning_moment_kip_in=float(np.max(np.abs(moment))),
        max_abs_floor_force_kips=float(np.max(np.abs(forces))),
        pressure_min=float(np.min(event.pressure[:, 0])),
        pressure_max=float(np.max(event.pressure[:, 1])),
    )
    return loads if wind is None else with_model(loads, event, wind)


def finite(value: float) -> Optional[float]:
    return float(value) if math.isfinite(value) else None


def with_model(loads: EventLoads, event: WindSeries, wind: ModelWind) -> EventLoads:
    """`loads` with the model's mean drag and expected total peaks, and the
    per-floor table. A wind the model cannot take in doubles (a speed of
    1e-300 m/s) leaves the model's values empty."""
    from windload.report import analysis, model
    forces = event.forces
    steps = forces.shape[0]
    with np.errstate(all="ignore"):
        site = model.site_model(wind.building, wind.speed_mph, wind.drag)
        freq = model.record_frequencies(steps, event.dt)
        shear, moment = analysis.global_loads(site, forces, freq, event.dt)
        totals = [(load.mean_drag, load.mean_drag + load.peak_factor * load.sigma_target)
                  for load in (shear, moment)]
        floor_drag = model.mean_drag(site)
    (mean_shear, peak_shear), (mean_moment, peak_moment) = totals
    # The model's moment is about the ground in kip-m; the results give kip-in.
    return dataclasses.replace(
        loads, mean_base_shear_kips=finite(mean_shear),
        expected_peak_base_shear_kips=finite(peak_shear),
        mean_overturning_moment_kip_in=finite(mean_moment / METRES_PER_INCH),
        expected_peak_overturning_moment_kip_in=finite(peak_moment / METRES_PER_INCH),
        floor_mean_drag_kips=[finite(v) for v in floor_drag],
        floor_sigma_kips=[float(v) for v in forces.std(axis=0)],
        floor_peak_kips=[float(v) for v in np.max(np.abs(forces), axis=0)])
