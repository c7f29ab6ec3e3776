"""The global loads of one wind event, for the results row (base shear,
overturning moment and floor elevations as windload.files.loads defines them),
and beside them what the wind model says the forces leave out: the mean drag,
the expected largest total load (as windload.report computes them) and the
record's own largest total. The record's statistics come from numpy
(record_statistics, their definition) or, in a study, from the compiled copy
of it (compiled_statistics), bit for bit the same."""
import dataclasses
import math
from typing import Callable, List, Optional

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


@dataclasses.dataclass(frozen=True)
class RecordStatistics:
    """What a row takes of a record of floor forces (kips, kip-in): of the
    base shear V(t) and the overturning moment M(t) the largest absolute and
    the largest signed value, the rms of V; the largest absolute floor force;
    per floor, lowest first, the sigma and the largest absolute force."""
    peak_base_shear: float
    rms_base_shear: float
    largest_base_shear: float
    peak_moment: float
    largest_moment: float
    peak_floor_force: float
    floor_sigma: List[float]
    floor_peak: List[float]


Statistics = Callable[[np.ndarray, np.ndarray], RecordStatistics]


def record_statistics(forces: np.ndarray, elevations: np.ndarray) -> RecordStatistics:
    """The statistics of `forces` (steps x floors) with the floors at
    `elevations`, each in one pinned order of operations:

    - V(t) and M(t) as windload.files.loads sums them, floor by floor from
      the lowest: V(t) = F(t, 0) + F(t, 1) + ..., M(t) = F(t, 0) z_0 +
      F(t, 1) z_1 + ...;
    - every sum over the steps runs step after step from the first (numpy's
      cumsum, never pairwise): rms V = sqrt((V(0)^2 + V(1)^2 + ...) / steps);
      a floor's mean = (F(0) + F(1) + ...) / steps and its sigma
      sqrt(((F(0) - mean)^2 + (F(1) - mean)^2 + ...) / steps) (ddof 0);
    - the largest values are numpy's max: a NaN anywhere among them gives NaN.

    This is the definition; record_loads.h computes the same in C++ and is
    held to it bit for bit."""
    steps = len(forces)
    shear = base_shear(forces)
    moment = overturning_moment(forces, elevations)
    mean = np.cumsum(forces, axis=0)[-1] / steps
    deviation = forces - mean
    sigma = np.sqrt(np.cumsum(deviation * deviation, axis=0)[-1] / steps)
    floor_peak = np.max(np.abs(forces), axis=0)
    return RecordStatistics(
        peak_base_shear=float(np.max(np.abs(shear))),
        rms_base_shear=math.sqrt(float(np.cumsum(shear * shear)[-1] / steps)),
        largest_base_shear=float(np.max(shear)),
        peak_moment=float(np.max(np.abs(moment))),
        largest_moment=float(np.max(moment)),
        peak_floor_force=float(np.max(floor_peak)),
        floor_sigma=[float(v) for v in sigma],
        floor_peak=[float(v) for v in floor_peak])


def compiled_statistics(forces: np.ndarray, elevations: np.ndarray) -> RecordStatistics:
    """record_statistics computed in C++ (forces float64, C- or
    Fortran-contiguous), the same bits."""
    # The compiled module, which a study has and a plain run does without.
    from windload import _ventrix
    return RecordStatistics(*_ventrix.record_loads(forces, elevations))


def event_loads(position: int, event: WindSeries, story_height_in: float,
                totals: Optional[ModelTotals] = None,
                statistics: Statistics = record_statistics) -> EventLoads:
    """The record's loads; with the model's totals also its total peaks (the
    mean drag plus the record's largest value) and the per-floor table.
    `statistics` computes the record's statistics (numpy's by default)."""
    forces = event.forces
    stats = statistics(forces, floor_elevations(forces.shape[1], story_height_in))
    loads = EventLoads(
        event=position,
        peak_base_shear_kips=stats.peak_base_shear,
        rms_base_shear_kips=stats.rms_base_shear,
        peak_overturning_moment_kip_in=stats.peak_moment,
        max_abs_floor_force_kips=stats.peak_floor_force,
        pressure_min=float(np.min(event.pressure[:, 0])),
        pressure_max=float(np.max(event.pressure[:, 1])),
    )
    if totals is None:
        return loads
    # The mean drag pushes downwind: the largest total is the mean plus the
    # largest (signed) value of the fluctuation.
    return dataclasses.replace(
        loads, **{f.name: getattr(totals, f.name) for f in dataclasses.fields(totals)},
        peak_total_base_shear_kips=plus(totals.mean_base_shear_kips, stats.largest_base_shear),
        peak_total_overturning_moment_kip_in=plus(totals.mean_overturning_moment_kip_in,
                                                  stats.largest_moment),
        floor_sigma_kips=stats.floor_sigma,
        floor_peak_kips=stats.floor_peak)


def plus(mean: Optional[float], largest: float) -> Optional[float]:
    return None if mean is None else mean + largest
