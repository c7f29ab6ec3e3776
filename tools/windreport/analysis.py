"""Realised statistics of one wind event beside the model's targets."""
from dataclasses import dataclass

import numpy as np

from . import model, spectral


@dataclass
class PairStats:
    lower: int              # floor indices, lowest floor 0
    upper: int
    bands: list             # ordinate ranges, without the Nyquist ordinate
    target: np.ndarray      # band co-coherence the model promises
    realised: np.ndarray
    ordinates: np.ndarray   # effective ordinates per band


@dataclass
class Analysis:
    event: object
    site: model.Site
    freq: np.ndarray        # record ordinates, Hz
    target_spectrum: np.ndarray   # kips^2/Hz, floor x ordinate
    periodogram: np.ndarray
    bands: list
    band_target: np.ndarray       # mean target spectrum per floor and band
    band_realised: np.ndarray     # mean periodogram per floor and band
    band_ratio: np.ndarray        # mean of periodogram/target per floor and band
    level_ratio: np.ndarray       # the same over all ordinates
    mean: np.ndarray
    sigma: np.ndarray
    minimum: np.ndarray
    maximum: np.ndarray
    sigma_target: np.ndarray      # over the record's frequencies
    sigma_model: np.ndarray       # over all frequencies
    variance_terms: np.ndarray    # each ordinate's expected share of the variance
    peak_target: np.ndarray       # expected largest excursion, kips
    pressure_expected: np.ndarray # pressure range the forces imply
    pairs: list
    length_unit: str
    elevation: np.ndarray         # in the building file's length unit

    @property
    def steps(self):
        return self.event.forces.shape[1]

    @property
    def duration(self):
        return self.steps * self.event.dt


def shown_floors(count):
    """Lowest, middle and top floor, without repeats."""
    return sorted({0, (count - 1) // 2, count - 1})


def shown_pairs(count):
    """Lowest floor with the next, the middle and the top one."""
    return sorted({(0, k) for k in (1, (count - 1) // 2, count - 1) if 0 < k < count})


def checked_pairs(count):
    """Every pair of neighbouring floors and the pairs shown in the figures."""
    return sorted({(k, k + 1) for k in range(count - 1)} | set(shown_pairs(count)))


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
    return PairStats(lower, upper, bands, target, realised,
                     spectral.effective_ordinates(root, bands))


def pressure_implied(forces, building):
    # The generator starts its running extremes at 0, so a range always holds 0.
    area = building.story_height_in * building.width_in
    pressure = forces / area
    return np.stack([np.minimum(0.0, pressure.min(axis=1)),
                     np.maximum(0.0, pressure.max(axis=1))], axis=1)


def analyse(event, building):
    site = model.site_model(building, event.wind_speed_mph, event.drag)
    steps = event.forces.shape[1]
    freq = model.record_frequencies(steps, event.dt)
    target = model.force_spectrum(site, freq)
    ordinates = spectral.fourier(event.forces)
    realised = spectral.periodogram(ordinates, steps, event.dt)
    bands = spectral.frequency_bands(freq.size)
    ratio = realised / target
    sigma_target = np.sqrt(model.record_variance(target, steps, event.dt))
    peak = model.expected_peak(target, freq, steps, event.dt) * sigma_target
    pairs = [pair_stats(site, freq, target, ordinates, i, j)
             for i, j in checked_pairs(building.stories)]
    return Analysis(
        event=event, site=site, freq=freq, target_spectrum=target, periodogram=realised,
        bands=bands, band_target=spectral.band_means(target, bands),
        band_realised=spectral.band_means(realised, bands),
        band_ratio=spectral.band_means(ratio, bands), level_ratio=ratio.mean(axis=1),
        mean=event.forces.mean(axis=1), sigma=event.forces.std(axis=1),
        minimum=event.forces.min(axis=1), maximum=event.forces.max(axis=1),
        sigma_target=sigma_target, sigma_model=np.sqrt(model.model_variance(site)),
        variance_terms=target * model.variance_weights(freq.size),
        peak_target=peak, pressure_expected=pressure_implied(event.forces, building),
        pairs=pairs, length_unit=building.length_unit,
        elevation=site.elevation_m / model.METRES_PER_INCH / building.inches_per_unit)
