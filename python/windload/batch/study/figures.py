"""The study's figures: how the peaks spread over realisations, and how the
mean peak factor settles as realisations are added."""
import math
import pathlib
from typing import Dict, List, Sequence

from windload.batch.study.table import QUANTITIES

SPREAD = "study_peak_spread.png"
CONVERGENCE = "study_peak_convergence.png"
LABELS = {"base_shear": "peak base shear", "overturning_moment": "peak overturning moment",
          "floor_force": "largest floor force"}
SHOWN_BUILDINGS = 12
Z95 = 1.959963984540054     # the normal distribution's 97.5 % quantile


def factor_series(records: Sequence) -> Dict[str, List[float]]:
    """Label -> peak factor of each realisation in order of r, per building event."""
    series: Dict[str, List[float]] = {}
    for record in records:
        if record.ok:
            for row in sorted(record.rows, key=lambda r: (r.event, r.realisation)):
                series.setdefault(f"{record.id} event {row.event}", []).append(
                    row.peak_base_shear_kips / row.rms_base_shear_kips)
    return series


def draw_spread(path: pathlib.Path, records: Sequence) -> None:
    """Each peak over its building event's mean peak, pooled: the spread a
    single realisation has about the expected peak."""
    import matplotlib.pyplot as plt
    import numpy
    fig, axes = plt.subplots(1, len(QUANTITIES), figsize=(11, 3.6), sharey=True)
    for ax, (name, column) in zip(axes, QUANTITIES):
        ratios = []
        for record in records:
            if not record.ok:
                continue
            events: Dict[int, List[float]] = {}
            for row in record.rows:
                events.setdefault(row.event, []).append(getattr(row, column))
            for values in events.values():
                mean = numpy.mean(values)
                if len(values) > 1 and mean > 0:
                    ratios += list(numpy.asarray(values) / mean)
        ax.hist(ratios, bins=min(40, max(5, int(math.sqrt(len(ratios))))))
        ax.set_xlabel(f"{LABELS[name]} / its mean")
        ax.grid(alpha=0.3)
    axes[0].set_ylabel("realisations")
    fig.suptitle("Each realisation's peak over its building event's mean peak "
                 "(all building events pooled)")
    fig.tight_layout()
    fig.savefig(path, dpi=110)
    plt.close(fig)


def draw_convergence(path: pathlib.Path, records: Sequence) -> None:
    """The running mean of the peak factor against R, with its normal 95 %
    band from the spread of all R."""
    import matplotlib.pyplot as plt
    import numpy
    series = factor_series(records)
    fig, ax = plt.subplots(figsize=(7, 4.5))
    for label, factors in list(series.items())[:SHOWN_BUILDINGS]:
        values = numpy.asarray(factors)
        count = numpy.arange(1, len(values) + 1)
        running = numpy.cumsum(values) / count
        line, = ax.plot(count, running, lw=1)
        if len(values) > 2:
            sd = numpy.std(values, ddof=1)
            ax.fill_between(count, running - Z95 * sd / numpy.sqrt(count),
                            running + Z95 * sd / numpy.sqrt(count),
                            color=line.get_color(), alpha=0.12, lw=0)
    ax.set_xscale("log")
    ax.set(xlabel="realisations R", ylabel="mean peak factor of base shear",
           title="Mean peak factor as realisations are added (95 % band)")
    ax.grid(alpha=0.3)
    fig.tight_layout()
    fig.savefig(path, dpi=110)
    plt.close(fig)


def draw_study_figures(out: pathlib.Path, records: Sequence) -> List[str]:
    """The figures the records call for (file names); none without two
    realisations of some building."""
    if not any(len(f) > 1 for f in factor_series(records).values()):
        return []
    import matplotlib
    matplotlib.use("Agg")
    draw_spread(out / SPREAD, records)
    draw_convergence(out / CONVERGENCE, records)
    return [SPREAD, CONVERGENCE]
