"""The wind model's promises for one building and one event, in numpy.

Kaimal velocity spectra over a power-law mean-speed profile (exposure C),
exponential coherence between floors, and the quasi-steady force
F_k(t) = 1.226 U_k u_k(t) Cd h_k w, which makes each floor's force spectrum
the velocity spectrum times the square of a per-floor gain.
"""
from dataclasses import dataclass

import numpy as np

# Exposure C, the only one the generator simulates: roughness length (m),
# mean-speed factor and power-law exponent.
ROUGHNESS_M = 0.02
SPEED_FACTOR = 0.65
PROFILE_EXPONENT = 1 / 6.5
KARMAN = 0.4
SPECTRAL_SCALE = 200.0      # K = 200 u*^2
KAIMAL_RATE = 50.0
COHERENCE_DECAY = 10.0
COHERENCE_CAP = 0.999       # keeps the cross-spectral matrix positive definite
AIR_DENSITY = 1.226         # kg/m^3
NEWTONS_PER_KIP = 4448.22
METRES_PER_INCH = 0.0254
MS_PER_MPH = 0.44704
EULER_GAMMA = 0.5772156649015329


@dataclass
class Site:
    story_m: np.ndarray     # h_k, the story below floor k
    elevation_m: np.ndarray # z_k
    mean_speed: np.ndarray  # U_k, m/s
    friction_velocity: float
    gain: np.ndarray        # kips of floor force per m/s of velocity

    @property
    def spectral_scale(self):
        return SPECTRAL_SCALE * self.friction_velocity ** 2


def reference_speed(wind_speed_mph):
    """Mean speed at 10 m, m/s."""
    return wind_speed_mph * MS_PER_MPH * SPEED_FACTOR


def mean_speed_profile(elevation_m, wind_speed_mph):
    return (elevation_m / 10.0) ** PROFILE_EXPONENT * reference_speed(wind_speed_mph)


def site_model(building, wind_speed_mph, drag):
    story_m = np.full(building.stories, building.story_height_in * METRES_PER_INCH)
    elevation_m = np.cumsum(story_m)
    width_m = building.width_in * METRES_PER_INCH
    mean_speed = mean_speed_profile(elevation_m, wind_speed_mph)
    friction = reference_speed(wind_speed_mph) * KARMAN / np.log(10.0 / ROUGHNESS_M)
    gain = AIR_DENSITY * mean_speed * drag * story_m * width_m / NEWTONS_PER_KIP
    return Site(story_m, elevation_m, mean_speed, friction, gain)


def velocity_spectrum(site, freq):
    """One-sided Kaimal spectra, (m/s)^2/Hz: one row per floor, one column per frequency."""
    scale = (site.elevation_m / site.mean_speed)[:, None]
    return site.spectral_scale * scale / (1.0 + KAIMAL_RATE * freq[None, :] * scale) ** (5 / 3)


def force_spectrum(site, freq):
    """One-sided floor-force spectra, kips^2/Hz, shaped as velocity_spectrum."""
    return site.gain[:, None] ** 2 * velocity_spectrum(site, freq)


def coherence(site, i, j, freq):
    separation = abs(site.elevation_m[i] - site.elevation_m[j])
    mean_speed = (site.mean_speed[i] + site.mean_speed[j]) / 2
    return COHERENCE_CAP * np.exp(-COHERENCE_DECAY * freq * separation / mean_speed)


def record_frequencies(steps, dt):
    """The record's Fourier frequencies 1/T ... Nyquist, where the model puts its power."""
    return np.arange(1, steps // 2 + 1) / (steps * dt)


def variance_weights(count):
    # The Nyquist ordinate has no mirror, so it carries half the variance of
    # the others.
    weights = np.ones(count)
    weights[-1] = 0.5
    return weights


def record_variance(spectrum, steps, dt):
    """Variance of a record whose power sits at the record's frequencies (one row per floor)."""
    return (spectrum * variance_weights(spectrum.shape[-1])).sum(axis=-1) / (steps * dt)


def model_variance(site):
    """Force variance of the Kaimal model over all frequencies: 6 u*^2 times the gain squared."""
    return site.gain ** 2 * (1.5 / KAIMAL_RATE) * site.spectral_scale


def expected_peak(spectrum, freq, steps, dt):
    """Davenport's expected largest excursion of a Gaussian record, in units of its sigma."""
    weights = variance_weights(freq.size)
    m0 = (spectrum * weights).sum(axis=-1)
    m2 = (spectrum * weights * freq ** 2).sum(axis=-1)
    crossings = np.sqrt(m2 / m0) * steps * dt
    root = np.sqrt(2 * np.log(crossings))
    return root + EULER_GAMMA / root
