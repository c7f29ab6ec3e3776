"""The sampling laws behind --check against a reference implementation."""
import math

import numpy as np
import pytest

from windload.report.sampling import (beta_cdf, coherence_interval, gamma_quantiles,
                                 weighted_exponential_interval)

stats = pytest.importorskip("scipy.stats")

TAILS = [1e-7, 1e-4, 0.05, 0.4]


@pytest.mark.parametrize("shape", [1.0, 4.0, 37.5, 712.0, 3000.0])
def test_gamma_quantiles_match_reference(shape):
    for tail in TAILS:
        low, high = gamma_quantiles(shape, tail)
        assert low == pytest.approx(stats.gamma.ppf(tail, shape), rel=1e-12)
        assert high == pytest.approx(stats.gamma.isf(tail, shape), rel=1e-12)


@pytest.mark.parametrize("a, b", [(0.5, 0.5), (3.5, 0.5), (1499.5, 0.5), (2.0, 7.0)])
def test_beta_cdf_matches_reference(a, b):
    for x in [1e-9, 0.01, 0.5, 0.9, 1 - 1e-9]:
        assert beta_cdf(a, b, x) == pytest.approx(stats.beta.cdf(x, a, b), rel=1e-11, abs=1e-300)


@pytest.mark.parametrize("count", [3, 40, 3000])
def test_saddlepoint_interval_of_equal_weights_is_the_gamma_interval(count):
    # With equal weights the sum is Gamma(count, 1/count) exactly; the
    # saddlepoint formula is known to be accurate to O(1/count) there.
    for tail in TAILS[:3]:
        low, high = weighted_exponential_interval(np.full(count, 2.5), tail)
        assert low == pytest.approx(stats.gamma.ppf(tail, count) / count, rel=2e-2 / count)
        assert high == pytest.approx(stats.gamma.isf(tail, count) / count, rel=2e-2 / count)


@pytest.mark.parametrize("ordinates", [4, 10.5, 700])
def test_coherence_interval_is_exact_without_coherence(ordinates):
    pairs = 2 * ordinates
    for tail in TAILS:
        low, high = coherence_interval(0.0, ordinates, tail)
        assert low == pytest.approx(-high, rel=1e-12)
        t = high * math.sqrt(pairs - 1) / math.sqrt(1 - high * high)
        assert stats.t.sf(t, pairs - 1) == pytest.approx(tail, rel=1e-8)
