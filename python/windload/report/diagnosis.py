"""Failures of --check grouped by kind, with the likely cause where one fits.

A fault in a generator run rarely fails one test: a floor scaled by mistake
fails its variance, its spectrum level and most of its bands. The groups say
which floors fail what, and the causes below read the pattern back.
"""
from dataclasses import dataclass

import numpy as np

from . import bounds

SAME_RATIO = 0.1        # ratios that agree within 10 % count as one factor
MEAN_DRAG_MATCH = 0.05  # a mean within 5 % of the model's mean drag is that drag
FLATTENED = 4.0         # top band ratio over bottom band ratio of a reordered series


@dataclass
class Group:
    """The failing tests of one kind in one event."""
    event: int
    kind: str
    tests: list

    @property
    def floors(self):
        return sorted({k for t in self.tests for k in t.floors})


def floor_list(floors, count):
    """'floor 2', 'floors 1-3, 5', 'all 10 floors' (floors counted from 0)."""
    if len(floors) == count and count > 1:
        return f"all {count} floors"
    runs = []
    for k in floors:
        if runs and k == runs[-1][1] + 1:
            runs[-1][1] = k
        else:
            runs.append([k, k])
    text = ", ".join(f"{a + 1}" if a == b else f"{a + 1}-{b + 1}" for a, b in runs)
    return ("floor " if len(floors) == 1 else "floors ") + text


def value_range(values, digits=3):
    low, high = min(values), max(values)
    return f"{low:.{digits}g}" if f"{low:.{digits}g}" == f"{high:.{digits}g}" else (
        f"{low:.{digits}g} to {high:.{digits}g}")


def group_text(group, count):
    tests = group.tests
    where = floor_list(group.floors, count)
    values = [t.value for t in tests]
    if group.kind in (bounds.VARIANCE, bounds.LEVEL):
        what = "force σ" if group.kind == bounds.VARIANCE else \
            "spectrum level (mean of periodogram / target)"
        return (f"{what} outside its bounds on {where}: realised / target "
                f"{value_range(values)} (allowed about {tests[0].low:.3g} to {tests[0].high:.3g})")
    if group.kind == bounds.BAND:
        per_floor = {}
        for t in tests:
            per_floor.setdefault(t.floors[0], []).append(t.value)
        parts = [f"floor {k + 1} in {len(v)} (realised / target {value_range(v, 2)})"
                 for k, v in sorted(per_floor.items())]
        return f"spectrum outside its bounds in {len(tests)} band(s): " + ", ".join(parts)
    if group.kind == bounds.COHERENCE:
        pairs = sorted({t.floors for t in tests})
        shared = set(pairs[0]).intersection(*pairs)
        text = (f"co-coherence outside its bounds in {len(tests)} band(s) of {len(pairs)} "
                "pair(s): " + ", ".join(f"{i + 1}-{j + 1}" for i, j in pairs[:12])
                + (", ..." if len(pairs) > 12 else ""))
        if len(pairs) > 1 and len(shared) == 1:
            text += f"; floor {shared.pop() + 1} is in every one"
        return text
    if group.kind == bounds.MEAN:
        return (f"mean not zero on {where}: mean / target σ {value_range(values)} "
                "(the forces have no power at zero frequency)")
    return f"pressure range not the one the forces imply on {where}"


def groups_of(verdict):
    """Failing tests grouped by event and kind, in the order of bounds.KINDS."""
    found = {}
    for t in verdict.failures:
        found.setdefault((t.event, t.kind), []).append(t)
    order = {kind: i for i, kind in enumerate(bounds.KINDS)}
    return [Group(event, kind, tests) for (event, kind), tests in
            sorted(found.items(), key=lambda item: (item[0][0], order[item[0][1]]))]


def ratios_agree(values):
    """All on one side of 1 and within SAME_RATIO of each other."""
    values = np.asarray(values)
    one_side = (values < 1).all() or (values > 1).all()
    return one_side and values.min() > 0 and values.max() / values.min() < 1 + SAME_RATIO


def common_factor(a, failing, scale):
    # A wrong wind or building changes every floor alike, so the floors that
    # pass lean the same way as those that fail.
    sigma_ratio = a.sigma / a.sigma_target
    for kind, ratios in ((bounds.LEVEL, a.level_ratio), (bounds.VARIANCE, sigma_ratio)):
        if kind in failing and ratios_agree(ratios):
            return [f"realised / target is about {np.median(ratios):.3g} on every floor "
                    f"({kind}): the record was made for another wind or another building. "
                    "Was --getRV given to one program and not the other (with it the "
                    "generator uses 100 mph and drag 1), or is this the wrong building "
                    "file (height, width, stories, wind speed or drag)?"]
    return []


def swapped_floors(a, failing, scale):
    floors = sorted({t.floors[0] for t in failing.get(bounds.VARIANCE, ())})
    causes = []
    for i in floors:
        for j in floors:
            if i < j and all(abs(a.sigma[p] / a.sigma_target[q] - 1) < SAME_RATIO
                             for p, q in ((i, j), (j, i))):
                causes.append(f"floors {i + 1} and {j + 1} look swapped: each has the σ "
                              "the model gives the other")
    return causes


def mean_offsets(a, failing, scale):
    causes = []
    for t in failing.get(bounds.MEAN, ()):
        k = t.floors[0]
        drag = a.mean_drag[k]
        if abs(a.mean[k] / drag - 1) < MEAN_DRAG_MATCH:
            causes.append(f"floor {k + 1}'s forces hold the mean drag ½ρCdAU² "
                          f"({scale.force_text(drag)}): the EVENT forces are the fluctuating part only, "
                          "so the mean was added to this file")
        else:
            causes.append(f"floor {k + 1}'s forces are offset by a constant "
                          f"({scale.force_text(a.mean[k])})")
    return causes


def independent_floor(a, failing, scale):
    pairs = {t.floors for t in failing.get(bounds.COHERENCE, ())}
    if not pairs:
        return []
    shared = set(next(iter(pairs))).intersection(*pairs)
    altered = {t.floors[0] for kind in (bounds.VARIANCE, bounds.LEVEL)
               for t in failing.get(kind, ())}
    if len(shared) != 1 or shared & altered:
        return []
    return [f"floor {shared.pop() + 1}'s record is not correlated with the others as the "
            "model requires: it comes from another run or seed, or was replaced"]


def flattened_spectrum(a, failing, scale):
    floors = sorted({t.floors[0] for t in failing.get(bounds.BAND, ())})
    return [f"floor {k + 1}'s spectrum is flatter than the model's (band ratios "
            f"{a.band_ratio[k, 0]:.2g} at the lowest to {a.band_ratio[k, -1]:.2g} at the "
            "highest frequencies): its values look reordered in time, or noise was added"
            for k in floors if a.band_ratio[k, -1] > FLATTENED * a.band_ratio[k, 0]]


def scaled_floors(a, failing, scale):
    floors = {t.floors[0] for t in failing.get(bounds.VARIANCE, ())}
    level = {t.floors[0] for t in failing.get(bounds.LEVEL, ())}
    if len(floors) == a.sigma.size and a.sigma.size > 1:
        return []
    causes = []
    for k in sorted(floors & level):
        ratio = a.sigma[k] / a.sigma_target[k]
        if abs(a.level_ratio[k] / ratio ** 2 - 1) < 2 * SAME_RATIO:
            causes.append(f"floor {k + 1}'s forces look scaled by about {ratio:.3g}")
    return causes


def constant_floors(a, failing, scale):
    floors = [k for k in range(a.sigma.size) if a.sigma[k] == 0]
    if not floors:
        return []
    return [f"{floor_list(floors, a.sigma.size)} hold a constant force (σ 0): the series "
            "were blanked or never filled"]


def stale_pressure(a, failing, scale):
    if bounds.PRESSURE not in failing:
        return []
    return ["the pressure ranges are not those the forces imply: the series or the ranges "
            "were changed after the generator wrote them"]


RULES = (constant_floors, common_factor, swapped_floors, scaled_floors, flattened_spectrum, independent_floor,
         mean_offsets, stale_pressure)


def likely_causes(a, groups, scale):
    """What the failures of one event (`groups`, all of event a) most likely mean."""
    failing = {g.kind: g.tests for g in groups}
    return [cause for rule in RULES for cause in rule(a, failing, scale)]


@dataclass
class EventDiagnosis:
    event: int
    lines: list             # one per group
    causes: list


def diagnose(verdict, analyses, scale):
    """One EventDiagnosis per event with failures, in event order; forces
    written in the units of `scale` (a windload.report.scale.Scale)."""
    groups = groups_of(verdict)
    out = []
    for a in analyses:
        mine = [g for g in groups if g.event == a.event.position]
        if mine:
            count = a.sigma.size
            out.append(EventDiagnosis(a.event.position, [group_text(g, count) for g in mine],
                                      likely_causes(a, mine, scale)))
    return out
