"""Realised statistics of one wind event beside the model's targets.

Everything here is in the file's units (kips, seconds) and metres; the report's
unit system is applied only when it is written out.
"""
import math
from dataclasses import dataclass

import numpy as np

from windload.files import loads
from windload.files.eventfile import InputError

from . import model, spectral

# Up to this many floors every pair's coherence is estimated; above it, a sample.
ALL_PAIRS_UP_TO = 24
SAMPLED_LEVELS = 6
# One ordinate below the Nyquist one: the least that holds a coherence band.
MIN_STEPS = 4


@dataclass
class PairStats:
    """Band co-coherence of one pair of floors beside the model's."""
    lower: int              # floor indices, lowest floor 0
    upper: int
    bands: list             # ordinate ranges, without the Nyquist ordinate
    reduced: np.ndarray     # f dz / mean U at each band's mean frequency
    target: np.ndarray      # band co-coherence the model promises
    realised: np.ndarray
    ordinates: np.ndarray   # effective ordinates per band


@dataclass
class GlobalLoad:
    """Base shear or overturning moment: sum over floors of weight × force."""
    name: str               # "base shear", "overturning moment"
    kind: str               # "force" (kips) or "moment" (kips·m)
    series: np.ndarray
    periodogram: np.ndarray
    target_spectrum: np.ndarray
    sigma_target: float
    peak_factor: float      # expected largest value / sigma (Davenport)
    mean_drag: float        # the model's mean part, left out of the series

    @property
    def mean(self):
        return float(self.series.mean())

    @property
    def sigma(self):
        return float(self.series.std())

    @property
    def maximum(self):
        return float(self.series.max())

    @property
    def minimum(self):
        return float(self.series.min())

    @property
    def gust_factor(self):
        return 1.0 + self.peak_factor * self.sigma_target / self.mean_drag

    @property
    def peak_factors(self):
        """Largest and (minus) smallest value over sigma; NaN for a record without variance."""
        if self.sigma == 0:
            return math.nan, math.nan
        return self.maximum / self.sigma, -self.minimum / self.sigma


@dataclass
class Analysis:
    """Everything the report states about one event."""
    event: object                 # windload.report.inputs.WindEvent
    site: model.Site
    freq: np.ndarray              # record ordinates, Hz
    target_spectrum: np.ndarray   # kips^2/Hz, floor x ordinate
    periodogram: np.ndarray
    bands: list
    band_target: np.ndarray       # mean target spectrum per floor and band
    band_realised: np.ndarray     # mean periodogram per floor and band
    band_ratio: np.ndarray        # mean of periodogram/target per floor and band
    level_ratio: np.ndarray       # the same over all ordinates
    reduced_frequency: np.ndarray # f z / U at each band's mean frequency, floor x band
    reduced_target: np.ndarray    # band mean of f S / sigma_model^2, floor x band
    reduced_realised: np.ndarray  # the same of the periodogram
    mean: np.ndarray
    sigma: np.ndarray
    minimum: np.ndarray
    maximum: np.ndarray
    sigma_target: np.ndarray      # over the record's frequencies
    sigma_model: np.ndarray       # over all frequencies
    variance_terms: np.ndarray    # each ordinate's expected share of the variance
    peak_factor: np.ndarray       # expected largest value / sigma
    mean_drag: np.ndarray         # kips, left out of the forces
    pressure_expected: np.ndarray # pressure range the forces imply
    pairs: list
    base_shear: GlobalLoad
    overturning: GlobalLoad

    @property
    def steps(self):
        return self.event.forces.shape[0]

    @property
    def duration(self):
        return self.steps * self.event.dt

    @property
    def peak_target(self):
        return self.peak_factor * self.sigma_target

    @property
    def gust_factor(self):
        return 1.0 + self.peak_target / self.mean_drag


def shown_floors(count):
    """Lowest, middle and top floor, without repeats."""
    return sorted({0, (count - 1) // 2, count - 1})


def sampled_pairs(count):
    """Every pair up to ALL_PAIRS_UP_TO floors; above, pairs at about
    geometric separations from a few levels spread over the height."""
    if count <= ALL_PAIRS_UP_TO:
        return {(i, j) for i in range(count) for j in range(i + 1, count)}
    separations = sorted({int(round(1.6 ** p)) for p in range(40)} & set(range(1, count)))
    pairs = set()
    for level in range(SAMPLED_LEVELS):
        for s in separations:
            lower = round(level * (count - 1 - s) / (SAMPLED_LEVELS - 1))
            pairs.add((lower, lower + s))
    return pairs


def checked_pairs(count):
    """Every pair of neighbouring floors and the sample of sampled_pairs."""
    return sorted({(k, k + 1) for k in range(count - 1)} | sampled_pairs(count))


def band_mean_frequency(freq, bands):
    return np.array([freq[lo:hi].mean() for lo, hi in bands])


def pair_stats(site, freq, target_spectrum, ordinates, lower, upper):
    # The Nyquist ordinate of a real record is real, whatever the model, so
    # it says nothing about coherence.
    freq = freq[:-1]
    auto_lower = target_spectrum[lower, :-1]
    auto_upper = target_spectrum[upper, :-1]
    bands = spectral.frequency_bands(freq.size)
    root = np.sqrt(auto_lower * auto_upper)
    cross = model.coherence(site, lower, upper, freq) * root
    target = spectral.band_means(cross, bands) / np.sqrt(
        spectral.band_means(auto_lower, bands) * spectral.band_means(auto_upper, bands))
    realised = spectral.co_coherence(ordinates[lower, :-1], ordinates[upper, :-1], bands)
    reduced = band_mean_frequency(freq, bands) * model.separation_per_speed(site, lower, upper)
    return PairStats(lower, upper, bands, reduced, target, realised,
                     spectral.effective_ordinates(root, bands))


def pressure_implied(forces, building):
    # The generator starts its running extremes at 0, so a range always holds 0.
    area = building.story_height_in * building.width_in
    pressure = forces / area
    return np.stack([np.minimum(0.0, pressure.min(axis=0)),
                     np.maximum(0.0, pressure.max(axis=0))], axis=1)


def global_load(name, kind, series, target, weights, site, freq, dt):
    steps = series.size
    ordinates = spectral.fourier(series[:, None])
    return GlobalLoad(
        name=name, kind=kind, series=series,
        periodogram=spectral.periodogram(ordinates, steps, dt)[0], target_spectrum=target,
        sigma_target=float(np.sqrt(model.record_variance(target, steps, dt))),
        peak_factor=float(model.expected_peak(target, freq, steps, dt)),
        mean_drag=float(weights @ model.mean_drag(site)))


def global_loads(site, forces, freq, dt):
    """Base shear and overturning moment (about the ground, kips·m)."""
    weights = np.vstack([np.ones(forces.shape[1]), site.elevation_m])
    targets = model.combined_spectrum(site, freq, weights)
    series = (loads.base_shear(forces), loads.overturning_moment(forces, site.elevation_m))
    return [global_load(name, kind, x, t, w, site, freq, dt) for name, kind, x, t, w in
            zip(("base shear", "overturning moment"), ("force", "moment"), series, targets,
                weights)]


def judgeable_targets(event, building, site, target, steps):
    """InputError unless the model's targets are finite and positive in
    doubles, and the record holds a band below its Nyquist frequency: a
    windSpeed of 1e-300 or a width of 1e-200 leaves spectra that underflow
    to 0, against which no statistic can be judged."""
    where = f"event {event.position}"
    if steps < MIN_STEPS:
        raise InputError(f"{where}: {steps} steps are too few to judge; the report needs "
                         f"at least {MIN_STEPS}")
    with np.errstate(all="ignore"):
        drag = model.mean_drag(site)
        # the overturning moment's spectrum, the largest number formed from them
        scale = np.abs(target).max() * site.elevation_m[-1] ** 2 * site.gain.size ** 2
    if not (np.isfinite(scale) and (target > 0).all() and np.isfinite(drag).all()
            and (drag > 0).all() and np.isfinite(site.elevation_m).all()):
        raise InputError(
            f"{where}: the wind model's force spectra are not positive finite doubles for "
            f"this building (windSpeed {event.wind_speed_mph:g} mph, dragCoefficient "
            f"{event.drag:g}, height {building.height_in:g} in, width {building.width_in:g} "
            "in): its forces cannot be judged")


def analyse(event, building):
    """Analysis of one WindEvent of `building` (see windload.report.load_event).
    Raises InputError when the model gives no targets to judge it against."""
    forces = event.forces
    steps = forces.shape[0]
    freq = model.record_frequencies(steps, event.dt)
    with np.errstate(all="ignore"):     # overflow and underflow are judged right after
        site = model.site_model(building, event.wind_speed_mph, event.drag, event.exposure)
        target = model.force_spectrum(site, freq)
    judgeable_targets(event, building, site, target, steps)
    ordinates = spectral.fourier(forces)
    realised = spectral.periodogram(ordinates, steps, event.dt)
    bands = spectral.frequency_bands(freq.size)
    ratio = realised / target
    sigma_target = np.sqrt(model.record_variance(target, steps, event.dt))
    variance = model.model_variance(site)[:, None]
    reduced_scale = (site.elevation_m / site.mean_speed)[:, None]
    pairs = [pair_stats(site, freq, target, ordinates, i, j)
             for i, j in checked_pairs(building.stories)]
    shear, moment = global_loads(site, forces, freq, event.dt)
    return Analysis(
        event=event, site=site, freq=freq, target_spectrum=target, periodogram=realised,
        bands=bands, band_target=spectral.band_means(target, bands),
        band_realised=spectral.band_means(realised, bands),
        band_ratio=spectral.band_means(ratio, bands), level_ratio=ratio.mean(axis=1),
        reduced_frequency=band_mean_frequency(freq, bands)[None, :] * reduced_scale,
        reduced_target=spectral.band_means(freq * target / variance, bands),
        reduced_realised=spectral.band_means(freq * realised / variance, bands),
        mean=forces.mean(axis=0), sigma=forces.std(axis=0),
        minimum=forces.min(axis=0), maximum=forces.max(axis=0),
        sigma_target=sigma_target, sigma_model=np.sqrt(variance[:, 0]),
        variance_terms=target * model.variance_weights(freq.size),
        peak_factor=model.expected_peak(target, freq, steps, event.dt),
        mean_drag=model.mean_drag(site),
        pressure_expected=pressure_implied(forces, building), pairs=pairs,
        base_shear=shear, overturning=moment)
