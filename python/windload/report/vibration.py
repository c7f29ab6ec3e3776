"""Random-vibration theory of the building's response to the model's forces.

The building is windload.response's linear shear building: modes phi_j
(mass-normalised), circular frequencies w_j and one damping ratio zeta.
Its displacement per floor force at frequency f is
    H(f) = sum over modes j of phi_j phi_j' / (w_j^2 - W^2 + 2i zeta w_j W),  W = 2 pi f.
The forces are samples every dt, linear between them, so a harmonic of
frequency f loads the building with the lines f + k/dt, weighted
sinc^2(f dt + k), which all coincide at the samples: the response at the
samples is
    G(f) = sum over k of sinc^2(f dt + k) H(f + k/dt),
and the acceleration's A(f) the same sum of -W_k^2 H(f + k/dt). Both sums
have closed forms. Per mode h(W) = -1 / ((W - p)(W - q)), p, q = i zeta w
± w sqrt(1 - zeta^2), and with x = f dt, y = x + k, a = p dt / 2 pi,
b = q dt / 2 pi, sinc^2(y) = sin^2(pi x) / (pi y)^2:
    sum sinc^2(y) h = -sin^2(pi x) dt / (2 pi^3 (p - q)) (S(a) - S(b)),
    S(c) = sum 1 / (y^2 (y - c))
         = pi / (c sin pi x) (sin(pi c) / (c sin(pi (x - c))) - pi / sin(pi x)),
from sum 1/(y - c) = pi cot(pi (x - c)) and sum 1/y^2 = pi^2 / sin^2(pi x);
and, W_k^2 sinc^2(y) being the same for every k,
    sum sinc^2(y) (-W_k^2) h = 2 sin^2(pi x) sin(pi (a - b))
                               / (dt (p - q) sin(pi (x - a)) sin(pi (x - b))),
which takes no differences. (tests/python/report/test_response.py sums
the lines instead, through the dynamic stiffness.)

The response spectrum of a row g of G is g G_F g^H with the model's
cross-spectral matrix G_F of the floor forces (model.cross_spectra), real
because G_F is: (Re g) G_F (Re g)' + (Im g) G_F (Im g)'.
"""
import math

import numpy as np

from windload.files.units import NEWTONS_PER_KIP

from . import model

EULER_GAMMA = model.EULER_GAMMA


def modal_gains(periods_s, damping, freq, dt):
    """Per mode the sampled displacement and acceleration gains (s^2 and
    1 per unit modal force): (frequencies, modes) complex each."""
    omega = 2.0 * math.pi / np.asarray(periods_s)
    x = freq[:, None] * dt
    damped = omega * math.sqrt(1.0 - damping * damping)
    p, q = 1j * damping * omega + damped, 1j * damping * omega - damped
    a, b = p * dt / (2.0 * math.pi), q * dt / (2.0 * math.pi)
    s = np.sin(np.pi * x)

    def lines(c):
        return np.pi / (c * s) * (np.sin(np.pi * c) / (c * np.sin(np.pi * (x - c))) - np.pi / s)
    displacement = -s * s * dt / (2.0 * math.pi ** 3 * (p - q)) * (lines(a) - lines(b))
    acceleration = (2.0 * s * s * np.sin(np.pi * (a - b))
                    / (dt * (p - q) * np.sin(np.pi * (x - a)) * np.sin(np.pi * (x - b))))
    return displacement, acceleration


def top_gains(building, freq, dt):
    """The top floor's sampled displacement (m/N) and acceleration
    ((m/s^2)/N) per floor force: (frequencies, floors) complex each, for
    a windload.response.BuildingModel."""
    displacement, acceleration = modal_gains(building.periods_s, building.damping, freq, dt)
    phi = building.mode_shapes
    return (displacement * phi[-1]) @ phi.T, (acceleration * phi[-1]) @ phi.T


def response_spectra(site, freq, rows):
    """One-sided spectra of responses sum_k r[m, c, k] F_k(f_m) to the
    model's floor forces in N: `rows` (frequencies, responses, floors),
    complex gains per newton; out (responses, frequencies)."""
    out = np.empty((rows.shape[1], freq.size))
    for m, (root, coherence) in enumerate(model.cross_spectra(site, freq)):
        re, im = rows[m].real * root, rows[m].imag * root
        out[:, m] = ((re @ coherence) * re).sum(axis=1) + ((im @ coherence) * im).sum(axis=1)
    return out * NEWTONS_PER_KIP ** 2


def moments(spectrum, freq):
    """m0, m1, m2 of a one-sided spectrum at the record's frequencies
    (the Nyquist ordinate counted half), per unit frequency step."""
    weighted = spectrum * model.variance_weights(freq.size)
    return tuple(float((weighted * freq ** p).sum()) for p in range(3))


def davenport_peak_factor(spectrum, freq, duration):
    """Davenport's expected largest value over sigma:
    sqrt(2 ln nu T) + 0.5772 / sqrt(2 ln nu T), nu = sqrt(m2 / m0)."""
    m0, _, m2 = moments(spectrum, freq)
    root = math.sqrt(2.0 * math.log(math.sqrt(m2 / m0) * duration))
    return root + EULER_GAMMA / root


# The grid of levels (in sigma) over which Vanmarcke's law is integrated.
LEVELS = np.linspace(0.0, 12.0, 12001)


def vanmarcke(rate, bandwidth, duration):
    """Vanmarcke's expected largest value over sigma of a record of
    `duration` s with mean up-crossing rate `rate` (Hz) and bandwidth delta:
    P(largest < r sigma) = (1 - e^(-r^2/2))
        exp(-nu T e^(-r^2/2) (1 - exp(-sqrt(2 pi) delta^1.2 r)) / (1 - e^(-r^2/2)))
    (the single barrier; crossings come in clumps as the envelope's, with
    the empirical delta^1.2)."""
    r = LEVELS[1:]
    below = -np.expm1(-0.5 * r * r)
    clumps = -np.expm1(-math.sqrt(2 * math.pi) * bandwidth ** 1.2 * r)
    law = np.concatenate([[0.0], below * np.exp(-rate * duration * np.exp(-0.5 * r * r)
                                                 * clumps / below)])
    excess = 1.0 - law
    return float(((excess[1:] + excess[:-1]) * np.diff(LEVELS)).sum() / 2.0)


def vanmarcke_peak_factor(spectrum, freq, duration):
    """Vanmarcke's peak factor from the spectrum's moments: nu = sqrt(m2 / m0),
    delta = sqrt(1 - m1^2 / (m0 m2))."""
    m0, m1, m2 = moments(spectrum, freq)
    return vanmarcke(math.sqrt(m2 / m0), math.sqrt(max(0.0, 1.0 - m1 * m1 / (m0 * m2))),
                     duration)


def resonant_peak_factor(period_s, damping, duration):
    """Vanmarcke's peak factor of the first mode's resonant response: a
    lightly damped oscillator under a smooth load, nu = 1 / T1 and
    delta = sqrt(4 zeta / pi)."""
    return vanmarcke(1.0 / period_s, math.sqrt(4.0 * damping / math.pi), duration)
