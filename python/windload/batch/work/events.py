"""An EVENT file's stochastic events and their loads, for a building's row."""
import json
from typing import Dict, List, Tuple

from windload.files.building import read_building
from windload.files.eventfile import InputError, WindSeries
from windload.files.eventtext import read_event_text
from windload.report.inputs import wind_parameters

from windload.batch.inventory.read import Building
from windload.batch.outputs.loads import ModelWind, event_loads, model_totals
from windload.batch.state.record import EventLoads


def model_winds(building: Building, get_rv: bool) -> Dict[int, ModelWind]:
    """The wind of each stochastic event, by position, as the model takes it;
    an event whose wind the report could not judge has none."""
    doc = json.loads(building.bim)
    try:
        geometry = read_building(doc, "BIM.json")
    except (InputError, OverflowError):
        return {}
    winds = {}
    for position in building.stochastic:
        try:
            speed, drag = wind_parameters(doc["Events"][position - 1], "", get_rv)
        except (InputError, OverflowError):
            continue
        winds[position] = ModelWind(geometry, speed, drag)
    return winds


def event_rows(building: Building, data: bytes,
               get_rv: bool = False) -> Tuple[List[EventLoads], List[Tuple[int, WindSeries]]]:
    """The loads of every stochastic event of the building, and the events."""
    events = read_event_text(data, "EVENT.json")
    winds = model_winds(building, get_rv)
    rows, used = [], []
    for position in building.stochastic:
        if position > len(events) or events[position - 1][1] is None:
            reason = events[position - 1][2] if position <= len(events) else "missing"
            raise InputError(f"event {position}: {reason}")
        series = events[position - 1][1]
        if building.story_height_in is None or series.forces.shape[1] != building.stories:
            raise InputError(f"event {position}: {series.forces.shape[1]} floors, but the "
                             f"building has {building.stories} stories")
        wind = winds.get(position)
        totals = None if wind is None else model_totals(wind, len(series.forces), series.dt)
        rows.append(event_loads(position, series, building.story_height_in, totals))
        used.append((position, series))
    return rows, used
