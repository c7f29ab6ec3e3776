"""A study's outputs: study.csv, its figures, the summary's part on the
study and batch.json's account of its wind."""
import pathlib
from dataclasses import dataclass
from typing import Dict, List, Sequence

from windload.report.escape import markdown_text

from windload.batch.outputs import names
from windload.batch.outputs.drawing import Drawing, start
from windload.batch.study.figures import save, study_figure_makers
from windload.batch.study.plan import StudyPlan, overlap_note, seeds_rule, study_warnings
from windload.batch.study.table import study_statistics, write_study_table
from windload.batch.study.town import (class_spreads, complete_events, event_rows, town_lines,
                                      town_realisations, write_town)


def study_lines(plan: StudyPlan) -> List[str]:
    """The summary's section on the study's wind."""
    settings = plan.settings
    lines = ["## Study", "",
             f"- realisations per building and event: {settings.realisations}",
             f"- seeds: {seeds_rule(settings)}",
             f"- generator: {settings.generator}",
             "- exposures: " + ", ".join(f"{name} {count}"
                                          for name, count in plan.exposures().items())]
    if plan.cycle_share is not None:
        lines.append(f"- share of the generator's cycle (2^31 - 2 steps) the study takes: "
                     f"{plan.cycle_share:.3%}")
    lines += [f"- **warning**: {line}" for line in study_warnings(plan, markdown_text)]
    lines += ["", "Per building and event over its realisations: study.csv (mean, sigma, "
              "5/50/95 % of the peaks; the mean peak factor with its 95 % interval)."]
    return lines


@dataclass
class StudySummary:
    """The summary's part on the study: its lines, and its figures being drawn."""
    lines: List[str]
    figures: Drawing


def write_study(out: pathlib.Path, plan: StudyPlan, records: Sequence,
                buildings: Sequence) -> StudySummary:
    """study.csv, town.csv and classes.csv, and the study's figures started;
    the summary's part on them. records[i] is buildings[i]'s."""
    extras = [b.extra for b in buildings]
    table = study_statistics(records, extras)
    write_study_table(out / names.STUDY, table, list(buildings[0].extra) if buildings else [])
    realisations = plan.settings.realisations
    events = event_rows(records)
    complete = complete_events(events, realisations)
    stories = {record.id: record.stories for record in records}
    town, classes = town_realisations(complete, realisations), class_spreads(complete, stories)
    write_town(out, town, classes)
    lines = study_lines(plan) + [f"- disk: {disk_per_realisation(out, records)}"] + \
        undefined_peak_factors(table) + [""] + town_lines(town, classes)
    makers = study_figure_makers(events, complete, stories, realisations, town)
    return StudySummary(lines, start(out, makers, save))


def undefined_peak_factors(table: Sequence) -> List[str]:
    """Why study.csv leaves peak factor cells empty, where it does."""
    empty = [f"{s.id} event {s.event}" for s in table if s.peak_factor_mean is None]
    if not empty:
        return []
    shown = ", ".join(markdown_text(name) for name in empty[:5])
    more = f" and {len(empty) - 5} more" if len(empty) > 5 else ""
    return [f"- no peak factor for {shown}{more}: the base shear of none of its "
            f"realisations varies (rms 0, as for a wind of almost no speed), so study.csv "
            f"leaves those cells empty"]


def disk_per_realisation(out: pathlib.Path, records: Sequence) -> str:
    """The folder's size over its building-event realisations."""
    count = sum(len(r.rows) for r in records if r.ok)
    size = sum(path.stat().st_size for path in out.rglob("*") if path.is_file())
    if not count:
        return f"{size:,} bytes"
    return f"{size:,} bytes for {count:,} realisations of building events, " \
           f"{size / count:,.0f} bytes per realisation (before this summary's figures)"


def study_record(plan: StudyPlan) -> Dict:
    """batch.json's account of the study's wind."""
    return {**plan.settings.to_doc(), "rule": seeds_rule(plan.settings),
            "generator": plan.settings.generator, "cycle_share": plan.cycle_share,
            "overlap": overlap_note(plan.cycle_share, plan.settings.realisations),
            "exposures": plan.exposures(),
            "shared_base_seeds": {str(s): ids for s, ids in plan.shared_base_seeds().items()},
            "overlapping_buildings": [list(pair) for pair in plan.overlaps]}
