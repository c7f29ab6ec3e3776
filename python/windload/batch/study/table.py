"""DIR/study.csv: per building and event, the peaks' distribution over the
study's realisations, and the summary's part on the study (rule, exposures,
cycle, figures).

Peaks are of the fluctuating loads (the simulated part of the wind): peak
base shear, peak overturning moment and the largest floor force, each the
largest absolute value over the record. The peak factor of a realisation is
its peak base shear over its base shear's root mean square; its mean over
R realisations comes with the 95 % interval mean +- t s / sqrt(R), t the
Student quantile of R - 1 degrees of freedom that wind_report's expected
peaks use (windload.report.peaks).
"""
import csv
import io
import math
import pathlib
from dataclasses import dataclass, fields
from typing import Dict, List, Optional, Sequence, Tuple

from windload.batch.state.files import replace_text
from windload.batch.state.record import cell as text_cell, text_of

QUANTITIES = (("base_shear", "peak_base_shear_kips"),
              ("overturning_moment", "peak_overturning_moment_kip_in"),
              ("floor_force", "max_abs_floor_force_kips"))


@dataclass
class Spread:
    """The distribution of one peak over the realisations."""
    mean: float
    sigma: Optional[float]      # sample standard deviation; None for one realisation
    p5: float
    p50: float
    p95: float


@dataclass
class PeakStatistics:
    """One building's event over its R realisations (kips, kip-in)."""
    id: str
    event: int
    exposure: str
    realisations: int
    base_shear: Spread
    overturning_moment: Spread
    floor_force: Spread
    peak_factor_mean: float
    peak_factor_ci_low: Optional[float]
    peak_factor_ci_high: Optional[float]

    def to_row(self) -> Dict[str, str]:
        row = {"id": text_cell(self.id), "event": str(self.event), "exposure": self.exposure,
               "realisations": str(self.realisations)}
        for name, _ in QUANTITIES:
            spread = getattr(self, name)
            row.update({f"{name}_{f.name}": cell(getattr(spread, f.name))
                        for f in fields(Spread)})
        row.update(peak_factor_mean=cell(self.peak_factor_mean),
                   peak_factor_ci_low=cell(self.peak_factor_ci_low),
                   peak_factor_ci_high=cell(self.peak_factor_ci_high))
        return row

    @classmethod
    def from_row(cls, row: Dict[str, str]) -> "PeakStatistics":
        spreads = {name: Spread(*(number(row[f"{name}_{f.name}"]) for f in fields(Spread)))
                   for name, _ in QUANTITIES}
        return cls(text_of(row["id"]), int(row["event"]), row["exposure"],
                   int(row["realisations"]),
                   **spreads, peak_factor_mean=float(row["peak_factor_mean"]),
                   peak_factor_ci_low=number(row["peak_factor_ci_low"]),
                   peak_factor_ci_high=number(row["peak_factor_ci_high"]))


COLUMNS = ("id", "event", "exposure", "realisations") + tuple(
    f"{name}_{f.name}" for name, _ in QUANTITIES for f in fields(Spread)) + (
    "peak_factor_mean", "peak_factor_ci_low", "peak_factor_ci_high")


def cell(value: Optional[float]) -> str:
    return "" if value is None else repr(float(value))


def number(text: str) -> Optional[float]:
    return float(text) if text else None


def percentile(ordered: Sequence[float], q: float) -> float:
    """numpy's default ("linear") percentile of sorted values, without numpy
    (whose call costs more than the sums for a few realisations)."""
    h = (len(ordered) - 1) * q / 100
    low = math.floor(h)
    if low + 1 >= len(ordered):
        return float(ordered[-1])
    return ordered[low] + (h - low) * (ordered[low + 1] - ordered[low])


def spread(values: Sequence[float]) -> Spread:
    ordered = sorted(values)
    mean = math.fsum(ordered) / len(ordered)
    sigma = None
    if len(ordered) > 1:
        sigma = math.sqrt(math.fsum((v - mean) ** 2 for v in ordered) / (len(ordered) - 1))
    return Spread(mean, sigma, *(percentile(ordered, q) for q in (5, 50, 95)))


def peak_statistics(building_id: str, event: int, exposure: str, rows: Sequence
                    ) -> PeakStatistics:
    """rows: the EventLoads of one event, one per realisation."""
    factors = [row.peak_base_shear_kips / row.rms_base_shear_kips for row in rows]
    mean = sum(factors) / len(factors)
    low = high = None
    if len(factors) > 1:
        from windload.report.peaks import LEVEL, student_quantile
        t = student_quantile(len(factors) - 1, (1.0 - LEVEL) / 2.0)
        half = t * spread(factors).sigma / math.sqrt(len(factors))
        low, high = mean - half, mean + half
    spreads = {name: spread([getattr(row, column) for row in rows])
               for name, column in QUANTITIES}
    return PeakStatistics(building_id, event, exposure, len(rows), **spreads,
                          peak_factor_mean=mean, peak_factor_ci_low=low,
                          peak_factor_ci_high=high)


def study_statistics(records: Sequence) -> List[PeakStatistics]:
    """Per succeeded building and event, in the records' order."""
    table = []
    for record in records:
        if not record.ok:
            continue
        by_event: Dict[Tuple[int, str], list] = {}
        for row in record.rows:
            by_event.setdefault((row.event, row.exposure), []).append(row)
        table += [peak_statistics(record.id, event, exposure, rows)
                  for (event, exposure), rows in sorted(by_event.items())]
    return table


def write_study_table(path: pathlib.Path, table: Sequence[PeakStatistics]) -> None:
    text = io.StringIO()
    writer = csv.DictWriter(text, fieldnames=COLUMNS, lineterminator="\n")
    writer.writeheader()
    writer.writerows(s.to_row() for s in table)
    replace_text(path, text.getvalue())
