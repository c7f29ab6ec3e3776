"""The batch summary: what it says about a town's loads, and that what users
put in ids and what programs put in messages stays text."""
import errno
import json
import math
import os
import re
import signal

import pytest

from programs import STOCHASTIC
from windload.batch.outputs import drawing, figures
from windload.batch.inventory.read import Building
from windload.batch.state.record import BuildingResult, EventLoads
from windload.batch.outputs.summary import markdown, write_summary

# 3 stories of 10 ft, 20 ft wide, at 90 mph and drag 1.3.
BIM = {"GeneralInformation": {"units": {"length": "ft"}, "height": 30, "width": 20,
                              "stories": 3},
       "Events": [{"type": STOCHASTIC, "windSpeed": 90, "exposureCategory": "C",
                   "dragCoefficient": 1.3, "seed": 1}]}


def mean_drag_by_hand(speed_mph, drag):
    """Sum over the floors of ½ρU²CdA, kips, with the power-law profile."""
    story_m, width_m = 10 * 0.3048, 20 * 0.3048
    total = 0.0
    for floor in (1, 2, 3):
        speed = (floor * story_m / 10) ** (1 / 6.5) * 0.65 * speed_mph * 0.44704
        total += 0.5 * 1.226 * speed ** 2 * drag * story_m * width_m / 4448.22
    return total


def ran(id_, peak=12.5):
    loads = EventLoads(1, peak, 4.0, 900.0, 6.0, -0.01, 0.01)
    return BuildingResult(id=id_, stories=3, story_height_in=120.0, rows=[loads],
                          seconds=0.2).succeed()


def failed(id_, cause):
    return BuildingResult(id=id_, seconds=0.1).fail(cause, f"{id_}: {cause}", 255)


@pytest.mark.parametrize("get_rv, speed, drag", [(False, 90, 1.3), (True, 100, 1)])
def test_loads_are_shown_over_the_mean_drag_of_their_wind(get_rv, speed, drag):
    # The fluctuating loads alone span decades over a town; over the model's
    # mean-drag base shear of the same building and wind they compare.
    building = Building(id="a", bim=json.dumps(BIM).encode())
    points = figures.event_points([ran("a")], {"a": building}, get_rv)
    assert list(points.height_ft) == [30] and list(points.wind_speed_mph) == [speed]
    assert list(points.mean_drag_kips) == \
        pytest.approx([mean_drag_by_hand(speed, drag)], rel=1e-12)
    assert list(points.peak_ratio) == \
        pytest.approx([12.5 / mean_drag_by_hand(speed, drag)], rel=1e-12)


def test_a_wind_without_drag_has_no_ratio():
    # A windSpeed of 1e-300 (Ventrix runs it) has a mean drag of 0; the
    # division ended the whole summary.
    still = dict(BIM, Events=[dict(BIM["Events"][0], windSpeed=1e-300)])
    building = Building(id="a", bim=json.dumps(still).encode())
    points = figures.event_points([ran("a")], {"a": building}, False)
    assert list(points.mean_drag_kips) == [0] and math.isnan(points.peak_ratio[0])


HOSTILE = ["<img src=x onerror=alert(1)>", "tower\n# Heading", "a|b`c`", "$\\nothing$ costs"]


def test_ids_and_causes_are_text_in_markdown_and_figures(tmp_path):
    # Ids and messages went raw into summary.md (live HTML, a heading of
    # their own), and a "$" in a cause made the failure figure raise, so no
    # summary.md was written at all.
    records = [ran("ok-1")] + [failed(f"x{k}", f"Ventrix: {text}") for k, text in
                               enumerate(HOSTILE)]
    buildings = [Building(id=r.id, bim=json.dumps(BIM).encode()) for r in records]
    write_summary(tmp_path, records, lambda: 1.0, buildings, False)
    text = (tmp_path / "summary.md").read_text()
    assert not re.search(r"(?<!\\)<", text) and "\\<img src=x onerror=alert(1)\\>" in text
    assert "\n# Heading" not in text and "tower \\# Heading" in text
    assert "a\\|b\\`c\\`" in text and "\\$\\\\nothing\\$ costs" in text
    assert sorted(p.name for p in tmp_path.glob("*.png")) == sorted(
        [figures.LOADS, figures.DISTRIBUTION, figures.FAILURES])


def test_failure_counts_are_whole_numbers():
    fig = figures.failures_figure([("Ventrix: Invalid numFloors", 2), ("column 'x'", 1)])
    ticks = fig.axes[0].get_xticks()
    assert all(t == math.floor(t) for t in ticks) and len(ticks) >= 2


def test_summary_without_loads_or_failures_has_no_figures(tmp_path):
    assert markdown([], [], [], 0.0).startswith("# Batch summary\n")
    write_summary(tmp_path, [], lambda: 0.0, [], False)
    assert not list(tmp_path.glob("*.png"))


def test_figures_drawn_apart_come_back_with_their_childs_error(tmp_path):
    """Each figure is drawn in a child: the others are drawn whatever one
    does, and its error (a full disk) or its end (killed) is raised here."""
    def save(text, path):
        path.write_text(text)

    def full():
        raise OSError(errno.ENOSPC, "No space left on device", "b.png")

    def killed():
        os.kill(os.getpid(), signal.SIGKILL)
    being_drawn = drawing.start(tmp_path, [("a.png", lambda: "a"), ("b.png", full),
                                           ("c.png", lambda: "c")], save)
    with pytest.raises(OSError) as raised:
        drawing.finish(being_drawn)
    assert (raised.value.errno, raised.value.filename) == (errno.ENOSPC, "b.png")
    assert [(tmp_path / n).read_text() for n in ("a.png", "c.png")] == ["a", "c"]
    assert drawing.finish(drawing.start(tmp_path, [("a.png", lambda: "A")], save)) == ["a.png"]
    with pytest.raises(RuntimeError, match="drawing d.png: its process ended .killed by SIGKILL"):
        drawing.finish(drawing.start(tmp_path, [("d.png", killed)], save))
