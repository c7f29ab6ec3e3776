"""The wind model's promises for one building and one event, in numpy.

Kaimal velocity spectra over a power-law mean-speed profile (the programs'
exposure C, or the exposure a study simulated),
exponential coherence between floors, and the quasi-steady force
F_k(t) = 1.226 U_k u_k(t) Cd h_k w, which makes each floor's force spectrum
the velocity spectrum times the square of a per-floor gain. The constants
are the generator's (wind_simulator/, event_generator/event_builder.cpp).
"""
from dataclasses import dataclass

import numpy as np

from windload.files.units import METRES_PER_INCH, MS_PER_MPH, NEWTONS_PER_KIP



@dataclass(frozen=True)
class Exposure:
    """A terrain's constants: roughness length (m), mean-speed factor b and
    power-law exponent alpha."""
    roughness_m: float
    speed_factor: float
    profile_exponent: float


# The simulator's exposure table (wind_simulator/site_model.cpp; the tests
# hold it to the bindings' own).
EXPOSURES = {"A": Exposure(2.0, 0.3, 1 / 3), "B": Exposure(0.3, 0.45, 0.25),
             "C": Exposure(0.02, 0.65, 1 / 6.5), "D": Exposure(0.005, 0.8, 1 / 9)}
# The programs simulate exposure C, whatever the event says.
EXPOSURE = "C"
ROUGHNESS_M = EXPOSURES[EXPOSURE].roughness_m
SPEED_FACTOR = EXPOSURES[EXPOSURE].speed_factor
PROFILE_EXPONENT = EXPOSURES[EXPOSURE].profile_exponent
REFERENCE_HEIGHT_M = 10.0
KARMAN = 0.4
SPECTRAL_SCALE = 200.0      # K = 200 u*^2
KAIMAL_RATE = 50.0
KAIMAL_POWER = 5 / 3
COHERENCE_DECAY = 10.0
COHERENCE_CAP = 0.999       # keeps the cross-spectral matrix positive definite
AIR_DENSITY = 1.226         # kg/m^3
SEED = 50                   # the generator's, whatever the event says
EULER_GAMMA = 0.5772156649015329


@dataclass
class Site:
    """The site quantities of one building and event, floor k = 0 lowest."""
    story_m: np.ndarray     # h_k, the story below floor k
    elevation_m: np.ndarray # z_k
    width_m: float
    mean_speed: np.ndarray  # U_k, m/s
    friction_velocity: float
    drag: float
    gain: np.ndarray        # kips of floor force per m/s of velocity

    @property
    def spectral_scale(self):
        return SPECTRAL_SCALE * self.friction_velocity ** 2


def reference_speed(wind_speed_mph, exposure=EXPOSURE):
    """Mean speed at 10 m, m/s, for the event's windSpeed in mph."""
    return wind_speed_mph * MS_PER_MPH * EXPOSURES[exposure].speed_factor


def mean_speed_profile(elevation_m, wind_speed_mph, exposure=EXPOSURE):
    """U(z) = (z / 10 m)^alpha × b V, m/s, at every height (no gradient height);
    exposure C: alpha = 1/6.5, b = 0.65."""
    alpha = EXPOSURES[exposure].profile_exponent
    return (elevation_m / REFERENCE_HEIGHT_M) ** alpha * reference_speed(wind_speed_mph, exposure)


def site_model(building, wind_speed_mph, drag, exposure=EXPOSURE):
    """The Site of `building` (a windload.files.building.BuildingGeometry) for
    one event, in exposure A, B, C or D."""
    story_m = np.full(building.stories, building.story_height_in * METRES_PER_INCH)
    elevation_m = np.cumsum(story_m)
    width_m = building.width_in * METRES_PER_INCH
    mean_speed = mean_speed_profile(elevation_m, wind_speed_mph, exposure)
    roughness = EXPOSURES[exposure].roughness_m
    friction = (reference_speed(wind_speed_mph, exposure) * KARMAN
                / np.log(REFERENCE_HEIGHT_M / roughness))
    gain = AIR_DENSITY * mean_speed * drag * story_m * width_m / NEWTONS_PER_KIP
    return Site(story_m, elevation_m, width_m, mean_speed, friction, drag, gain)


def velocity_spectrum(site, freq):
    """One-sided Kaimal spectra, (m/s)^2/Hz: one row per floor, one column per frequency."""
    scale = (site.elevation_m / site.mean_speed)[:, None]
    return site.spectral_scale * scale / (1.0 + KAIMAL_RATE * freq[None, :] * scale) ** KAIMAL_POWER


def force_spectrum(site, freq):
    """One-sided floor-force spectra, kips^2/Hz, shaped as velocity_spectrum."""
    return site.gain[:, None] ** 2 * velocity_spectrum(site, freq)


def reduced_kaimal(reduced_frequency):
    """f S(f) / sigma^2 of the Kaimal spectrum against x = f z / U(z), sigma^2
    over all frequencies (6 u*^2): (100/3) x / (1 + 50 x)^(5/3), one curve for
    every floor."""
    x = np.asarray(reduced_frequency)
    return SPECTRAL_SCALE / variance_share() * x / (1.0 + KAIMAL_RATE * x) ** KAIMAL_POWER


def variance_share():
    # the Kaimal integral: sigma_u^2 = K / (50 (5/3 - 1)) = 6 u*^2 for K = 200 u*^2
    return SPECTRAL_SCALE / (KAIMAL_RATE * (KAIMAL_POWER - 1.0))


def coherence(site, i, j, freq):
    """The model's coherence of floors i and j: 0.999 exp(-10 f dz / mean(U_i, U_j))."""
    return COHERENCE_CAP * np.exp(-COHERENCE_DECAY * freq * separation_per_speed(site, i, j))


def separation_per_speed(site, i, j):
    """dz / mean(U_i, U_j), s: coherence falls as exp(-10 f times this)."""
    separation = abs(site.elevation_m[i] - site.elevation_m[j])
    return separation / ((site.mean_speed[i] + site.mean_speed[j]) / 2)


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
    return site.gain ** 2 * variance_share() * site.friction_velocity ** 2


def turbulence_intensity(site):
    """sigma_u / U at every floor, sigma_u over all frequencies (sqrt(6) u*)."""
    return np.sqrt(variance_share()) * site.friction_velocity / site.mean_speed


def mean_drag(site):
    """The mean drag force the model implies, 1/2 rho U^2 Cd h w, kips per floor.
    The generator leaves it out: its forces are the fluctuating part only."""
    area = site.story_m * site.width_m
    return 0.5 * AIR_DENSITY * site.mean_speed ** 2 * site.drag * area / NEWTONS_PER_KIP


def expected_peak(spectrum, freq, steps, dt):
    """Davenport's expected largest value of a Gaussian record, in units of its
    sigma: sqrt(2 ln nu T) + 0.5772 / sqrt(2 ln nu T), nu = sqrt(m2 / m0)."""
    weights = variance_weights(freq.size)
    m0 = (spectrum * weights).sum(axis=-1)
    m2 = (spectrum * weights * freq ** 2).sum(axis=-1)
    crossings = np.sqrt(m2 / m0) * steps * dt
    root = np.sqrt(2 * np.log(crossings))
    return root + EULER_GAMMA / root


BLOCK_DOUBLES = 2_000_000
STACKED_FLOORS = 30


def coherence_start(site, freq):
    """(root spectra, floor x frequency; the coherence's step from one
    frequency to the next; the coherence before the first): exp(f_m decay) =
    exp(f_1 decay)^m, one product per frequency, not one exp."""
    auto = np.sqrt(force_spectrum(site, freq))          # floor x frequency
    z, u = site.elevation_m, site.mean_speed
    decay = -COHERENCE_DECAY * np.abs(z[:, None] - z[None, :]) / ((u[:, None] + u[None, :]) / 2)
    step = np.exp(freq[0] * decay)
    np.fill_diagonal(step, 1.0)
    coherence_now = np.full_like(step, COHERENCE_CAP)
    np.fill_diagonal(coherence_now, 1.0)
    return auto, step, coherence_now


def cross_spectra(site, freq):
    """The model's one-sided cross-spectral matrix of the floor forces at
    each of `freq` in turn, which must be the multiples 1..N of freq[0], as
    (root, coherence): G_ij = root_i coherence_ij root_j kips^2/Hz, root the
    Kaimal force spectra's square roots, coherence 0.999 exp(-10 f dz /
    mean U) off the diagonal (real: the model has no quadrature part). The
    coherence array is updated in place for the next frequency."""
    auto, step, coherence_now = coherence_start(site, freq)
    for m in range(freq.size):
        coherence_now *= step
        yield auto[:, m], coherence_now


def combined_spectrum(site, freq, weights):
    """One-sided spectra of sum_k w[c, k] F_k for each row c of `weights`
    (kips^2/Hz times the weights' unit squared): w^T G(f) w with the model's
    cross-spectral matrix G of the floor forces (cross_spectra), at each of
    `freq`, which must be the multiples 1..N of freq[0]."""
    out = np.empty((weights.shape[0], freq.size))
    auto, step, coherence_now = coherence_start(site, freq)
    floors = step.shape[0]
    if floors > STACKED_FLOORS:
        for m, (root, coherence_now) in enumerate(cross_spectra(site, freq)):
            a = weights * root
            out[:, m] = ((a @ coherence_now) * a).sum(axis=1)
        return out
    # Frequencies a block at a time (the blocks hold about 2e6 doubles): the
    # running products of the coherence as cross_spectra makes them, one
    # frequency after the other, and one product of matrices per frequency
    # as there, stacked; the same bits. The loop over 3000 frequencies took
    # 33 ms at ten floors, most of a study's time per building; stacked 5 ms.
    # Past STACKED_FLOORS the stacked products are the slower (57 against 44
    # ms at 40 floors).
    block = max(1, BLOCK_DOUBLES // (floors * floors))
    for start in range(0, freq.size, block):
        count = min(block, freq.size - start)
        stack = np.empty((count, floors, floors))
        stack[0] = coherence_now * step
        stack[1:] = step
        np.cumprod(stack, axis=0, out=stack)
        coherence_now = stack[-1]
        a = weights[None, :, :] * auto[:, start:start + count].T[:, None, :]
        out[:, start:start + count] = ((a @ stack) * a).sum(axis=2).T
    return out
