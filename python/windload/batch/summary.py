"""DIR/summary.md and its figures: counts, times, failures by cause, loads."""
import collections
import os
import pathlib
import signal
import threading
from typing import Callable, Dict, List

from .files import replace_text
from .record import BuildingResult

FIGURES = ("peak_base_shear_vs_height.png", "peak_base_shear_histogram.png",
           "failures_by_cause.png")


def causes(records: List[BuildingResult]) -> List[tuple]:
    counts = collections.Counter(r.cause for r in records if not r.ok)
    return counts.most_common()


def load_points(records: List[BuildingResult]):
    return [(r.stories * r.story_height_in / 12.0, row.peak_base_shear_kips)
            for r in records if r.ok for row in r.rows]


def import_plotting() -> None:
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot  # noqa: F401


def preload_plotting() -> None:
    """Imports the plotting library in a thread while the last buildings run:
    it takes about half a second, which would otherwise all come after the
    last building. Call it only once this process forks no more: a fork in
    the middle of the import would copy the locks it holds, and waiting for
    it in a fork hook deadlocks on the logging module's fork lock."""
    def load() -> None:
        try:
            import_plotting()
        except ImportError:
            pass    # draw() reports it
    threading.Thread(target=load, name="import matplotlib", daemon=True).start()


def figure_makers(records: List[BuildingResult]) -> List[tuple]:
    """(file name, function drawing it) of every figure the records call for."""
    import matplotlib.pyplot as plt

    makers = []
    points = load_points(records)
    if points:
        heights, peaks = zip(*points)

        def shear_against_height():
            fig, ax = plt.subplots(figsize=(7, 4.5))
            ax.scatter(heights, peaks, s=12)
            ax.set(xlabel="building height (ft)", ylabel="peak base shear (kips)",
                   title="Peak base shear against height")
            ax.grid(alpha=0.3)
            return fig

        def shear_histogram():
            fig, ax = plt.subplots(figsize=(7, 4.5))
            ax.hist(peaks, bins=min(30, max(5, len(peaks) // 5)))
            ax.set(xlabel="peak base shear (kips)", ylabel="events",
                   title="Distribution of the peak base shear")
            return fig
        makers += [(FIGURES[0], shear_against_height), (FIGURES[1], shear_histogram)]
    failed = causes(records)
    if failed:
        labels, counts = zip(*failed)

        def failures():
            fig, ax = plt.subplots(figsize=(8, 0.5 * len(labels) + 1.5))
            ax.barh([label[:70] for label in labels][::-1], counts[::-1])
            ax.set(xlabel="buildings", title="Failures by cause")
            fig.tight_layout()
            return fig
        makers.append((FIGURES[2], failures))
    return makers


def draw(out: pathlib.Path, records: List[BuildingResult]) -> List[str]:
    """Draws the figures, all but the last in forked processes of their own
    (matplotlib is imported by then, so they start drawing at once, and the
    batch waits for the slowest figure, not for all of them in turn); the
    names of the figures."""
    import_plotting()
    makers = figure_makers(records)
    children: Dict[int, str] = {}
    try:
        for name, make in makers[:-1]:
            pid = os.fork()
            if pid == 0:
                status = 1
                try:
                    save(make(), out / name)
                    status = 0
                finally:
                    os._exit(status)
            children[pid] = name
        for name, make in makers[-1:]:
            save(make(), out / name)
        for pid, name in list(children.items()):
            _, status = os.waitpid(pid, 0)
            del children[pid]
            if status != 0:
                raise RuntimeError(f"drawing {name} failed (wait status {status})")
    finally:
        for pid, name in children.items():
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
            temporary_figure(out / name).unlink(missing_ok=True)
    return [name for name, _ in makers]


def temporary_figure(path: pathlib.Path) -> pathlib.Path:
    return path.with_name(f".{path.name}.tmp.png")


def save(fig, path: pathlib.Path) -> None:
    import matplotlib.pyplot as plt
    temporary = temporary_figure(path)
    try:
        fig.savefig(temporary, dpi=110, bbox_inches="tight")
    except BaseException:
        temporary.unlink(missing_ok=True)
        raise
    plt.close(fig)
    temporary.replace(path)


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


def markdown(records: List[BuildingResult], figures: List[str], wall_seconds: float,
             study=None) -> str:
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
        lines += [f"| {count} | {cause} |" for cause, count in failed]
        lines += ["", "## Failed buildings", ""]
        lines += [f"- {r.message}" for r in records if not r.ok]
    shears = sorted(p for _, p in load_points(records))
    if shears:
        lines += ["", "## Peak base shear (kips)", "",
                  "| events | min | median | max |", "|---:|---:|---:|---:|",
                  f"| {len(shears)} | {shears[0]:.4g} | {shears[len(shears) // 2]:.4g} | "
                  f"{shears[-1]:.4g} |"]
    if figures:
        lines += ["", "## Figures", ""] + [f"![{name[:-4]}]({name})" for name in figures]
    return "\n".join(lines) + "\n"


def write_summary(out: pathlib.Path, records: List[BuildingResult],
                  wall_seconds: Callable[[], float], study=None) -> None:
    """The figures the records call for, every other figure of an earlier
    summary removed, then summary.md; wall_seconds() is asked after the
    figures, so the time it gives can cover them. study: a study's
    batch.study_table.StudySummary, or None."""
    figures = draw(out, records)
    for name in FIGURES:
        if name not in figures:
            (out / name).unlink(missing_ok=True)
    figures += study.figures if study else []
    replace_text(out / "summary.md", markdown(records, figures, wall_seconds(), study))
