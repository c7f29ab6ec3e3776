"""One building of a study: its realisations simulated in-process by windload.

Realisation r of every stochastic event is windload's simulation with the
event's seed r and exposure; its loads come from the arrays, not from a text
read back. The building is worked on in DIR/buildings/ID.partial/ like any
other (see work/supervise.py), with one folder rN per realisation holding the files
--keep asks for: EVENT.json and EDP.json, written by the programs' own
writers through windload (byte for byte the programs' files for seed 50 and
exposure C).
"""
import contextlib
import dataclasses
import io
import json
import pathlib
from typing import Dict, Iterator, List, Optional, Sequence, Tuple

import windload
from windload.files.eventfile import WindSeries

from windload.batch.state.files import sha256_file
from windload.batch.outputs.loads import event_loads
from windload.batch.state.record import BuildingResult
from windload.batch.study.plan import EventWind
from windload.batch.work.supervise import Work, member_values

# The building's members windload.simulate takes, and where the BIM file has them.
GENERAL = (("stories", "stories"), ("height", "height"), ("width", "width"))
WIND = (("wind_speed", "windSpeed"), ("drag_coefficient", "dragCoefficient"))


class Unusable(ValueError):
    """The BIM file lacks a member the simulation needs."""


def simulation_inputs(doc: Dict, position: int) -> Dict:
    """windload.simulate's arguments for one event of a BIM document."""
    info = doc.get("GeneralInformation") if isinstance(doc, dict) else None
    event = doc["Events"][position - 1]
    try:
        inputs = {name: info[member] for name, member in GENERAL}
        inputs["units"] = info["units"]["length"]
        inputs.update({name: event[member] for name, member in WIND})
    except (KeyError, TypeError) as err:
        raise Unusable(f"missing Information for the simulation ({err})")
    return inputs


def realise(inputs: Dict, wind: EventWind) -> Iterator:
    """The realisations of one event in order of r: the one place that makes
    them. The factors are kept between realisations; a single one is cheaper
    without keeping them."""
    memory = windload.FACTOR_MEMORY if len(wind.seeds) > 1 else 0
    return windload.realisations(**inputs, exposure=wind.exposure, seeds=wind.seeds,
                                 factor_memory=memory)


def realisation_rows(winds: Sequence[EventWind], inputs: List[Dict],
                     story_height_in: float) -> Iterator[Tuple[int, list, tuple]]:
    """(r, the loads of every event in realisation r, its simulation results)
    for every r."""
    streams = [realise(given, wind) for given, wind in zip(inputs, winds)]
    for r, results in enumerate(zip(*streams)):
        rows = []
        for wind, result in zip(winds, results):
            series = WindSeries(result.dt, result.forces, result.pressure_ranges)
            loads = event_loads(wind.event, series, story_height_in)
            rows.append(dataclasses.replace(loads, realisation=r, seed=wind.seeds[r],
                                            exposure=wind.exposure))
        yield r, rows, results


def wanted_files(work: Work) -> Tuple[bool, bool]:
    """Whether the realisations' EVENT and EDP files are kept."""
    keep = work.options.keep
    return keep == "all", bool(work.building.sam) and keep in ("all", "edp")


def write_files(work: Work, doc: Dict, sam: Optional[Dict], r: int,
                result: "windload.SimulationResult", files: Dict[str, str]) -> None:
    """Realisation r's EVENT and EDP files, as the programs write them; their
    digests go to `files` by their path in the building's folder. Both take
    the loads of `result`, the realisation's simulation, as they are."""
    folder = work.folder / f"r{r}"
    folder.mkdir()
    event_file, edp_file = wanted_files(work)
    # The builder's note on seed and exposure, which a study deals with, is
    # left out of the log.
    with contextlib.redirect_stderr(io.StringIO()):
        if event_file:
            windload.write_realisation_event(folder / "EVENT.json", doc, result)
        if edp_file:
            # The text holds every real in full: its document is the event's.
            text = (folder / "EVENT.json").read_bytes() if event_file else \
                windload.realisation_event_text(doc, result)
            windload.write_edp(folder / "EDP.json", json.loads(text), sam)
    for name in ("EVENT.json", "EDP.json"):
        if (folder / name).exists():
            files[f"r{r}/{name}"] = sha256_file(folder / name)


def simulate_study(work: Work, result: BuildingResult, winds: Sequence[EventWind]) -> None:
    """Every realisation of the building; the first failure ends it."""
    building = work.building
    (work.folder / "BIM.json").write_bytes(building.bim)
    doc = json.loads(building.bim)
    if any(wanted_files(work)) and len(winds) > 1:
        result.fail("several stochastic events and files kept in a study",
                    f"{building.id}: {len(winds)} stochastic events: a study writes EVENT and "
                    f"EDP files of buildings with one (give --keep none for their loads)")
        return
    files: Dict[str, str] = {}
    try:
        sam = json.loads(pathlib.Path(building.sam).read_bytes()) if wanted_files(work)[1] \
            else None
        inputs = [simulation_inputs(doc, wind.event) for wind in winds]
        for r, rows, results in realisation_rows(winds, inputs, building.story_height_in):
            result.rows.extend(rows)
            work.log.append(f"realisation {r}: seeds "
                            f"{', '.join(str(w.seeds[r]) for w in winds)}")
            if any(wanted_files(work)):
                write_files(work, doc, sam, r, results[0], files)
    except windload.InputError as err:
        line = str(err)
        result.fail(f"windload: {line}",
                    f"{building.id}: windload: {line}{member_values(building, line)}")
        return
    except (Unusable, TypeError, ValueError) as err:
        result.fail("input unusable for a study", f"{building.id}: {err}")
        return
    except OSError as err:
        result.fail("output file cannot be written", f"{building.id}: {err}")
        return
    result.files = files
    result.succeed()
