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
from dataclasses import dataclass, field, fields
from typing import Dict, List, Optional, Sequence, Tuple

from windload.batch.state.files import replace_text
from windload.batch.state.record import cell as text_cell

# (name in study.csv, the results row's column): the fluctuation's peaks, and
# the total's (the model's mean drag plus the fluctuation's largest value).
QUANTITIES = (("base_shear", "peak_base_shear_kips"),
              ("overturning_moment", "peak_overturning_moment_kip_in"),
              ("floor_force", "max_abs_floor_force_kips"),
              ("total_base_shear", "peak_total_base_shear_kips"),
              ("total_overturning_moment", "peak_total_overturning_moment_kip_in"),
              ("drift_ratio", "max_drift_ratio"),
              ("top_acceleration_m_s2", "peak_top_acceleration_m_s2"),
              ("top_displacement_m", "peak_top_displacement_m"))


@dataclass
class Spread:
    """The distribution of one peak over the realisations; all None where a
    realisation has no value (the model cannot take the wind)."""
    mean: Optional[float]
    sigma: Optional[float]      # sample standard deviation; None for one realisation
    p5: Optional[float]
    p50: Optional[float]
    p95: Optional[float]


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
    total_base_shear: Spread
    total_overturning_moment: Spread
    drift_ratio: Spread             # --response; empty without
    top_acceleration_m_s2: Spread
    top_displacement_m: Spread
    # None where no realisation's base shear varies (a wind of 1e-300 mph):
    # a peak factor is then undefined.
    peak_factor_mean: Optional[float]
    peak_factor_ci_low: Optional[float]
    peak_factor_ci_high: Optional[float]
    extra: Dict[str, str] = field(default_factory=dict)   # the inventory's own columns

    def to_row(self) -> Dict[str, str]:
        row = {"id": text_cell(self.id), "event": str(self.event), "exposure": self.exposure,
               "realisations": str(self.realisations),
               **{name: text_cell(value) for name, value in self.extra.items()}}
        for name, _ in QUANTITIES:
            spread = getattr(self, name)
            row.update({f"{name}_{f.name}": cell(getattr(spread, f.name))
                        for f in fields(Spread)})
        row.update(peak_factor_mean=cell(self.peak_factor_mean),
                   peak_factor_ci_low=cell(self.peak_factor_ci_low),
                   peak_factor_ci_high=cell(self.peak_factor_ci_high))
        return row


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


def spread(values: Sequence[Optional[float]]) -> Spread:
    if any(v is None for v in values):
        return Spread(None, None, None, None, None)
    ordered = sorted(values)
    mean = math.fsum(ordered) / len(ordered)
    sigma = None
    if len(ordered) > 1:
        sigma = math.sqrt(math.fsum((v - mean) ** 2 for v in ordered) / (len(ordered) - 1))
    return Spread(mean, sigma, *(percentile(ordered, q) for q in (5, 50, 95)))


def peak_factors(rows: Sequence) -> List[float]:
    """Each realisation's peak base shear over its root mean square, where
    the base shear varies."""
    return [row.peak_base_shear_kips / row.rms_base_shear_kips for row in rows
            if row.rms_base_shear_kips > 0]


def peak_statistics(building_id: str, event: int, exposure: str, rows: Sequence,
                    extra: Dict[str, str]) -> PeakStatistics:
    """rows: the EventLoads of one event, one per realisation."""
    factors = peak_factors(rows)
    mean = sum(factors) / len(factors) if factors else None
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
                          peak_factor_ci_high=high, extra=extra)


def study_statistics(records: Sequence, extras: Sequence[Dict[str, str]]) -> List[PeakStatistics]:
    """Per succeeded building and event, in the records' order; extras[i]:
    records[i]'s building's own columns."""
    table = []
    for record, extra in zip(records, extras):
        if not record.ok:
            continue
        by_event: Dict[Tuple[int, str], list] = {}
        for row in record.rows:
            by_event.setdefault((row.event, row.exposure), []).append(row)
        table += [peak_statistics(record.id, event, exposure, rows, extra)
                  for (event, exposure), rows in sorted(by_event.items())]
    return table


def write_study_table(path: pathlib.Path, table: Sequence[PeakStatistics],
                      extra: Sequence[str]) -> None:
    """study.csv: the batch's columns, then the inventory's own."""
    text = io.StringIO()
    writer = csv.DictWriter(text, fieldnames=list(COLUMNS) + list(extra), lineterminator="\n")
    writer.writeheader()
    writer.writerows(s.to_row() for s in table)
    replace_text(path, text.getvalue())
