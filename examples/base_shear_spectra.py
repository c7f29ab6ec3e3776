#!/usr/bin/env python3
"""Base shear spectrum of a tower, averaged over realisations, against its target.

Simulates one tower with windload for N seeds, sums each realisation's
floor forces into the base shear, averages the N periodograms and plots
them against the spectrum the wind model prescribes for the base shear:
Kaimal auto-spectra at every floor, exponential coherence between floors
(times 0.999 off the diagonal), each floor's force its mean wind speed times
its velocity times 1.226 Cd h w. The shaded band holds 95 % of the averages
of N periodogram ordinates (target times chi-square with 2N degrees of
freedom over 2N).

The 5 Hz ordinate is left out: the simulator gives every floor's 5 Hz
coefficient as its modulus, the same phase on every floor, so the floors add
up coherently there (about 30 times the target for 40 floors).
"""

from __future__ import annotations

import argparse
import sys
from typing import List, Optional

import numpy

import windload

NEWTONS_PER_KIP = 4448.22
MS_PER_MPH = 0.44704
# Exposure category C: roughness length (m), mean-speed factor, exponent.
Z0, B, ALPHA = 0.02, 0.65, 1 / 6.5
DT = 0.1
STEPS = 6000
FREQUENCIES = numpy.arange(1, 3000) / 600.0  # Hz, 5 Hz left out


def base_shear_target(elevations: numpy.ndarray, story_m: float, width_m: float,
                      wind_mph: float, drag: float) -> numpy.ndarray:
    """One-sided spectrum of the base shear in kips^2/Hz at FREQUENCIES."""
    v = wind_mph * MS_PER_MPH
    mean = v * B * (elevations / 10) ** ALPHA
    scale = 200 * (v * B * 0.4 / numpy.log(10 / Z0)) ** 2
    f = FREQUENCIES[:, None]
    auto = scale * (elevations / mean) / (1 + 50 * f * elevations / mean) ** (5 / 3)
    gap = numpy.abs(elevations[:, None] - elevations[None, :])
    mean_pair = 0.5 * (mean[:, None] + mean[None, :])
    coherence = 0.999 * numpy.exp(-10 * FREQUENCIES[:, None, None] * gap / mean_pair)
    coherence[:, numpy.arange(elevations.size), numpy.arange(elevations.size)] = 1.0
    cross = numpy.sqrt(auto[:, :, None] * auto[:, None, :]) * coherence
    gain = 1.226 * mean * drag * story_m * width_m / NEWTONS_PER_KIP
    return numpy.einsum("i,fij,j->f", gain, cross, gain)


def periodogram(series: numpy.ndarray) -> numpy.ndarray:
    """One-sided periodogram at FREQUENCIES: 2 |X|^2 dt / N."""
    return 2 * numpy.abs(numpy.fft.rfft(series)[1:3000]) ** 2 * DT / STEPS


def main(argv: Optional[List[str]] = None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--version", action="version", version=windload.__version__)
    parser.add_argument("--stories", type=int, default=40)
    parser.add_argument("--story-height", type=float, default=4.0, help="m (default 4)")
    parser.add_argument("--width", type=float, default=30.0, help="m (default 30)")
    parser.add_argument("--wind-speed", type=float, default=100.0, help="mph (default 100)")
    parser.add_argument("--drag", type=float, default=1.3)
    parser.add_argument("--realisations", type=int, default=20)
    parser.add_argument("--output", default="base_shear_spectra.png")
    args = parser.parse_args(argv)

    spectra = []
    for seed in range(1, args.realisations + 1):
        print(f"\rrealisation {seed} of {args.realisations}", end="", file=sys.stderr, flush=True)
        result = windload.simulate(args.stories, args.stories * args.story_height, args.width,
                                   "m", wind_speed=args.wind_speed, drag_coefficient=args.drag,
                                   seed=seed)
        spectra.append(periodogram(result.forces.sum(axis=1)))
    print(file=sys.stderr)
    average = numpy.mean(spectra, axis=0)
    target = base_shear_target(result.elevations, args.story_height, args.width,
                               args.wind_speed, args.drag)

    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    from scipy.stats import chi2

    dof = 2 * args.realisations
    low, high = chi2.ppf([0.025, 0.975], dof) / dof
    figure, axes = plt.subplots(figsize=(7, 4.5), dpi=120)
    axes.fill_between(FREQUENCIES, target * low, target * high, color="tab:red", alpha=0.15,
                      lw=0, label=f"95 % of averages of {args.realisations}")
    axes.loglog(FREQUENCIES, average, color="0.35", lw=0.6,
                label=f"mean periodogram, seeds 1 to {args.realisations}")
    axes.loglog(FREQUENCIES, target, color="tab:red", lw=1.5, label="target (Kaimal, coherence)")
    axes.set_xlim(FREQUENCIES[0], FREQUENCIES[-1])
    axes.set_xlabel("frequency (Hz)")
    axes.set_ylabel("base shear spectrum (kips² / Hz)")
    axes.set_title(f"{args.stories} stories × {args.story_height:g} m, {args.width:g} m wide, "
                   f"{args.wind_speed:g} mph, exposure C")
    axes.grid(True, which="both", lw=0.3, alpha=0.5)
    axes.legend(loc="lower left", fontsize=8)
    figure.tight_layout()
    figure.savefig(args.output)
    inside = numpy.mean((average >= target * low) & (average <= target * high))
    print(f"{args.output}: {100 * inside:.1f} % of the {FREQUENCIES.size} averages inside the 95 % band",
          file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
