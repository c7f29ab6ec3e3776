"""The model's expected peak of a load, from realisations of the same building.

Davenport's g = √(2 ln νT) + 0.5772 / √(2 ln νT) (model.expected_peak)
assumes a record whose crossings of high levels are independent, and grows
with the record's cut-off frequency; this model's records peak lower. For a
40-story tower (160 m, 40 m wide, 100 mph, Cd 1.3) the base shear's mean
peak over 1,000 realisations is 2.80 ± 0.015 σ against the formula's 3.12 σ.
Here the expected peak is the mean, over R realisations of the building in
the same wind, of each record's largest value, with the confidence interval
of that mean from the peaks' own spread (Student's t): nothing is assumed of
the record.

    estimate = expected_peak(records)        # records: an iterable of series
    estimate.mean, estimate.interval         # the expected peak and its interval
    estimate.mean / sigma                    # the peak factor
"""
import functools
import math
from dataclasses import dataclass
from typing import Iterable, Iterator, Optional

import numpy as np

from windload.files import loads

from .sampling import _log, _root, beta_cdf

LEVEL = 0.95


@dataclass
class PeakEstimate:
    """The expected largest value of a load over `realisations` records: a
    float, or an array with one value per column of the records."""
    realisations: int
    mean: np.ndarray        # mean of the records' largest values
    spread: np.ndarray      # their standard deviation (one degree of freedom taken)
    level: float = LEVEL    # of the confidence interval

    @property
    def half_width(self):
        """Half the width of the mean's `level` confidence interval."""
        t = student_quantile(self.realisations - 1, (1.0 - self.level) / 2.0)
        return t * self.spread / math.sqrt(self.realisations)

    @property
    def interval(self):
        return self.mean - self.half_width, self.mean + self.half_width


@functools.lru_cache(maxsize=None)
def student_quantile(dof, tail):
    """t with P(T > t) = tail for Student's T with `dof` degrees of freedom.
    Kept per (dof, tail): a study asks it once per building event, nearly
    always with the same R."""
    # P(|T| > t) = I_{dof/(dof+t^2)}(dof/2, 1/2)
    log_tail = math.log(2.0 * tail)
    half = 0.5 * dof
    return _root(lambda t: _log(beta_cdf(half, 0.5, dof / (dof + t * t))) - log_tail,
                 0.0, 1e6)


def expected_peak(records: Iterable[np.ndarray], level: float = LEVEL) -> PeakEstimate:
    """The PeakEstimate of the largest value of each of `records`:
    realisations of one load, each a series over the steps (1-D) or steps x
    loads (a column per load, as windload's forces are steps x floors). The
    mean and spread are gathered as the records come (Welford's update), so
    an iterator of realisations is held one record at a time."""
    count, mean, square = 0, 0.0, 0.0
    for record in records:
        peak = np.max(record, axis=0)
        count += 1
        delta = peak - mean
        mean = mean + delta / count
        square = square + delta * (peak - mean)
    if count < 2:
        raise ValueError(f"an expected peak needs 2 realisations or more, not {count}")
    return PeakEstimate(count, mean, np.sqrt(square / (count - 1)), level)


@dataclass
class ModelPeaks:
    """The model's expected peaks of one event's building and wind, in the
    file's units: every floor (kips), base shear (kips) and overturning
    moment (kips·m)."""
    floors: PeakEstimate
    base_shear: PeakEstimate
    overturning: PeakEstimate


def realised_loads(a, building, count: int, progress=None) -> Iterator[np.ndarray]:
    """Steps x (floors, base shear, overturning moment) of realisations with
    seeds 1 ... count of the Analysis `a` of `building`, its wind as windload
    simulates it (exposure C, as the generator)."""
    import windload
    made = windload.realisations(building.stories, building.height_in, building.width_in, "in",
                                 wind_speed=a.event.wind_speed_mph, drag_coefficient=a.event.drag,
                                 seeds=range(1, count + 1))
    for done, result in enumerate(made, start=1):
        forces = result.forces
        yield np.column_stack([forces, loads.base_shear(forces),
                               loads.overturning_moment(forces, a.site.elevation_m)])
        if progress:
            progress(done, count)


def model_peaks(a, building, count: int, progress=None) -> Optional[ModelPeaks]:
    """The model's expected peaks of the Analysis `a` of `building` from
    `count` realisations; None without the compiled windload module."""
    try:
        import windload._core  # noqa: F401
    except ImportError:
        return None
    estimate = expected_peak(realised_loads(a, building, count, progress))
    floors = building.stories

    def part(columns):
        return PeakEstimate(count, estimate.mean[columns], estimate.spread[columns])
    return ModelPeaks(part(slice(0, floors)), part(floors), part(floors + 1))


UNAVAILABLE = ("it needs the compiled windload module, which this Python cannot import; "
               "Davenport's formula stands alone")
