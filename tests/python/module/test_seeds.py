"""windload.seeds: the accepted seeds, the cycle, and a study's spacing."""

from __future__ import annotations

import math
import random

import numpy
import pytest

import windload
from support import needs_bindings
from windload import seeds

C = 4.656612875245797e-10


def runtime_state(seed: float) -> int:
    """The runtime's reseeding, step by step as it is written (carry, clamps)."""
    u = 0
    if seed < 4294967296.0:
        if seed >= 0.0:
            u = int(seed)
    elif seed >= 4294967296.0:
        u = 4294967295
    hi = u >> 16
    t = u & 0x8000
    u = ((((u - (hi << 16) - t) << 16) & 0xFFFFFFFF) + t + hi) & 0xFFFFFFFF
    if u == 0:
        return 1144108930
    return min(u, 2147483646)


def schrage(x: int) -> int:
    hi, lo = divmod(x, 127773)
    a, b = 16807 * lo, 2836 * hi
    return a - b + 2147483647 if a < b else a - b


def polar(state: int, count: int):
    """count variates of the runtime's polar method, and the steps they took."""
    values, steps = [], 0
    while len(values) < count:
        s1 = schrage(state)
        state = schrage(s1)
        steps += 2
        u1 = s1 * C
        u1 = u1 + u1
        u1 = u1 - 1
        u2 = state * C
        u2 = u2 + u2
        u2 = u2 - 1
        w = u1 * u1 + u2 * u2
        if w <= 1:
            values.append(u1 * math.sqrt((math.log(w) * -2) / w))
    return values, steps


EDGE_SEEDS = [1, 7, 50, 12345, 32767, 32768, 65535, 65536, 305419896, 931316785,
              2147418111, 2**31 - 2]


def test_accepted_seeds_map_one_to_one_onto_the_states():
    # The runtime's own values for seeds 1, 50, 32768, 65536 and 305419896.
    assert [seeds.state_of(s) for s in (1, 50, 32768, 65536, 305419896)] == [
        65536, 3276800, 32768, 1, 1450709556]
    sample = EDGE_SEEDS + random.Random(5).sample(range(1, 2**31 - 1), 20000)
    for seed in sample:
        state = seeds.state_of(seed)
        assert state == runtime_state(float(seed)) and 1 <= state <= seeds.CYCLE
        assert seeds.seed_of(state) == seed


# Seeds the runtime maps onto an accepted seed's state, with that seed: the
# defect was that these gave other seeds' streams silently.
ALIASES = {0: 931316785, -0.5: 931316785, -2: 931316785, float("nan"): 931316785,
           1.5: 1, 1.9999: 1, 2**31 - 1: 2147418111, 2**31: 32768, 4294967295: 2147418111,
           1e10: 2147418111, 2.0**53: 2147418111, 1e300: 2147418111}


@needs_bindings
@pytest.mark.parametrize("seed", list(ALIASES), ids=str)
def test_seeds_that_share_a_stream_are_refused(seed):
    assert runtime_state(seed) == seeds.state_of(ALIASES[seed])
    with pytest.raises(ValueError, match="seed must be a whole number"):
        windload.simulate(1, 3, 3, wind_speed=90, drag_coefficient=1, seed=seed)


@needs_bindings
def test_refused_types_and_accepted_spellings():
    for seed in (True, "7", None):
        with pytest.raises(ValueError, match="seed must be a whole number"):
            seeds.check_seed(seed)
    one = windload.simulate(2, 6, 4, wind_speed=90, drag_coefficient=1.2, seed=12345)
    for same in (12345.0, numpy.int64(12345), numpy.float64(12345)):
        other = windload.simulate(2, 6, 4, wind_speed=90, drag_coefficient=1.2, seed=same)
        assert numpy.array_equal(one.forces.view(numpy.uint64), other.forces.view(numpy.uint64))
    assert windload.simulate(1, 3, 3, wind_speed=90, drag_coefficient=1,
                             seed=seeds.LAST_SEED).forces.shape == (6000, 1)


def test_jump_ahead_and_positions_agree_with_stepping():
    state = seeds.state_of(50)
    walked = state
    for k in range(1, 3001):
        walked = schrage(walked)
        if k in (1, 2, 1000, 3000):
            assert seeds.advance(state, k) == walked
    assert seeds.advance(state, seeds.CYCLE) == state
    rng = random.Random(11)
    for _ in range(200):
        x, k = rng.randrange(1, seeds.MODULUS), rng.randrange(seeds.CYCLE)
        assert (seeds.position(seeds.advance(x, k)) - seeds.position(x)) % seeds.CYCLE == k
    assert seeds.position(1) == 0 and seeds.position(16807) == 1


def test_steps_drawn_counts_the_polar_method_exactly():
    values, steps = polar(seeds.state_of(50), 6000)
    # The runtime's first variates after reseeding with 50.
    assert [float(f"{v:.12g}") for v in values[:5]] == [
        0.041007578333, 0.128929308227, 1.93913771947, -0.401937139268, 1.97761839583]
    assert seeds.steps_drawn(seeds.state_of(50), 6000) == steps
    # Across a block boundary of the vectorised count.
    assert seeds.steps_drawn(seeds.state_of(7), 40000) == polar(seeds.state_of(7), 40000)[1]


@pytest.mark.parametrize("floors,starts", [(1, 400), (10, 100), (100, 20)])
def test_a_realisation_stays_within_its_budget(floors, starts):
    # The mean is 6000 n 8/pi steps, sd about 91 sqrt(n); the budget 16384 n
    # is 12 sd above the mean at one floor and further at more.
    rng = random.Random(floors)
    counts = [seeds.steps_drawn(rng.randrange(1, seeds.MODULUS), 6000 * floors)
              for _ in range(starts)]
    mean = 6000 * floors * 8 / math.pi
    sd = math.sqrt(6000 * floors * 4 * (1 - math.pi / 4)) / (math.pi / 4)
    assert abs(numpy.mean(counts) - mean) < 5 * sd / math.sqrt(starts)
    assert max(counts) < mean + 6 * sd < seeds.realisation_steps(floors)


def assert_disjoint(slots):
    """slots: (seed, floors); each realisation's exact steps end before the
    next one starts, positions found independently of the jump-ahead."""
    placed = sorted((seeds.position(seeds.state_of(s)), n) for s, n in slots)
    for (start, floors), (following, _) in zip(placed, placed[1:] + [(placed[0][0] +
                                                                      seeds.CYCLE, 0)]):
        assert following - start >= seeds.realisation_steps(floors)
    for seed, floors in slots:
        assert seeds.steps_drawn(seeds.state_of(seed), 6000 * floors) <= \
            seeds.realisation_steps(floors)


def test_realisations_of_a_base_seed_start_at_it():
    table = seeds.realisation_seeds(50, 7, 5)
    assert table[0] == 50
    assert_disjoint([(s, 7) for s in table])
    assert [seeds.realisation_seed(50, 7, r) for r in range(5)] == table
    assert seeds.cycle_share([3, 1, 12], 4) == 4 * 16 * 16384 / seeds.CYCLE


def test_overlapping_stretches_are_found_round_the_cycle():
    end = seeds.CYCLE
    stretches = [(100, 50), (140, 10), (200, 5), (end - 10, 20), (5, 1), (300, 0)]
    # (0, 1) overlap; (3, 4) across the cycle's end; 2 touches nothing.
    assert seeds.overlapping(stretches) == [(0, 1), (3, 4)]
    assert seeds.overlapping([(7, 10), (7, 10)]) == [(0, 1)]
    assert seeds.overlapping([(0, 10), (10, 10)]) == []
