"""Does a realised statistic stray further from its target than one record allows?

Every statistical test gets the same two-sided level, the run's false-alarm
probability split evenly over all of them (Bonferroni), so a correct run
fails with probability at most FALSE_ALARM whatever the number of floors.
Two further tests are not statistical: the mean (the model has no power at
zero frequency, so only rounding is allowed) and the pressure ranges (fixed
by the forces and the loaded area).
"""
from dataclasses import dataclass

from .sampling import coherence_interval, ratio_interval, sigma_interval

FALSE_ALARM = 1e-3
MEAN_ROUNDING = 1e-9    # |mean| / sigma


# Kinds of test, in the order failures are reported.
VARIANCE = "force σ"
LEVEL = "spectrum level"
BAND = "spectrum band"
COHERENCE = "coherence"
MEAN = "mean"
PRESSURE = "pressure range"
KINDS = (VARIANCE, LEVEL, BAND, COHERENCE, MEAN, PRESSURE)


@dataclass
class Test:
    """One statistic of one floor or pair against its interval."""
    event: int
    kind: str           # one of KINDS
    floors: tuple       # floor indices, lowest 0: one floor or a pair
    what: str
    value: float
    interval: object    # two-sided tail probability -> (low, high); None when fixed
    low: float = 0.0
    high: float = 0.0

    @property
    def subject(self):
        """ "floor 2" or "floors 1-2", floors counted from 1."""
        if len(self.floors) == 1:
            return f"floor {self.floors[0] + 1}"
        return f"floors {self.floors[0] + 1}-{self.floors[1] + 1}"

    @property
    def passed(self):
        return self.low <= self.value <= self.high   # False for NaN

    def describe(self):
        return (f"event {self.event} {self.subject}: {self.what} {self.value:.4g}, "
                f"allowed {self.low:.4g} to {self.high:.4g}")


@dataclass
class Verdict:
    """Every test of a run, with the tail probability each statistical one got."""
    tests: list
    statistical: int
    tail: float         # probability of each tail of each statistical test

    @property
    def failures(self):
        return [t for t in self.tests if not t.passed]


def band_label(freq, band):
    lo, hi = band
    return f"{freq[lo]:.3g}-{freq[hi - 1]:.3g} Hz"


def floor_tests(a, k):
    event = a.event.position
    floor = (k,)
    terms = a.variance_terms[k]
    yield Test(event, VARIANCE, floor, "force sigma / target", a.sigma[k] / a.sigma_target[k],
               lambda tail: sigma_interval(terms, tail))
    ordinates = a.freq.size
    yield Test(event, LEVEL, floor, "spectrum / target over all frequencies", a.level_ratio[k],
               lambda tail: ratio_interval(ordinates, tail))
    for b, band in enumerate(a.bands):
        width = band[1] - band[0]
        yield Test(event, BAND, floor, f"spectrum / target in {band_label(a.freq, band)}",
                   a.band_ratio[k, b], lambda tail, width=width: ratio_interval(width, tail))
    yield Test(event, MEAN, floor, "mean / target sigma", a.mean[k] / a.sigma_target[k], None,
               -MEAN_ROUNDING, MEAN_ROUNDING)
    stated = a.event.pressure[k]
    implied = a.pressure_expected[k]
    gap = max(abs(stated - implied)) / max(abs(implied).max(), 1e-300)
    yield Test(event, PRESSURE, floor,
               "pressure range: relative gap to the range its forces imply", gap, None, 0.0, 0.0)


def pair_tests(a, pair):
    floors = (pair.lower, pair.upper)
    for b, band in enumerate(pair.bands):
        target = pair.target[b]
        ordinates = pair.ordinates[b]
        yield Test(a.event.position, COHERENCE, floors,
                   f"co-coherence in {band_label(a.freq, band)} (target {target:.3f})",
                   pair.realised[b],
                   lambda tail, t=target, n=ordinates: coherence_interval(t, n, tail))


def check(analyses, false_alarm=FALSE_ALARM):
    """The Verdict on a list of Analysis records: every statistic of every
    floor and checked pair against its interval at a common tail probability."""
    tests = []
    for a in analyses:
        for k in range(a.site.gain.size):
            tests.extend(floor_tests(a, k))
        for pair in a.pairs:
            tests.extend(pair_tests(a, pair))
    statistical = [t for t in tests if t.interval is not None]
    tail = false_alarm / (2 * len(statistical))
    for t in statistical:
        t.low, t.high = t.interval(tail)
    return Verdict(tests, len(statistical), tail)
