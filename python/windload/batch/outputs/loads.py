"""The global loads of one wind event, for the results row (base shear,
overturning moment and floor elevations as windload.files.loads defines them),
and beside them what the wind model says the forces leave out: the mean drag,
the expected largest total load (as windload.report computes them) and the
record's own largest total."""
import dataclasses
import math
from typing import List, Optional

import numpy as np
from windload.files.building import BuildingGeometry
from windload.files.eventfile import WindSeries
from windload.files.loads import base_shear, floor_elevations, overturning_moment
from windload.files.units import METRES_PER_INCH
from windload.report import model

from windload.batch.state.record import EventLoads


@dataclasses.dataclass(frozen=True)
class ModelWind:
    """The wind one event was simulated with, and the building it acted on."""
    building: BuildingGeometry
    speed_mph: float
    drag: float
    exposure: str = model.EXPOSURE


@dataclasses.dataclass(frozen=True)
class ModelTotals:
    """What the model says of one event that its records leave out: the mean
    drag and the expected largest total load, about the ground (kips, kip-in;
    None where the model cannot take the wind in doubles), and each floor's
    mean drag (kips). The same for every realisation of the event."""
    mean_base_shear_kips: Optional[float]
    expected_peak_base_shear_kips: Optional[float]
    mean_overturning_moment_kip_in: Optional[float]
    expected_peak_overturning_moment_kip_in: Optional[float]
    floor_mean_drag_kips: List[Optional[float]]


def finite(value: float) -> Optional[float]:
    return float(value) if math.isfinite(value) else None


def model_totals(wind: ModelWind, steps: int, dt: float) -> ModelTotals:
    """The model's totals of a record of `steps` steps of `dt` seconds. A wind
    the model cannot take in doubles (a speed of 1e-300 m/s) leaves them empty."""
    with np.errstate(all="ignore"):
        site = model.site_model(wind.building, wind.speed_mph, wind.drag, wind.exposure)
        freq = model.record_frequencies(steps, dt)
        weights = np.vstack([np.ones(wind.building.stories), site.elevation_m])
        spectra = model.combined_spectrum(site, freq, weights)
        sigma = np.sqrt(model.record_variance(spectra, steps, dt))
        factor = model.expected_peak(spectra, freq, steps, dt)
        floor_drag = model.mean_drag(site)
        mean = weights @ floor_drag
        peak = mean + factor * sigma
    # The model's moment is about the ground in kip-m; the results give kip-in.
    return ModelTotals(finite(mean[0]), finite(peak[0]), finite(mean[1] / METRES_PER_INCH),
                       finite(peak[1] / METRES_PER_INCH), [finite(v) for v in floor_drag])


def event_loads(position: int, event: WindSeries, story_height_in: float,
                totals: Optional[ModelTotals] = None) -> EventLoads:
    """The record's loads; with the model's totals also its total peaks (the
    mean drag plus the record's largest value) and the per-floor table."""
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
    if totals is None:
        return loads
    # The mean drag pushes downwind: the largest total is the mean plus the
    # largest (signed) value of the fluctuation.
    return dataclasses.replace(
        loads, **{f.name: getattr(totals, f.name) for f in dataclasses.fields(totals)},
        peak_total_base_shear_kips=plus(totals.mean_base_shear_kips, float(np.max(shear))),
        peak_total_overturning_moment_kip_in=plus(totals.mean_overturning_moment_kip_in,
                                                  float(np.max(moment))),
        floor_sigma_kips=[float(v) for v in forces.std(axis=0)],
        floor_peak_kips=[float(v) for v in np.max(np.abs(forces), axis=0)])


def plus(mean: Optional[float], largest: float) -> Optional[float]:
    return None if mean is None else mean + largest
