"""Seeds of the random stream: which ones windload accepts, where each starts
on the generator's cycle, and how a study spaces its realisations along it.

The generator. The simulator's noise comes from the Park-Miller generator
x -> 16807 x mod (2^31 - 1). The modulus is prime and 16807 a primitive root
of it, so the states 1 ... 2^31 - 2 form one cycle of ``CYCLE`` = 2^31 - 2
steps, and k steps from x lead to x * 16807^k mod (2^31 - 1): any distance
along the cycle is one modular power (:func:`advance`).

From a seed to a state. The runtime truncates the seed (a double) to an
unsigned 32-bit integer u and exchanges u's halves with a carry: bits 0-14
of u move to bits 16-30, bits 16-30 to bits 0-14, bit 15 stays, and bit 15
plus u's top half may carry into bit 16. A result of 0 becomes 1144108930,
one above 2^31 - 2 becomes 2^31 - 2.

Accepted seeds: the whole numbers ``FIRST_SEED`` = 1 ... ``LAST_SEED`` =
2^31 - 2. Below 2^31 nothing carries, and the exchange maps them one to one
onto the states 1 ... 2^31 - 2; it is its own inverse (:func:`seed_of`).
Every other seed shares an accepted seed's state: a fraction that of its
whole part (1.5 and 1.9999 that of 1), 0, the negatives and NaN that of
931316785 (whose state is 1144108930), 2^31 - 1 and everything from
4294967295 up (1e10, 2^53, 1e300) that of 2147418111, and the seeds between,
carried, that of some seed below (2^31 that of 32768). :func:`check_seed`
refuses them, so in windload a different seed is always a different stream.

Steps per realisation. One realisation of an n-floor building draws 6000 n
normal variates by Marsaglia's polar method: each attempt takes two steps and
is accepted with probability pi/4, so a realisation takes 6000 n * 8/pi, about
15,279 n steps on average, with a standard deviation of about 91 sqrt(n).
A study allots each realisation ``STEPS_PER_FLOOR`` = 2^14 = 16,384 steps per
floor. Treating the uniforms as independent, the chance that 8192 n attempts
give fewer than 6000 n acceptances is at most exp(-8192 n D(6000/8192 || pi/4))
= exp(-64.6 n) < 1e-28 per realisation (Chernoff, D the binary relative
entropy): no study could meet it. :func:`steps_drawn` counts the steps of any
start state exactly.

A study's seeds (``wind_batch --study --seeds bim``; the default streams are
:mod:`windload.streams`, which have no cycle to run out of). Each unit u of
a study (a building's stochastic event) with n_u floors starts from its own
base seed, and realisation r of it starts r budgets of 16,384 n_u steps
further along the cycle (:func:`realisation_seed`). Two units whose
stretches meet share noise (:func:`overlapping` finds them), and R
realisations of units of sum n_u floors take R x 16,384 x sum n_u steps of
the cycle: beyond the cycle the offsets wrap, later realisations replay
stretches of earlier ones' noise (shifted by whole variates), their loads
are correlated and statistics over realisations understate their sampling
error; :func:`cycle_share` says how much of the cycle a study takes.
"""

from __future__ import annotations

import math
import numbers
from typing import List, Sequence, Tuple

__all__ = [
    "GENERATOR", "MULTIPLIER", "MODULUS", "CYCLE", "FIRST_SEED", "LAST_SEED", "STEPS_PER_FLOOR",
    "SeedError", "check_seed", "state_of", "seed_of", "advance", "position",
    "realisation_steps", "realisation_seed", "realisation_seeds", "cycle_share", "overlapping",
    "steps_drawn",
]

# The generator and its normal transform, as a study names them.
GENERATOR = "park-miller-16807/polar"
MULTIPLIER = 16807
MODULUS = 2**31 - 1
CYCLE = MODULUS - 1
FIRST_SEED = 1
LAST_SEED = 2**31 - 2
STEPS_PER_FLOOR = 2**14

# CYCLE's prime factors, for positions on the cycle (Pohlig-Hellman).
_FACTORS = ((2, 1), (3, 2), (7, 1), (11, 1), (31, 1), (151, 1), (331, 1))


class SeedError(ValueError):
    """A seed that windload does not accept."""


def check_seed(seed: object) -> int:
    """The seed as an int, if it is an accepted seed; else SeedError."""
    if isinstance(seed, bool) or not isinstance(seed, (numbers.Integral, numbers.Real)):
        raise SeedError(f"seed must be a whole number, not {type(seed).__name__}")
    if isinstance(seed, numbers.Integral):
        whole = int(seed)
    else:
        value = float(seed)
        if not math.isfinite(value) or value != math.floor(value):
            raise SeedError(f"seed must be a whole number, not {value!r}")
        whole = int(value)
    if not FIRST_SEED <= whole <= LAST_SEED:
        raise SeedError(f"seed must be a whole number from {FIRST_SEED} to {LAST_SEED} "
                        f"(others share these seeds' random streams), not {whole}")
    return whole


def _exchange(u: int) -> int:
    # Below 2^31 the runtime's exchange of halves moves bits 0-14 and 16-30
    # past each other and keeps bit 15; it is its own inverse.
    return ((u & 0x7FFF) << 16) | (u & 0x8000) | (u >> 16)


def state_of(seed: int) -> int:
    """The generator's state after reseeding with an accepted seed."""
    return _exchange(check_seed(seed))


def seed_of(state: int) -> int:
    """The accepted seed whose reseeding gives ``state`` (1 ... 2^31 - 2)."""
    if not 1 <= state <= CYCLE:
        raise ValueError(f"state must be from 1 to {CYCLE}, not {state}")
    return _exchange(state)


def advance(state: int, steps: int) -> int:
    """The state ``steps`` generator steps after ``state``."""
    return state * pow(MULTIPLIER, steps % CYCLE, MODULUS) % MODULUS


def position(state: int) -> int:
    """k in 0 ... CYCLE - 1 with advance(1, k) == state: where the state lies
    on the cycle, counted from state 1."""
    if not 1 <= state <= CYCLE:
        raise ValueError(f"state must be from 1 to {CYCLE}, not {state}")
    residues, moduli = [], []
    for prime, power in _FACTORS:
        order = prime**power
        exponent = CYCLE // order
        base = pow(MULTIPLIER, exponent, MODULUS)
        target = pow(state, exponent, MODULUS)
        value, k = 1, 0
        while value != target:
            value, k = value * base % MODULUS, k + 1
        residues.append(k)
        moduli.append(order)
    k = 0
    for residue, order in zip(residues, moduli):
        rest = CYCLE // order
        k += residue * rest * pow(rest, -1, order)
    return k % CYCLE


def realisation_steps(floors: int) -> int:
    """The steps a study allots one realisation of an n-floor building."""
    return STEPS_PER_FLOOR * floors


def realisation_seed(base_seed: int, floors: int, r: int) -> int:
    """The seed of realisation r of one building from its own base seed:
    realisation 0 is the base seed, each next one a budget further on."""
    return seed_of(advance(state_of(base_seed), r * realisation_steps(floors)))


def realisation_seeds(base_seed: int, floors: int, realisations: int) -> List[int]:
    """The seeds of realisations 0 ... R - 1 (:func:`realisation_seed`)."""
    return [realisation_seed(base_seed, floors, r) for r in range(realisations)]


def cycle_share(floors: Sequence[int], realisations: int) -> float:
    """The share of the generator's cycle that ``realisations`` realisations
    of every unit take (above 1: the study wraps round the cycle)."""
    return realisations * sum(realisation_steps(n) for n in floors) / CYCLE


def overlapping(stretches: Sequence[Tuple[int, int]]) -> List[Tuple[int, int]]:
    """Pairs (i, j), i < j, of stretches (start position, steps) of the cycle
    that share a step; a stretch may run past the cycle's end into its start."""
    order = sorted(range(len(stretches)), key=lambda i: stretches[i][0] % CYCLE)
    # Each stretch against those that start before it ends, going round
    # the cycle once; sorted starts keep the scan to the overlapping ones.
    pairs = set()
    count = len(order)
    for k, i in enumerate(order):
        start, steps = stretches[i][0] % CYCLE, stretches[i][1]
        for step in range(1, count):
            j = order[(k + step) % count]
            distance = (stretches[j][0] - start) % CYCLE
            if distance >= steps:
                break
            pairs.add((min(i, j), max(i, j)))
    return sorted(pairs)


def steps_drawn(state: int, variates: int) -> int:
    """Exactly how many generator steps ``variates`` normal variates take from
    ``state``, evaluating the polar method's test as the runtime does."""
    import numpy

    # powers[k] = 16807^(k+1) mod p, doubled up in blocks; an even block
    # length keeps every attempt's two steps in one block.
    powers = numpy.array([MULTIPLIER], dtype=numpy.int64)
    while len(powers) < 1 << 16:
        powers = numpy.concatenate([powers, powers * powers[-1] % MODULUS])
    block = len(powers)
    c = 4.656612875245797e-10
    accepted, steps, x = 0, 0, state
    while True:
        states = x * powers % MODULUS
        u = states.astype(numpy.float64) * c
        u = u + u
        u = u - 1.0
        u1, u2 = u[0::2], u[1::2]
        w = u1 * u1 + u2 * u2
        counts = numpy.cumsum(w <= 1.0)
        if accepted + int(counts[-1]) >= variates:
            attempts = int(numpy.searchsorted(counts, variates - accepted)) + 1
            return steps + 2 * attempts
        accepted += int(counts[-1])
        steps += block
        x = int(states[-1])
