"""One building of a study: its realisations simulated in-process by windload.

Realisation r of a stochastic event is windload.study_realisations(...,
realisations=[r]) with the building's id, the event, the study seed and the
exposure (--seeds derived), or windload.simulate(..., seed=its seed) with the
exposure (--seeds bim); its loads come from the arrays, not from a text read
back, computed by the compiled copy of their numpy definition
(outputs/loads.py). The building is worked on in DIR/buildings/.ID.partial/ like any other
(see work/supervise.py); a building extended by more realisations has its
folder taken back there first (work/building.py). --keep edp and all keep one folder rN per
realisation with wind.json, the record of the wind it was made with, and
the EDP file (where the building has a SAM file); all also the EVENT file,
written by the programs' own writers through windload. The building's
BIM.json states each event's exposure as simulated and no seed: the seeds
are the study's, in wind.json.
"""
import contextlib
import dataclasses
import io
import json
import pathlib
from typing import Dict, Iterator, List, Optional, Sequence, Tuple

import windload
from windload import streams
from windload.files.building import InputError, read_building
from windload.files.eventfile import WindSeries
from windload.files.members import EXPOSURE, SEED, WIND_RECORD, simulation_inputs
from windload.report.inputs import wind_parameters

from windload.batch.outputs.loads import (ModelTotals, ModelWind, compiled_statistics, event_loads,
                                          model_totals)
from windload.batch.outputs.series import StudySeries
from windload.batch.response import (FILLED_EDP, Demands, ModelError, building_model as
                                     response_model, demands, with_demands,
                                     write_filled_edp)
from windload.batch.state.files import sha256_bytes, sha256_file
from windload.batch.state.record import BuildingResult, EventLoads
from windload.batch.study.plan import EventWind, StudySettings
from windload.batch.work.supervise import Work, member_values



def realise(inputs: Dict, wind: EventWind, building_id: str, stories: int,
            settings: StudySettings, first: int) -> Iterator:
    """Realisations first, first + 1, ... of one event, in order of r: the one
    place that makes them. The factors are kept between realisations; a
    single one is cheaper without keeping them."""
    wanted = range(first, settings.realisations)
    memory = windload.FACTOR_MEMORY if len(wanted) > 1 else 0
    if settings.seeds == "derived":
        return windload.study_realisations(**inputs, exposure=wind.exposure,
                                           building_id=building_id, event=wind.event,
                                           realisations=wanted,
                                           study_seed=settings.study_seed,
                                           factor_memory=memory)
    return windload.realisations(**inputs, exposure=wind.exposure,
                                 seeds=(wind.seed(stories, r) for r in wanted),
                                 factor_memory=memory)


def model_of(doc: Dict, wind: EventWind) -> Optional[ModelTotals]:
    """The model's totals of one event, the same for all its realisations;
    None where the model cannot take the building or its wind."""
    try:
        geometry = read_building(doc, "BIM.json")
        speed, drag = wind_parameters(doc["Events"][wind.event - 1], "", False)
    except (InputError, OverflowError):
        return None
    # The record's steps and time step are the simulator's; its module is
    # the compiled one, which a study needs and a plain run does without.
    from windload import _ventrix
    return model_totals(ModelWind(geometry, speed, drag, wind.exposure), _ventrix.STEPS,
                        _ventrix.DT)


def wind_record(building_id: str, inputs: Dict, wind: EventWind, stories: int, r: int,
                settings: StudySettings) -> Dict:
    """What realisation r of one event was made with, and the call that makes
    it again, bit for bit."""
    given = ", ".join(f"{name}={value!r}" for name, value in inputs.items())
    record = {"generator": settings.generator, "building": building_id, "event": wind.event,
              "realisation": r, "exposure": wind.exposure}
    if settings.seeds == "derived":
        record.update(study_seed=settings.study_seed,
                      building_key=streams.key_text(building_id),
                      call=f"windload.study_realisations({given}, exposure={wind.exposure!r}, "
                           f"building_id={building_id!r}, event={wind.event}, "
                           f"realisations=[{r}], study_seed={settings.study_seed})")
    else:
        seed = wind.seed(stories, r)
        record.update(seed=seed, call=f"windload.simulate({given}, exposure={wind.exposure!r}, "
                                      f"seed={seed})")
    return record


def stated_bim(doc: Dict, winds: Sequence[EventWind]) -> bytes:
    """The building's BIM document as the study took it: each stochastic
    event's exposure the one simulated, and no seed."""
    doc = json.loads(json.dumps(doc))
    for wind in winds:
        event = doc["Events"][wind.event - 1]
        event[EXPOSURE] = wind.exposure
        event.pop(SEED, None)
    return (json.dumps(doc, indent=1) + "\n").encode("utf-8")


def wanted_files(work: Work) -> Tuple[bool, bool]:
    """Whether the realisations' EVENT and EDP files are kept."""
    keep = work.options.keep
    return keep == "all", bool(work.building.sam) and keep in ("all", "edp")


def write_files(work: Work, doc: Dict, sam: Optional[Dict], r: int,
                result: "windload.SimulationResult", wind: Dict, files: Dict[str, str],
                found: Optional[Demands]) -> Optional[Tuple[int, str]]:
    """Realisation r's wind record, EVENT and EDP files, as the programs write
    them; their digests go to `files` by their path in the building's folder.
    Both take the loads of `result`, the realisation's simulation, as they
    are. The EVENT file's size and digest where it is kept."""
    folder = work.folder / f"r{r}"
    folder.mkdir()
    (folder / WIND_RECORD).write_text(json.dumps(wind, indent=1) + "\n")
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
            if found is not None:
                write_filled_edp(folder / FILLED_EDP, json.loads((folder / "EDP.json").read_text()),
                                 found, result.pressure_ranges)
    for name in (WIND_RECORD, "EVENT.json", "EDP.json", FILLED_EDP):
        if (folder / name).exists():
            files[f"r{r}/{name}"] = sha256_file(folder / name)
    if not event_file:
        return None
    data = (folder / "EVENT.json").read_bytes()
    return len(data), sha256_bytes(data)


def realisation_row(wind: EventWind, result: "windload.SimulationResult", r: int,
                    stream: Optional[str], stories: int, story_height_in: float,
                    totals: Optional[ModelTotals]) -> EventLoads:
    """stream: the building's key in hex (--seeds derived), or None (--seeds
    bim: the row gives the realisation's seed)."""
    series = WindSeries(result.dt, result.forces, result.pressure_ranges)
    loads = event_loads(wind.event, series, story_height_in, totals, compiled_statistics)
    # The floors' mean drag is the model's, the same in every realisation:
    # kept once, on realisation 0's row.
    return dataclasses.replace(loads, realisation=r, exposure=wind.exposure,
                               seed=None if stream else wind.seed(stories, r), stream=stream,
                               floor_mean_drag_kips=loads.floor_mean_drag_kips if r == 0
                               else None)


def simulate_study(work: Work, result: BuildingResult, winds: Sequence[EventWind],
                   settings: StudySettings, first: int = 0,
                   previous: Optional[BuildingResult] = None) -> None:
    """Realisations first ... R - 1 of the building, after those of
    `previous`; the first failure ends it."""
    building = work.building
    doc = json.loads(building.bim)
    keep_any = any(wanted_files(work)) or work.options.keep == "edp"
    if keep_any and len(winds) > 1:
        result.fail("several stochastic events and files kept in a study",
                    f"{building.id}: {len(winds)} stochastic events: a study writes EVENT and "
                    f"EDP files of buildings with one (give --keep none for their loads)")
        return
    series = None
    try:
        files = dict(previous.files) if previous else {}
        if keep_any:
            (work.folder / "BIM.json").write_bytes(stated_bim(doc, winds))
        sam = json.loads(pathlib.Path(building.sam).read_bytes()) \
            if wanted_files(work)[1] else None
        inputs = [simulation_inputs(doc, wind.event) for wind in winds]
        totals = [model_of(doc, wind) for wind in winds]
        building_model = response_model(building, doc) if work.options.response else None
        if work.options.series:
            series = StudySeries(work.options.out, building.id, building.story_height_in,
                                 [w.event for w in winds], building.stories, first > 0)
        streams_of = [realise(given, wind, building.id, building.stories, settings, first)
                      for given, wind in zip(inputs, winds)]
        rows: List[EventLoads] = list(previous.rows) if previous else []
        stream = streams.key_text(building.id) if settings.seeds == "derived" else None
        for r, results in enumerate(zip(*streams_of), start=first):
            for wind, given, model, made in zip(winds, inputs, totals, results):
                row = realisation_row(wind, made, r, stream, building.stories,
                                      building.story_height_in, model)
                found = None
                if building_model is not None:
                    found = demands(building_model, made.forces,
                                    model.floor_mean_drag_kips if model else None, made.dt)
                    row = with_demands(row, found)
                if keep_any:
                    kept = write_files(work, doc, sam, r, made,
                                       wind_record(building.id, given, wind, building.stories,
                                                   r, settings), files, found)
                    if kept:
                        row = dataclasses.replace(row, event_bytes=kept[0],
                                                  event_sha256=kept[1])
                if series is not None:
                    series.add(wind.event, r, made.forces, made.dt)
                rows.append(row)
        work.log.append(f"realisations {first} to {settings.realisations - 1} "
                        f"({settings.generator})")
        result.series_sha256 = series.close() if series is not None else None
        series = None
    except windload.InputError as err:
        line = str(err)
        result.fail(f"windload: {line}",
                    f"{building.id}: windload: {line}{member_values(building, line)}")
        return
    except ModelError as err:
        result.fail(err.cause, str(err))
        return
    except (ValueError, TypeError) as err:
        result.fail("input unusable for a study", f"{building.id}: {err}")
        return
    except OSError as err:
        result.fail("output file cannot be written", f"{building.id}: {err}")
        return
    finally:
        if series is not None:
            series.discard()
    result.rows, result.files, result.kept = rows, files, work.options.keep
    result.succeed()

