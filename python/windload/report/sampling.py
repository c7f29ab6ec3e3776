"""Sampling distributions of the realised statistics of one record.

Under the model every periodogram ordinate of a floor is its target times an
independent Exp(1) variate, so a mean over B ordinates of periodogram/target
is Gamma(B, 1/B), i.e. chi^2(2B)/(2B), exactly. The variance estimate is a
weighted sum of such variates; its tails come from the Lugannani-Rice
saddlepoint formula, because a gamma law matched in mean and variance
(Satterthwaite) puts about half the true probability in the upper tail at
the levels the check works at.

A band-averaged co-coherence is the uncentred correlation r of n = 2B real
normal pairs. Its atanh, less atanh(rho) and Fisher's bias rho/(2(n-1)), is
taken to spread as atanh(r0) does for uncorrelated pairs, where the law is
exact: r0 sqrt(n-1)/sqrt(1-r0^2) is Student's t with n-1 degrees of freedom.
Fisher's normal law with variance 1/(n-2) understates those tails several
times over when B is small; this shape stays within about 20 %.
"""
import math
from functools import lru_cache
from statistics import NormalDist

import numpy as np

_EPS = 1e-15


def _lower_series(a, x):
    term = total = 1.0 / a
    n = a
    while abs(term) > abs(total) * _EPS:
        n += 1.0
        term *= x / n
        total += term
    return total * math.exp(-x + a * math.log(x) - math.lgamma(a))


_TINY = 1e-300


def _nonzero(value):
    return _TINY if abs(value) < _TINY else value


def _upper_fraction(a, x):
    # Lentz's evaluation of the continued fraction for Q(a, x).
    b = x + 1.0 - a
    c = 1.0 / _TINY
    d = 1.0 / b
    h = d
    i = 0
    while True:
        i += 1
        an = -i * (i - a)
        b += 2.0
        d = 1.0 / _nonzero(an * d + b)
        c = _nonzero(b + an / c)
        h *= d * c
        if abs(d * c - 1.0) < _EPS:
            break
    return h * math.exp(-x + a * math.log(x) - math.lgamma(a))


def gamma_cdf(shape, x):
    """Regularised lower incomplete gamma P(shape, x)."""
    if x <= 0.0:
        return 0.0
    if x < shape + 1.0:
        return _lower_series(shape, x)
    return 1.0 - _upper_fraction(shape, x)


def gamma_sf(shape, x):
    """1 - P(shape, x), accurate in the far upper tail."""
    if x <= 0.0:
        return 1.0
    if x < shape + 1.0:
        return 1.0 - _lower_series(shape, x)
    return _upper_fraction(shape, x)


def _beta_fraction(a, b, x):
    # Lentz's evaluation of the continued fraction of I_x(a, b).
    c = 1.0
    d = 1.0 / _nonzero(1.0 - (a + b) * x / (a + 1.0))
    h = d
    m = 0
    while True:
        m += 1
        even = m * (b - m) * x / ((a + 2 * m - 1) * (a + 2 * m))
        d = 1.0 / _nonzero(1.0 + even * d)
        c = _nonzero(1.0 + even / c)
        h *= d * c
        odd = -(a + m) * (a + b + m) * x / ((a + 2 * m) * (a + 2 * m + 1))
        d = 1.0 / _nonzero(1.0 + odd * d)
        c = _nonzero(1.0 + odd / c)
        h *= d * c
        if abs(d * c - 1.0) < _EPS:
            return h


def beta_cdf(a, b, x):
    """Regularised incomplete beta I_x(a, b)."""
    if x <= 0.0:
        return 0.0
    if x >= 1.0:
        return 1.0
    front = math.exp(math.lgamma(a + b) - math.lgamma(a) - math.lgamma(b)
                     + a * math.log(x) + b * math.log1p(-x))
    if x < (a + 1.0) / (a + b + 2.0):
        return front * _beta_fraction(a, b, x) / a
    return 1.0 - front * _beta_fraction(b, a, 1.0 - x) / b


def _log(value):
    return math.log(value) if value > 0 else -math.inf


def _root(excess, lo, hi, tolerance=1e-15):
    """The point in (lo, hi) where `excess` turns from positive (below the
    root) to negative, within `tolerance` relative (or to the last bits).
    The ends are never evaluated. Regula falsi with the Illinois halving
    takes a few evaluations where plain bisection takes sixty; it bisects, in
    log scale while the bracket spans decades, until both ends have finite
    values."""
    f_lo = f_hi = None
    kept = 0    # which end stayed put last time: -1 lo, +1 hi
    step = math.inf
    while True:
        if lo > 0 and hi > 10 * lo:
            x = math.sqrt(lo * hi)
        elif f_lo is not None and f_hi is not None and math.isfinite(f_lo - f_hi):
            x = (lo * f_hi - hi * f_lo) / (f_hi - f_lo)
        else:
            x = 0.5 * (lo + hi)
        if not lo < x < hi:
            x = 0.5 * (lo + hi)
        if x in (lo, hi) or min(hi - lo, step) <= tolerance * abs(x):
            return x
        step = min(x - lo, hi - x)
        f_x = excess(x)
        if f_x == 0:
            return x
        if math.isnan(f_x):
            # no side of a NaN is known: bisecting on would never end
            raise ArithmeticError(f"no root: the function is NaN at {x!r}")
        if f_x > 0:
            lo, f_lo = x, f_x
            if kept == 1 and f_hi is not None:
                f_hi *= 0.5
            kept = 1
        else:
            hi, f_hi = x, f_x
            if kept == -1 and f_lo is not None:
                f_lo *= 0.5
            kept = -1


@lru_cache(maxsize=None)
def gamma_quantiles(shape, tail):
    """x with P(shape, x) = tail and x with 1 - P(shape, x) = tail."""
    top = shape + 10.0 * math.sqrt(shape) + 50.0
    log_tail = math.log(tail)
    return (_root(lambda x: log_tail - _log(gamma_cdf(shape, x)), 0.0, top),
            _root(lambda x: _log(gamma_sf(shape, x)) - log_tail, 0.0, top))


def ratio_interval(shape, tail):
    """Two-sided interval for a Gamma(shape, 1/shape) ratio of realised to target."""
    low, high = gamma_quantiles(float(shape), tail)
    return low / shape, high / shape


def _saddlepoint_tail(shares, s):
    """(x, tail) at saddlepoint s for X = sum a_m E_m, E_m ~ Exp(1): the
    upper tail P(X >= x) for s > 0, the lower tail P(X <= x) for s < 0."""
    damp = 1.0 - shares * s
    ratio = shares / damp
    x = ratio.sum()
    cgf = -np.log(damp).sum()
    curvature = np.dot(ratio, ratio)
    r = math.copysign(math.sqrt(2.0 * (s * x - cgf)), s)
    v = s * math.sqrt(curvature)
    unit = NormalDist()
    correction = unit.pdf(r) * (1.0 / v - 1.0 / r)
    if s > 0:
        return x, unit.cdf(-r) + correction
    return x, unit.cdf(r) - correction


def weighted_exponential_interval(weights, tail):
    """Two-sided interval for sum w_m E_m / sum w_m (E_m ~ Exp(1)), whose mean is 1."""
    shares = weights / weights.sum()
    top = 1.0 / shares.max()
    # The tail probability falls monotonically as s moves away from 0.
    # The saddlepoint tail is itself good to a few per cent, and rounding
    # makes it jitter in the tenth digit, so s to 1e-10 is all there is.
    log_tail = math.log(tail)
    upper = _root(lambda s: _log(_saddlepoint_tail(shares, s)[1]) - log_tail, 1e-9 * top,
                  top * (1 - 1e-12), 1e-10)
    lower = -_root(lambda s: _log(_saddlepoint_tail(shares, -s)[1]) - log_tail, 1e-9 * top,
                   1e6 * top, 1e-10)
    return _saddlepoint_tail(shares, lower)[0], _saddlepoint_tail(shares, upper)[0]


def sigma_interval(terms, tail):
    """Two-sided interval for realised/target sigma when ordinate m adds terms[m] E_m to the variance."""
    low, high = weighted_exponential_interval(terms, tail)
    return math.sqrt(low), math.sqrt(high)


@lru_cache(maxsize=None)
def null_coherence_quantile(pairs, tail):
    """c with P(r0 > c) = tail for the co-coherence r0 of `pairs` uncorrelated real pairs."""
    # P(|r0| > c) = I_{1-c^2}((pairs-1)/2, 1/2), from the t law above.
    half = 0.5 * (pairs - 1.0)
    log_tail = math.log(2.0 * tail)
    return _root(lambda c: _log(beta_cdf(half, 0.5, 1.0 - c * c)) - log_tail, 0.0, 1.0)


def three_digits_down(value):
    # Fewer ordinates only widen the interval; rounding lets one quantile
    # serve the many pairs whose bands hold nearly the same number.
    step = 10.0 ** (math.floor(math.log10(value)) - 2)
    return math.floor(value / step + 1e-9) * step


def coherence_interval(target, ordinates, tail):
    """Two-sided interval for a band co-coherence over `ordinates` (effective) ordinates."""
    pairs = 2.0 * three_digits_down(ordinates)
    spread = math.atanh(null_coherence_quantile(pairs, tail))
    centre = math.atanh(target) + target / (2.0 * (pairs - 1.0))
    return math.tanh(centre - spread), math.tanh(centre + spread)
