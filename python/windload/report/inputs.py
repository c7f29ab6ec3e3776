"""The building file and the EVENT file it produced, matched event by event.

Everything that can be wrong with the two files is found here and reported as
one InputError line, before any statistic is computed or any output written.
"""
import pathlib
from dataclasses import dataclass, field

import numpy as np

from windload.files.building import read_building
from windload.files.eventfile import (STOCHASTIC_INPUT, InputError, is_positive, load_json,
                                      read_events)
from windload.files.members import GENERAL, WIND, WIND_RECORD

from . import model

# With --getRV the generator ignores the event's values and uses these.
RV_WIND_SPEED_MPH = 100.0
RV_DRAG = 1.0


@dataclass
class WindEvent:
    """One stochastic wind event with the wind it was simulated for."""
    position: int             # 1-based place in "Events"
    wind_speed_mph: float
    drag: float
    dt: float
    forces: np.ndarray        # kips, steps x floors (lowest first)
    pressure: np.ndarray      # kips per square inch, one (min, max) row per floor
    # The programs' exposure and seed, or those of the study's record of the
    # realisation (wind.json beside the EVENT file).
    exposure: str = model.EXPOSURE
    made_with: str = f"seed {model.SEED} (the generator's own)"


@dataclass
class Run:
    """A building and its wind events; events the report cannot judge are skipped."""
    building: object          # windload.files.building.BuildingGeometry
    events: list
    skipped: list = field(default_factory=list)   # (position, reason)
    information: object = None   # the BIM file's GeneralInformation, as read


def wind_parameters(bim_event, where, get_rv):
    if not isinstance(bim_event, dict) or bim_event.get("type") != STOCHASTIC_INPUT:
        raise InputError(f"{where} is a wind event but the BIM file's event at that "
                         f"place is not a {STOCHASTIC_INPUT} event")
    if get_rv:
        return RV_WIND_SPEED_MPH, RV_DRAG
    values = []
    for key in WIND:
        value = bim_event.get(key)
        if not is_positive(value):
            raise InputError(f"{where}: the BIM event's '{key}' is not a positive number")
        values.append(float(value))
    return tuple(values)


def study_wind(event_path, position):
    """(exposure, what else made the wind) of a study's realisation, from the
    record beside its EVENT file (wind_batch --study --keep all); the
    programs' own without one. InputError for a record that cannot be read
    or names another event."""
    record_path = pathlib.Path(event_path).with_name(WIND_RECORD)
    if not record_path.is_file():
        return model.EXPOSURE, f"seed {model.SEED} (the generator's own)"
    record = load_json(record_path, "wind record")
    exposure = record.get("exposure") if isinstance(record, dict) else None
    if exposure not in model.EXPOSURES or record.get("event") != position:
        raise InputError(f"wind record '{record_path}' does not give the exposure of event "
                         f"{position}: the report cannot judge its forces")
    if "seed" in record:
        return exposure, f"seed {record['seed']} (the study's)"
    return exposure, (f"{record.get('generator')} stream of building key "
                      f"{record.get('building_key')}, study seed {record.get('study_seed')}, "
                      f"realisation {record.get('realisation')}")


def load_event(bim_path, event_path, get_rv=False):
    """Read a building file and the EVENT file the generator wrote from it.

    Returns a Run whose events are WindEvent records (forces in kips, one
    column per floor); `get_rv` says the generator ran with --getRV (100 mph, drag 1).
    A study's realisation is judged against the exposure its wind record
    (wind.json beside the EVENT file) gives.
    Raises windload.files.eventfile.InputError, with a one-line message, when the
    files cannot be read, do not match or hold no stochastic wind event.
    """
    bim = load_json(bim_path, "BIM")
    event_doc = load_json(event_path, "EVENT")
    building = read_building(bim, bim_path)
    bim_events = bim.get("Events")
    events = event_doc.get("Events") if isinstance(event_doc, dict) else None
    if not isinstance(events, list):
        raise InputError(f"EVENT file '{event_path}' has no 'Events' list")
    if not isinstance(bim_events, list) or len(bim_events) != len(events):
        raise InputError(f"EVENT file '{event_path}' does not match BIM file "
                         f"'{bim_path}': they list different numbers of events")
    run = Run(building, [], information=bim.get(GENERAL))
    for (position, series, reason), bim_event in zip(read_events(event_doc, event_path),
                                                     bim_events):
        if series is None:
            run.skipped.append((position, reason))
            continue
        where = f"event {position} of '{event_path}'"
        if series.forces.shape[1] != building.stories:
            raise InputError(f"BIM file '{bim_path}' does not match {where}: "
                             f"{building.stories} stories, but {series.forces.shape[1]} "
                             "floors in the event")
        speed, drag = wind_parameters(bim_event, where, get_rv)
        run.events.append(WindEvent(position, speed, drag, series.dt, series.forces,
                                    series.pressure, *study_wind(event_path, position)))
    if not run.events:
        raise InputError(f"EVENT file '{event_path}' holds no stochastic wind event")
    return run
