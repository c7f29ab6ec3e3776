"""A study's outputs: study.csv, its figures, the summary's part on the
study and batch.json's account of its wind."""
import pathlib
from dataclasses import dataclass
from typing import Dict, List, Sequence

from windload.report.escape import markdown_text

from windload.batch.study.figures import draw_study_figures
from windload.batch.study.plan import StudyPlan, overlap_note, seeds_rule
from windload.batch.study.table import study_statistics, write_study_table


def study_lines(plan: StudyPlan) -> List[str]:
    """The summary's section on the study's wind."""
    settings = plan.settings
    lines = ["## Study", "",
             f"- realisations per building and event: {settings.realisations}",
             f"- seeds: {seeds_rule(settings)}",
             "- exposures: " + ", ".join(f"{name} {count}"
                                          for name, count in plan.exposures().items()),
             f"- share of the generator's cycle (2^31 - 2 steps) the study takes: "
             f"{plan.cycle_share:.3%}"]
    note = overlap_note(plan.cycle_share, settings.realisations)
    if note:
        lines.append(f"- **warning**: {note}")
    for seed, ids in sorted(plan.shared_base_seeds().items()):
        shown = ", ".join(markdown_text(i) for i in ids)
        lines.append(f"- **warning**: buildings {shown} share the base seed {seed}: "
                     "their realisations are the same gust histories")
    for a, b in plan.overlaps:
        lines.append(f"- **warning**: buildings {markdown_text(a)} and {markdown_text(b)} draw "
                     "overlapping stretches of the random stream: some of their "
                     "realisations share noise (shifted)")
    lines += ["", "Per building and event over its realisations: study.csv (mean, sigma, "
              "5/50/95 % of the peaks; the mean peak factor with its 95 % interval)."]
    return lines


@dataclass
class StudySummary:
    """The summary's part on the study: its lines and its figures' names."""
    lines: List[str]
    figures: List[str]


def write_study(out: pathlib.Path, plan: StudyPlan, records: Sequence) -> StudySummary:
    """study.csv and the study's figures; the summary's part on them."""
    write_study_table(out / "study.csv", study_statistics(records))
    return StudySummary(study_lines(plan), draw_study_figures(out, records))


def study_record(plan: StudyPlan) -> Dict:
    """batch.json's account of the study's wind."""
    return {**plan.settings.to_doc(), "rule": seeds_rule(plan.settings),
            "cycle_share": plan.cycle_share,
            "overlap": overlap_note(plan.cycle_share, plan.settings.realisations),
            "exposures": plan.exposures(),
            "shared_base_seeds": {str(s): ids for s, ids in plan.shared_base_seeds().items()},
            "overlapping_buildings": [list(pair) for pair in plan.overlaps]}
