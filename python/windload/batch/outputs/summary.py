"""DIR/summary.md and its figures: counts, times, failures by cause, loads.

Ids, causes and messages hold what the inventory and the programs gave them;
they are escaped, so summary.md shows their characters and nothing else.
"""
import collections
import pathlib
from typing import Callable, List, Optional, Sequence

import numpy as np

from windload.report.escape import markdown_text

from windload.batch.outputs import names
from windload.batch.outputs import drawing, figures
from windload.batch.state.files import replace_text
from windload.batch.inventory.read import Building
from windload.batch.state.record import BuildingResult


def causes(records: List[BuildingResult]) -> List[tuple]:
    counts = collections.Counter(r.cause for r in records if not r.ok)
    return counts.most_common()


def seconds(records: List[BuildingResult]) -> List[float]:
    return [r.seconds for r in records if r.seconds is not None]


def wind_lines(records: List[BuildingResult], study) -> List[str]:
    """A study's part, or the line that says the programs' buildings share one wind."""
    if study is not None:
        return [""] + study.lines
    ok = sum(r.ok for r in records)
    if ok < 2:
        return []
    return [f"- wind: the programs simulate every building with the same seed (50) and "
            f"exposure C, so these {ok} buildings share one gust history and their loads "
            f"are not independent samples; `wind_batch run --study` gives each its own"]


def percentile_row(label: str, values: np.ndarray) -> str:
    low, median, high = np.percentile(values, (5, 50, 95))
    return (f"| {label} | {len(values)} | {values.min():.4g} | {low:.4g} | {median:.4g} | "
            f"{high:.4g} | {values.max():.4g} |")


def load_lines(points: figures.EventPoints) -> List[str]:
    if not len(points):
        return []
    ratios = points.peak_ratio
    ratios = ratios[np.isfinite(ratios)]
    lines = ["", "## Peak base shear", "",
             "The EVENT loads are the fluctuating part only; the mean drag is not in them.",
             "", "| per wind event | events | min | 5 % | median | 95 % | max |",
             "|---|---:|---:|---:|---:|---:|---:|",
             percentile_row("peak base shear (kips)", points.peak_base_shear_kips)]
    if len(ratios):
        lines.append(percentile_row("over the mean-drag base shear", ratios))
    return lines


def markdown(records: List[BuildingResult], points: figures.EventPoints,
             drawn: List[str], wall_seconds: float, study=None) -> str:
    ok = sum(r.ok for r in records)
    times = seconds(records)
    lines = ["# Batch summary", "",
             f"- buildings: {len(records)}; ok: {ok}; failed: {len(records) - ok}",
             f"- wall time of the batch: {wall_seconds:.1f} s",
             f"- time per building: total {sum(times):.1f} s, mean "
             f"{sum(times) / max(1, len(times)):.3f} s, longest {max(times, default=0):.3f} s"]
    checks = collections.Counter(r.check for r in records if r.check)
    if checks:
        lines.append("- wind_report --check: " + ", ".join(
            f"{verdict} {count}" for verdict, count in sorted(checks.items())))
    lines += wind_lines(records, study)
    failed = causes(records)
    if failed:
        lines += ["", "## Failures by cause", "", "| buildings | cause |", "|---:|---|"]
        lines += [f"| {count} | {markdown_text(cause)} |" for cause, count in failed]
        lines += ["", "## Failed buildings", ""]
        lines += [f"- {markdown_text(r.message)}" for r in records if not r.ok]
    lines += load_lines(points)
    if drawn:
        lines += ["", "## Figures", ""] + [f"![{name[:-4]}]({name})" for name in drawn]
    return "\n".join(lines) + "\n"


def write_summary(out: pathlib.Path, records: List[BuildingResult],
                  wall_seconds: Callable[[], float], buildings: List[Building], get_rv: bool,
                  study=None, warnings: Sequence[str] = ()) -> None:
    """The figures the records call for, every other figure of an earlier
    summary removed, then summary.md; `records` are one per building of
    `buildings` (`get_rv`: the programs ran with --getRV, so at 100 mph and
    drag 1); wall_seconds() is asked after the figures, so the time it gives
    can cover them. study: a study's batch.study.outputs.StudySummary (its
    figures being drawn), or None. The figures are drawn at once, each in a
    process of its own (outputs/drawing.py)."""
    points = figures.event_points(records, {b.id: b for b in buildings}, get_rv)
    failure: Optional[OSError] = None
    being_drawn = [drawing.start(out, figures.figure_makers(points, causes(records)),
                                 figures.save)] + ([study.figures] if study else [])
    drawn: List[str] = []
    for figures_drawn in being_drawn:
        try:
            drawn += drawing.finish(figures_drawn)
        except OSError as err:   # a full disk: summary.md without those figures
            failure = failure or err
    for name in figures.NAMES:
        if name not in drawn:
            (out / name).unlink(missing_ok=True)
    text = markdown(records, points, drawn, wall_seconds(), study)
    if warnings:
        text += "\n## Implausible inputs\n\n" + "".join(
            f"- {markdown_text(line)}\n" for line in warnings)
    replace_text(out / names.SUMMARY, text)
    if failure is not None:
        raise failure
