"""The study's figures: how the peaks spread over realisations, how the mean
peak factor settles as realisations are added for named buildings, the
town's summed base shear over realisations, and the spread between
buildings beside the spread over realisations. Each says which events it
covers: every stochastic event of the buildings that succeeded.

study_figure_makers prepares each figure's data from the rows here and
returns the functions that draw them from it alone (outputs/drawing.py
draws them in processes of their own)."""
import math
import pathlib
from typing import Dict, List, Sequence, Tuple

import numpy

from windload.batch.outputs import names
from windload.batch.outputs.drawing import Maker
from windload.batch.study.table import QUANTITIES, peak_factors
from windload.batch.study.town import TOTAL, TownRealisation

LABELS = {"base_shear": "peak base shear", "overturning_moment": "peak overturning moment",
          "floor_force": "largest floor force", "total_base_shear": "peak total base shear",
          "total_overturning_moment": "peak total overturning moment"}
COLOURS = {"A": "tab:purple", "B": "tab:green", "C": "tab:blue", "D": "tab:orange"}
SHOWN_BUILDINGS = 6
Z95 = 1.959963984540054     # the normal distribution's 97.5 % quantile
COVERS = "every stochastic event of the buildings that succeeded"
Events = Dict[Tuple[str, int], list]     # (id, event) -> its rows in order of r
ConvergenceLine = Tuple[str, str, numpy.ndarray, bool]


def pyplot():
    """matplotlib's pyplot, drawing into files. Imported when a figure is
    drawn: it takes about 0.4 s, which a run spends while its workers work
    (outputs/summary.py loads it then)."""
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    return plt


def save(fig, path: pathlib.Path) -> None:
    plt = pyplot()
    fig.tight_layout()
    fig.savefig(path, dpi=110)
    plt.close(fig)


def spread_ratios(events: Events) -> List[numpy.ndarray]:
    """Per quantity of the spread figure, each peak over its building
    event's mean peak, pooled."""
    pooled = []
    for _, column in QUANTITIES[:3]:
        ratios = [numpy.zeros(0)]
        for rows in events.values():
            values = numpy.asarray([getattr(row, column) for row in rows])
            mean = values.mean()
            if len(values) > 1 and mean > 0:
                ratios.append(values / mean)
        pooled.append(numpy.concatenate(ratios))
    return pooled


def spread_figure(pooled: List[numpy.ndarray]):
    """The spread a single realisation has about the expected peak."""
    plt = pyplot()
    shown = QUANTITIES[:3]
    fig, axes = plt.subplots(1, len(shown), figsize=(11, 3.6), sharey=True)
    for ax, (name, _), ratios in zip(axes, shown, pooled):
        ax.hist(ratios, bins=min(40, max(5, int(math.sqrt(max(len(ratios), 1))))))
        ax.set_xlabel(f"{LABELS[name]} / its mean")
        ax.grid(alpha=0.3)
    axes[0].set_ylabel("realisations")
    fig.suptitle(f"Each realisation's peak over its building event's mean peak, pooled "
                 f"({COVERS})", fontsize=10)
    return fig


def named_events(events: Dict[Tuple[str, int], list],
                 stories: Dict[str, int]) -> List[Tuple[str, Tuple[str, int]]]:
    """(why it is shown, key): the tallest and the most variable building
    events, then the others by height, at most SHOWN_BUILDINGS."""
    def variation(key) -> float:
        factors = peak_factors(events[key])
        return numpy.std(factors) / numpy.mean(factors) if len(factors) > 1 else 0.0
    keys = [k for k in events if len(peak_factors(events[k])) > 1]
    if not keys:
        return []
    tallest = max(keys, key=lambda k: (stories[k[0]], k))
    varied = max(keys, key=lambda k: (variation(k), k))
    chosen = [("tallest", tallest)] + ([("most variable", varied)] if varied != tallest else [])
    for key in sorted(keys, key=lambda k: (-stories[k[0]], k)):
        if len(chosen) >= SHOWN_BUILDINGS:
            break
        if key not in (k for _, k in chosen):
            chosen.append(("", key))
    return chosen


def convergence_lines(events: Events, stories: Dict[str, int]) -> List[ConvergenceLine]:
    """(label, exposure, peak factors in order of r, chosen) of the named
    building events; chosen: the tallest or the most variable, which say so
    in their label."""
    lines = []
    for why, key in named_events(events, stories):
        exposure = events[key][0].exposure
        label = f"{key[0]} event {key[1]} ({stories[key[0]]} stories, {exposure}" + \
            (f", {why})" if why else ")")
        lines.append((label, exposure, numpy.asarray(peak_factors(events[key])), bool(why)))
    return lines


def convergence_figure(lines: List[ConvergenceLine]):
    """The running mean of the peak factor against R, with its normal 95 %
    band from the spread of all R, for named building events."""
    plt = pyplot()
    fig, ax = plt.subplots(figsize=(7.5, 4.8))
    for label, exposure, values, chosen in lines:
        count = numpy.arange(1, len(values) + 1)
        running = numpy.cumsum(values) / count
        line, = ax.plot(count, running, lw=1.2, color=COLOURS.get(exposure), label=label,
                        ls="-" if chosen else "--")
        sd = numpy.std(values, ddof=1)
        ax.fill_between(count, running - Z95 * sd / numpy.sqrt(count),
                        running + Z95 * sd / numpy.sqrt(count),
                        color=line.get_color(), alpha=0.10, lw=0)
    ax.set_xscale("log")
    ax.set(xlabel="realisations R", ylabel="mean peak factor of base shear (peak / rms)")
    ax.set_title("Mean peak factor as realisations are added (95 % band; colour: exposure)\n"
                 "the tallest and the most variable building events, then the tallest others",
                 fontsize=9)
    ax.legend(fontsize=7)
    ax.grid(alpha=0.3)
    return fig


def town_figure(town: Sequence[TownRealisation]):
    """The town's summed peak total base shear over the realisations."""
    plt = pyplot()
    sums = numpy.asarray([t.peak_total_base_shear_kips for t in town])
    fig, ax = plt.subplots(figsize=(7, 4.2))
    ax.hist(sums, bins=min(40, max(5, int(math.sqrt(len(sums))))),
            label=f"sum of the mean-drag base shears: {town[0].mean_base_shear_kips:.4g} kips")
    ax.set(xlabel="sum over the town of each building's peak total base shear (kips)",
           ylabel="realisations")
    ax.set_title(f"The town per realisation: {town[0].events} building events of "
                 f"{town[0].buildings} buildings\n(every stochastic event of the buildings that "
                 f"succeeded with all {len(town)} realisations)", fontsize=9)
    ax.legend(fontsize=8)
    ax.grid(alpha=0.3)
    return fig


def class_points(complete: Events, stories: Dict[str, int]) -> Dict[str, numpy.ndarray]:
    """Per exposure, a row per building event: its stories, its mean peak
    total base shear and the 5 % and 95 % of it over its realisations.
    complete: the building events with every realisation's total."""
    points: Dict[str, List[Tuple[float, float, float, float]]] = {}
    for (building, _), rows in complete.items():
        values = numpy.asarray([getattr(row, TOTAL) for row in rows])
        low, high = numpy.percentile(values, [5, 95])
        points.setdefault(rows[0].exposure, []).append(
            (stories[building], values.mean(), low, high))
    return {exposure: numpy.asarray(found) for exposure, found in sorted(points.items())}


def classes_figure(points: Dict[str, numpy.ndarray], realisations: int):
    """Per building event its mean against its height (the spread between
    buildings) with a bar from 5 % to 95 % over its realisations (the spread
    over realisations); colour: exposure."""
    plt = pyplot()
    fig, ax = plt.subplots(figsize=(7.5, 4.8))
    for exposure, found in points.items():
        x, mean, low, high = found.T
        ax.errorbar(x, mean, yerr=[mean - low, high - mean], fmt="o", ms=3, lw=0.8,
                    color=COLOURS.get(exposure), label=f"exposure {exposure}")
    ax.set_yscale("log")
    ax.set(xlabel="stories", ylabel="peak total base shear (kips)")
    ax.set_title("Between buildings: each building event's mean (points); over realisations: "
                 "its 5-95 % (bars)\n" + f"{COVERS}, with all {realisations} realisations",
                 fontsize=9)
    ax.legend(fontsize=8)
    ax.grid(alpha=0.3, which="both")
    return fig


def study_figure_makers(events: Events, complete: Events, stories: Dict[str, int],
                        realisations: int, town: Sequence[TownRealisation]) -> List[Maker]:
    """The figures the building events call for, their data prepared:
    events, every succeeded building's by (id, event), rows in order of r;
    complete, those with every realisation's total. None without two
    realisations of some building."""
    if not any(len(peak_factors(rows)) > 1 for rows in events.values()):
        return []
    pooled, lines = spread_ratios(events), convergence_lines(events, stories)
    makers: List[Maker] = [(names.SPREAD_FIGURE, lambda: spread_figure(pooled)),
                           (names.CONVERGENCE_FIGURE, lambda: convergence_figure(lines))]
    if town:
        points = class_points(complete, stories)
        makers += [(names.TOWN_FIGURE, lambda: town_figure(town)),
                   (names.CLASSES_FIGURE, lambda: classes_figure(points, realisations))]
    return makers
