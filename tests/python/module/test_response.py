"""windload.response: a building's response to simulated floor forces against
random-vibration theory, its defaults, and what it refuses.

Random-vibration value. The simulated forces of one realisation are a sum of
harmonics at f_m = (m + 1) / 600 Hz whose complex amplitudes (vectors over
the floors) are independent circular Gaussians with covariance
600 Df S_F(f_m), S_F the one-sided cross-spectrum of the floor forces:
Kaimal auto-spectra, coherence 0.999 exp(-10 f |dz| / mean U) between
floors, forces 1.226 U_k Cd h_k w u_k. Repeating the record three times
(the series is periodic in 600 s) lets the transient of the start die away,
so that the third copy holds the steady state of the periodic load. Its
mean square of the top-floor displacement is then exactly
    sum over m of lambda_m |e_m|^2,   lambda_m = Df g_m^H S_F(f_m) g_m,
with independent standard exponentials |e_m|^2, Df = 1/600 (1/1200 at 5 Hz),
and g_m the top row of the gain at the samples. The forces are linear
between samples, so a harmonic of frequency f sampled every dt loads the
building with the lines f + k/dt, weighted sinc^2(f dt + k), all of which
coincide at the samples:
    G(f) = sum over k of sinc^2(f dt + k) H(f + k/dt),
    H(f) = sum over modes j of phi_j phi_j' / (w_j^2 - W^2 + 2i zeta w_j W),
with the modes from numpy's eigh of M^-1/2 K M^-1/2 (not the package's).
The mean over R realisations has mean sum lambda and variance
sum lambda^2 / R; it is turned into a z-score with the Wilson-Hilferty
cube root of a gamma variable of that mean and variance, and |z| < 4.5 is
asked of each of the four scores (a chance failure below 3e-5).
"""

from __future__ import annotations

import math
from typing import Tuple

import numpy
import pytest

import windload
from windload import response as wr
from windload.files.units import NEWTONS_PER_KIP

WIND_MPH, DRAG, WIDTH = 100.0, 1.3, 30.0


def site(stories: int, height: float) -> Tuple[numpy.ndarray, numpy.ndarray, numpy.ndarray, float]:
    """Story heights, elevations, mean speeds and spectral scale (exposure C)."""
    h = numpy.full(stories, height / stories)
    z = numpy.cumsum(h)
    vb = WIND_MPH * 0.44704 * 0.65
    U = (z / 10.0) ** (1 / 6.5) * vb
    K = (vb * 0.4 / math.log(10 / 0.02)) ** 2 * 200
    return h, z, U, K


def force_spectra(stories: int, height: float, f: numpy.ndarray) -> numpy.ndarray:
    """S_F(f), (frequencies, floors, floors), N^2/Hz one-sided."""
    h, z, U, K = site(stories, height)
    S = (z * K / U) / (1 + 50 * f[:, None] * z / U) ** (5 / 3)
    coherence = 0.999 * numpy.exp(-10 * f[:, None, None] * abs(z[:, None] - z) /
                                  ((U[:, None] + U) / 2))
    coherence[:, range(stories), range(stories)] = 1.0
    Suu = coherence * numpy.sqrt(S[:, :, None] * S[:, None, :])
    c = 1.226 * U * DRAG * h * WIDTH
    return Suu * c[:, None] * c


def top_gains(model: wr.BuildingModel, f: numpy.ndarray, dt: float) -> numpy.ndarray:
    """g(f): the top floor's displacement per floor force at the samples."""
    m, k = model.floor_masses_kg, model.story_stiffness_N_per_m
    n = len(m)
    K = numpy.diag(k + numpy.append(k[1:], 0.0)) - numpy.diag(k[1:], 1) - numpy.diag(k[1:], -1)
    w2, v = numpy.linalg.eigh(K / numpy.sqrt(numpy.outer(m, m)))
    w = numpy.sqrt(w2)
    phi = v / numpy.sqrt(m)[:, None]
    weights = numpy.zeros((len(f), n), dtype=complex)   # per mode, the aliases summed
    for alias in range(-300, 301):
        W = 2 * math.pi * (f[:, None] + alias / dt)
        weights += numpy.sinc(f[:, None] * dt + alias) ** 2 / (
            w2 - W ** 2 + 2j * model.damping * w * W)
    return (weights * phi[-1]) @ phi.T


def steady_top_variances(model, stories, height, seeds):
    """Per realisation the mean square of the top displacement in the
    third copy of its record."""
    out = []
    for r in windload.realisations(stories, height, WIDTH, "m", wind_speed=WIND_MPH,
                                   drag_coefficient=DRAG, seeds=seeds):
        forces = numpy.tile(r.forces * NEWTONS_PER_KIP, (3, 1))
        u = wr.response(forces, model)["displacement"][12000:, -1]
        out.append(numpy.mean(u ** 2))
    return numpy.array(out)


def gust_peak_period(stories: int, height: float) -> float:
    """1 / the frequency where f S_F(f) of the top floor peaks."""
    f = numpy.arange(1, 3001) / 600
    return 1 / f[numpy.argmax(f * force_spectra(stories, height, f)[:, -1, -1])]


# (stories, height in m, period or None for the default, damping or None, seeds)
BUILDINGS = [
    pytest.param(10, 40.0, None, None, range(1, 161), id="default period 2.2 s, 1 %"),
    pytest.param(5, 20.0, "gust peak", 0.02, range(5001, 5161), id="period at the gust peak"),
]


@pytest.mark.parametrize("stories, height, period, damping, seeds", BUILDINGS)
def test_top_displacement_sigma_is_the_random_vibration_value(stories, height, period, damping,
                                                              seeds):
    if period == "gust peak":
        period = gust_peak_period(stories, height)
    model = wr.building_model(stories, height / stories, period, damping, width_m=WIDTH)
    f = numpy.arange(1, 3001) / 600
    g = top_gains(model, f, 0.1)
    S = force_spectra(stories, height, f)
    lam = numpy.einsum("mi,mij,mj->m", g, S, g.conj()).real / 600
    lam[-1] /= 2                                  # 5 Hz has no mirror
    for half in (seeds[: len(seeds) // 2], seeds[len(seeds) // 2:]):
        variances = steady_top_variances(model, stories, height, half)
        R = len(variances)
        mean, var = lam.sum(), (lam ** 2).sum() / R
        shape = mean ** 2 / var
        z = ((variances.mean() / mean) ** (1 / 3) - (1 - 1 / (9 * shape))) / math.sqrt(1 / (9 * shape))
        print(f"\n{stories} floors, T1 {model.periods_s[0]:.2f} s: sigma {math.sqrt(variances.mean()):.5g} m"
              f" against {math.sqrt(mean):.5g} m (+-{math.sqrt(var) / mean / 2:.2%} one sd), z {z:+.2f}")
        assert abs(z) < 4.5


def test_defaults_and_their_formulas():
    model = wr.building_model(10, 4.0, width_m=30.0)
    assert model.periods_s[0] == pytest.approx((40 / 0.3048) ** 0.8 / 22.2, rel=1e-13)
    assert wr.approximate_period(40.0) == pytest.approx(2.2289, abs=1e-4)
    assert model.damping == 0.01
    assert model.floor_masses_kg.tolist() == [900 * 100 * 47.88025898033584 / 9.80665] * 10
    assert wr.FLOOR_MASS_PER_AREA == pytest.approx(488.24, abs=0.01)
    # equal story heights from the total height, as Ventrix divides it
    same = wr.building_model(10, None, height_m=40.0, width_m=30.0)
    assert same.story_stiffness_N_per_m.tolist() == model.story_stiffness_N_per_m.tolist()
    # mass-normalised shapes, periods descending
    phi = model.mode_shapes
    assert numpy.allclose(phi.T @ (model.floor_masses_kg[:, None] * phi), numpy.eye(10), atol=1e-12)
    assert (numpy.diff(model.periods_s) < 0).all()


def test_layouts_peaks_and_mean_forces():
    model = wr.building_model(6, 3.5, 1.1, 0.02, floor_mass=4e5)
    forces = numpy.random.default_rng(7).normal(size=(1000, 6)) * 2e4
    mean = numpy.linspace(1e4, 6e4, 6)
    out = wr.response(forces, model, mean_forces_N=mean)
    fortran = wr.response(numpy.asfortranarray(forces), model, mean_forces_N=mean)
    strided = wr.response(numpy.repeat(forces, 2, axis=1)[:, ::2], model, mean_forces_N=mean)
    bare = wr.response(forces, model)
    top = wr.peaks(forces, model, mean_forces_N=mean)
    for name in ("displacement", "drift", "acceleration"):
        assert fortran[name].tobytes() == out[name].tobytes()
        assert strided[name].tobytes() == out[name].tobytes()
        assert top[name].tobytes() == abs(out[name]).max(axis=0).tobytes()
    assert (out["displacement"] == bare["displacement"] + out["static_displacement"]).all()
    assert (out["acceleration"] == bare["acceleration"]).all()
    assert (bare["static_displacement"] == 0).all()
    assert out["drift_ratio"].tobytes() == (out["drift"] / 3.5).tobytes()
    assert top["drift_ratio"].tolist() == (top["drift"] / 3.5).tolist()


@pytest.mark.parametrize("arguments, message", [
    (dict(period=-1.0), "period must be finite and above 0, not -1"),
    (dict(damping=0.0), "damping ratio must lie strictly between 0 and 1, not 0"),
    (dict(floor_mass=[1e5, float("nan"), 1e5]), "mass of floor 1 must be finite and above 0, not nan"),
    (dict(floor_mass=None), "give floor_mass or width_m"),
    (dict(story_height_m=[3.0, 3.0]), "2 story heights for 3 stories"),
])
def test_refused_building(arguments, message):
    given = dict(stories=3, story_height_m=3.0, floor_mass=1e5, **{})
    given.update(arguments)
    with pytest.raises(ValueError, match=message):
        wr.building_model(**given)


def test_refused_forces():
    model = wr.building_model(3, 3.0, 0.5, 0.02, floor_mass=1e5)
    forces = numpy.zeros((50, 3))
    forces[4, 2] = numpy.inf
    with pytest.raises(ValueError, match="force at step 4, floor 2 must be finite, not inf"):
        wr.peaks(forces, model)
    with pytest.raises(ValueError, match=r"forces must be \(steps, 3\)"):
        wr.response(numpy.zeros((50, 4)), model)
    with pytest.raises(ValueError, match="time step must be finite and above 0, not 0"):
        wr.response(numpy.zeros((50, 3)), model, dt=0.0)
