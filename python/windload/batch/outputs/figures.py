"""The batch summary's figures: a town's wind loads at a glance, and its failures.

The EVENT loads are the fluctuating part of the drag only, so each event's
peak base shear is also shown over the mean-drag base shear the wind model
implies for it (the sum over floors of ½ρU²CdA): for this model that ratio
depends on the building's shape, not on the wind speed, so buildings of any
size and wind compare on one axis. Axes turn logarithmic where the values
span decades; markers shrink and fade as the number of events grows, so 10
buildings and 100,000 both read at a glance.

figure_makers gives the functions that draw them from data prepared
beforehand (outputs/drawing.py draws them in processes of their own).
"""
import json
import math
import textwrap
from dataclasses import dataclass
from typing import Dict, List, Tuple

import numpy as np

from windload.files.building import InputError, read_building
from windload.files.members import DRAG_COEFFICIENT, WIND_SPEED
from windload.report import model
from windload.report.escape import PLAIN_TEXT
from windload.report.inputs import RV_DRAG, RV_WIND_SPEED_MPH

from windload.batch.inventory.read import Building
from windload.batch.outputs import names
from windload.batch.outputs.drawing import Maker
from windload.batch.state.record import BuildingResult

LOADS, DISTRIBUTION, FAILURES = names.LOADS_FIGURE, names.DISTRIBUTION_FIGURE, names.FAILURES_FIGURE
NAMES = (LOADS, DISTRIBUTION, FAILURES)
DECADES = 30.0          # a log axis once the largest value is this many times the smallest
SHOWN_CAUSES = 12       # the rest of the causes share one bar
CAUSE_WIDTH = 60        # characters per line of a cause's label
DPI = 110
# The load figures' margins are fixed: a layout engine took half their time.
NOTE = ("The EVENT loads are the fluctuating part only: the mean drag ½ρU²CdA is not in "
        "them. Right: over the model's mean-drag base shear of the same building and wind.")


@dataclass
class EventPoints:
    """The wind events of the buildings that ran, as the load figures show
    them: one entry per event (a study's: per realisation) in each array."""
    height_ft: np.ndarray
    wind_speed_mph: np.ndarray
    peak_base_shear_kips: np.ndarray
    mean_drag_kips: np.ndarray   # the model's mean-drag base shear; NaN when unknown

    def __len__(self) -> int:
        return len(self.height_ft)

    @property
    def peak_ratio(self) -> np.ndarray:
        """NaN where the mean drag is unknown, or 0 (a windSpeed of 1e-300)."""
        known = (self.mean_drag_kips > 0) & (self.mean_drag_kips < math.inf)
        with np.errstate(all="ignore"):
            return np.where(known, self.peak_base_shear_kips / self.mean_drag_kips, math.nan)


def mean_drag_base_shear(geometry, speed_mph: float, drag: float, exposure: str) -> float:
    with np.errstate(all="ignore"):     # a wind or a building beyond doubles: see peak_ratio
        site = model.site_model(geometry, speed_mph, drag, exposure)
        return float(model.mean_drag(site).sum())


def building_points(record: BuildingResult, building: Building, get_rv: bool,
                    into: List[List[float]]) -> None:
    """Appends each event of the building to the columns `into` (height,
    speed, peak, mean drag)."""
    height_ft = record.stories * record.story_height_in / 12.0
    try:
        doc = json.loads(building.bim)
        geometry = read_building(doc, building.id)
        events = doc["Events"]
    except (InputError, ValueError, TypeError, KeyError):
        geometry = None
    heights, speeds, peaks, means = into
    winds: Dict[Tuple[int, str], Tuple[float, float]] = {}
    for row in record.rows:
        speed, mean = math.nan, math.nan
        if geometry is not None:
            exposure = row.exposure or model.EXPOSURE
            if (row.event, exposure) not in winds:
                event = events[row.event - 1]
                winds[row.event, exposure] = \
                    (RV_WIND_SPEED_MPH, RV_DRAG) if get_rv else \
                    (float(event[WIND_SPEED]), float(event[DRAG_COEFFICIENT]))
            speed, drag = winds[row.event, exposure]
            # the row's own mean drag where it has one (in its exposure)
            mean = row.mean_base_shear_kips if row.mean_base_shear_kips is not None else \
                mean_drag_base_shear(geometry, speed, drag, exposure)
        heights.append(height_ft)
        speeds.append(speed)
        peaks.append(row.peak_base_shear_kips)
        means.append(mean)


def event_points(records: List[BuildingResult], buildings: Dict[str, Building],
                 get_rv: bool) -> EventPoints:
    """Every wind event of every building that ran (`buildings` by id)."""
    columns: List[List[float]] = [[], [], [], []]
    for record in records:
        if record.ok and record.id in buildings:
            building_points(record, buildings[record.id], get_rv, columns)
    return EventPoints(*(np.array(column, dtype=float) for column in columns))


def spans_decades(values: np.ndarray) -> bool:
    values = values[np.isfinite(values)]
    return values.size > 1 and values.min() > 0 and values.max() > DECADES * values.min()


def marker_style(count: int) -> Dict:
    """Marker size and opacity for `count` points: dense clouds stay readable."""
    for most, size, alpha in ((100, 22, 0.9), (2_000, 9, 0.7), (20_000, 3, 0.45)):
        if count <= most:
            return {"s": size, "alpha": alpha}
    return {"s": 1, "alpha": 0.25}


def speed_scale(speeds: np.ndarray):
    import matplotlib.colors
    known = speeds[np.isfinite(speeds)]
    low, high = (known.min(), known.max()) if known.size else (0.0, 1.0)
    if low == high:
        low, high = low - 1.0, high + 1.0
    return matplotlib.colors.Normalize(low, high)


def loads_figure(points: EventPoints):
    import matplotlib.pyplot as plt
    height, peak, ratio = points.height_ft, points.peak_base_shear_kips, points.peak_ratio
    speed = points.wind_speed_mph
    fig, (left, right) = plt.subplots(1, 2, figsize=(11, 4.8))
    fig.subplots_adjust(left=0.07, right=0.97, top=0.88, bottom=0.15, wspace=0.25)
    style = dict(marker_style(len(points)), c=speed, cmap="viridis", norm=speed_scale(speed),
                 linewidths=0, rasterized=True)
    shown = left.scatter(height, peak, **style)
    right.scatter(height, ratio, **style)
    left.set(xlabel="building height (ft)", ylabel="peak base shear (kips)",
             title="Peak base shear (fluctuating part)")
    right.set(xlabel="building height (ft)",
              ylabel="peak base shear / mean-drag base shear",
              title="Over the mean drag of the same building and wind")
    for ax, values in ((left, peak), (right, ratio)):
        if spans_decades(height):
            ax.set_xscale("log")
        if spans_decades(values):
            ax.set_yscale("log")
        ax.grid(alpha=0.3)
    fig.colorbar(shown, ax=right, label="wind speed (mph)")
    fig.suptitle(f"{len(points)} wind events", fontsize=11)
    note(fig, NOTE)
    return fig


def distribution_figure(points: EventPoints):
    import matplotlib.pyplot as plt
    ratio = points.peak_ratio
    ratio = ratio[np.isfinite(ratio)]
    peak = points.peak_base_shear_kips
    fig, (left, right) = plt.subplots(1, 2, figsize=(11, 4.2))
    fig.subplots_adjust(left=0.07, right=0.98, top=0.9, bottom=0.17, wspace=0.2)
    for ax, values, label in ((left, peak, "peak base shear (kips)"),
                              (right, ratio, "peak base shear / mean-drag base shear")):
        bins = min(60, max(5, int(np.sqrt(values.size))))
        if spans_decades(values):
            ax.set_xscale("log")
            bins = np.geomspace(values.min(), values.max(), bins + 1)
        ax.hist(values, bins=bins, color="tab:blue")
        ax.set(xlabel=label, ylabel="wind events")
        integer_ticks(ax.yaxis)
    left.set_title("Distribution of the peak base shear")
    right.set_title("The same over the mean-drag base shear")
    note(fig, NOTE.split(" Right:")[0])
    return fig


def note(fig, text: str) -> None:
    """`text` in small print under the axes."""
    fig.text(0.01, 0.01, text, fontsize=8, va="bottom")


def integer_ticks(axis) -> None:
    from matplotlib.ticker import MaxNLocator
    axis.set_major_locator(MaxNLocator(integer=True))


def shown_causes(failed: List[Tuple[str, int]]) -> List[Tuple[str, int]]:
    """The most common causes, the rest counted together in one bar."""
    if len(failed) <= SHOWN_CAUSES:
        return failed
    kept, rest = failed[:SHOWN_CAUSES - 1], failed[SHOWN_CAUSES - 1:]
    return kept + [(f"{len(rest)} other causes", sum(count for _, count in rest))]


def failures_figure(failed: List[Tuple[str, int]]):
    import matplotlib.pyplot as plt
    bars = shown_causes(failed)
    labels = [textwrap.shorten(label, 2 * CAUSE_WIDTH, placeholder=" …") for label, _ in bars]
    labels = ["\n".join(textwrap.wrap(label, CAUSE_WIDTH)) for label in labels]
    counts = [count for _, count in bars]
    lines = sum(label.count("\n") + 1 for label in labels)
    fig, ax = plt.subplots(figsize=(9, 0.2 * lines + 0.15 * len(bars) + 1.1),
                           layout="constrained")
    places = np.arange(len(bars))[::-1]
    drawn = ax.barh(places, counts, color="tab:red")
    # a cause is a program's message: drawn as its characters, "$" and all
    ax.set_yticks(places, labels, fontsize=8, **PLAIN_TEXT)
    ax.bar_label(drawn, padding=3, fontsize=8)
    integer_ticks(ax.xaxis)
    ax.set_xlim(0, max(counts) * 1.12)
    ax.set(xlabel="buildings", title=f"Failures by cause ({sum(counts)} buildings)")
    return fig


def figure_makers(points: EventPoints, failed: List[Tuple[str, int]]) -> List[Maker]:
    """(file name, function drawing it) of every figure there is data for."""
    makers = []
    if len(points):
        makers += [(LOADS, lambda: loads_figure(points)),
                   (DISTRIBUTION, lambda: distribution_figure(points))]
    if failed:
        makers.append((FAILURES, lambda: failures_figure(failed)))
    return makers


def temporary_figure(path):
    return path.with_name(f".{path.name}.tmp.png")


def save(fig, path) -> None:
    """Writes `fig` to `path` whole (through a temporary file) and closes it."""
    import matplotlib.pyplot as plt
    temporary = temporary_figure(path)
    try:
        fig.savefig(temporary, dpi=DPI)
        temporary.replace(path)
    except OSError as err:
        raise OSError(err.errno, err.strerror, str(path)) from None
    finally:
        plt.close(fig)
        temporary.unlink(missing_ok=True)
