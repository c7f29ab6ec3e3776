"""A study's wind: the stream or seed and the exposure of every (building,
event, realisation).

Seeds (``--seeds``):

- ``derived`` (the default): counter-based streams (windload.streams). The
  key is the building's: a hash of its id; the counter holds the study seed,
  the event's position in "Events", the realisation and the variate's place.
  Every (building, event, realisation) is then its own stretch of noise,
  made alone in any order, on any node: no two share a variate whatever the
  region's size, adding, removing or editing a building changes that
  building only, and adding realisations leaves the earlier ones as they
  are. Realisation r is windload.study_realisations(..., building_id=ID,
  event=E, realisations=[r], study_seed=S) bit for bit.
- ``bim``: the simulator's own generator. The event's own "seed" (a folder of
  BIM files) or the inventory's column ``seed`` (a CSV file) is the base seed
  of realisation 0; realisation r starts r budgets further along the
  generator's cycle (windload.seeds.realisation_seed), and realisation r is
  windload.simulate(..., seed=its seed) bit for bit; realisation 0 is
  Ventrix's event for that seed and the exposure.

Exposure: the event's own "exposureCategory" or the column ``exposure``;
absent, C. A value that is not an accepted seed, or an exposure other than
A, B, C or D, fails its building with a message naming the id, the column
and the value.
"""
import json
from dataclasses import dataclass
from typing import Callable, Dict, List, Optional, Tuple

from windload import seeds as stream
from windload import streams
from windload.files.members import EXPOSURE, SEED

from windload.batch.inventory.read import Building, Inventory, number

DEFAULT_STUDY_SEED = 271828
EXPOSURES = ("A", "B", "C", "D")
DEFAULT_EXPOSURE = "C"


@dataclass(frozen=True)
class StudySettings:
    """What the command line says of a study."""
    realisations: int
    study_seed: int
    seeds: str                  # derived or bim

    def to_doc(self) -> Dict:
        return {"realisations": self.realisations, "study_seed": self.study_seed,
                "seeds": self.seeds}

    @classmethod
    def from_doc(cls, doc: Dict) -> "StudySettings":
        return cls(int(doc["realisations"]), int(doc["study_seed"]), str(doc["seeds"]))

    @property
    def generator(self) -> str:
        """The noise's generator and version, as batch.json and the records name it."""
        return streams.VERSION if self.seeds == "derived" else stream.GENERATOR


@dataclass(frozen=True)
class EventWind:
    """One stochastic event of a building, as every realisation simulates it."""
    event: int                  # 1-based position in "Events"
    exposure: str               # A, B, C or D
    exposure_given: bool        # False: the building says none, C is taken
    base_seed: Optional[int]    # the event's own seed (--seeds bim)

    def seed(self, stories: int, r: int) -> Optional[int]:
        """Realisation r's seed with --seeds bim; None for a stream."""
        if self.base_seed is None:
            return None
        return stream.realisation_seed(self.base_seed, stories, r)


@dataclass(frozen=True)
class StudyPlan:
    settings: StudySettings
    winds: Dict[str, Tuple[EventWind, ...]]   # building id -> its events
    # --seeds bim: the share of the generator's cycle the study takes, and
    # buildings whose base seeds differ but whose realisations draw
    # overlapping stretches of the cycle.
    cycle_share: Optional[float] = None
    overlaps: Tuple[Tuple[str, str], ...] = ()

    def shared_base_seeds(self) -> Dict[int, List[str]]:
        """Base seeds that more than one building starts from (--seeds bim)."""
        users: Dict[int, List[str]] = {}
        for building, winds in self.winds.items():
            for wind in winds:
                if wind.base_seed is not None and building not in users.get(wind.base_seed, []):
                    users.setdefault(wind.base_seed, []).append(building)
        return {seed: ids for seed, ids in users.items() if len(ids) > 1}

    def exposures(self) -> Dict[str, int]:
        """How many events take each exposure ("C (none given)" apart)."""
        counts: Dict[str, int] = {}
        for winds in self.winds.values():
            for wind in winds:
                name = wind.exposure if wind.exposure_given else f"{wind.exposure} (none given)"
                counts[name] = counts.get(name, 0) + 1
        return dict(sorted(counts.items()))


class CellError(ValueError):
    """A seed or exposure that the study cannot use: (cause, where, value)."""

    def __init__(self, cause: str, where: str, value: str):
        super().__init__(cause)
        self.cause, self.where, self.value = cause, where, value


def bim_events(building: Building) -> List[Dict]:
    doc = json.loads(building.bim)
    return [e if isinstance(e, dict) else {} for e in doc["Events"]]


def event_cells(building: Building, from_csv: bool) -> List[Tuple[int, Tuple, Tuple]]:
    """(event, (where, seed or None), (where, exposure or None)) per stochastic
    event: the CSV row's cells, or the BIM file's members."""
    if from_csv:
        return [(position, ("column 'seed'", building.cells.get("seed")),
                 ("column 'exposure'", building.cells.get("exposure")))
                for position in building.stochastic]
    events = bim_events(building)
    return [(position, (f"Events[{position - 1}].{SEED}", events[position - 1].get(SEED)),
             (f"Events[{position - 1}].{EXPOSURE}", events[position - 1].get(EXPOSURE)))
            for position in building.stochastic]


def shown(value: object, from_csv: bool) -> str:
    return value if from_csv and isinstance(value, str) else json.dumps(value)


def exposure_of(where: str, value: object, from_csv: bool) -> Tuple[str, bool]:
    if value is None:
        return DEFAULT_EXPOSURE, False
    if value not in EXPOSURES:
        raise CellError("exposure is not A, B, C or D", where, shown(value, from_csv))
    return value, True


def seed_cell(where: str, value: object, from_csv: bool) -> int:
    """An event's own seed: a number of the file, or a CSV cell's text."""
    if value is None:
        raise CellError("no seed given (--seeds bim)", where, "nothing")
    try:
        given = number(value, whole=True) if from_csv and isinstance(value, str) else value
        return stream.check_seed(given)
    except (ValueError, stream.SeedError):
        raise CellError(f"seed is not a whole number from {stream.FIRST_SEED} to "
                        f"{stream.LAST_SEED}", where, shown(value, from_csv))


def building_winds(building: Building, from_csv: bool,
                   settings: StudySettings) -> Tuple[EventWind, ...]:
    """Every stochastic event's wind; CellError."""
    winds = []
    for position, (seed_where, seed), (exposure_where, exposure) in \
            event_cells(building, from_csv):
        category, given = exposure_of(exposure_where, exposure, from_csv)
        base = seed_cell(seed_where, seed, from_csv) if settings.seeds == "bim" else None
        winds.append(EventWind(position, category, given, base))
    return tuple(winds)


def study_refusal(building: Building, from_csv: bool, settings: StudySettings) -> Optional[str]:
    """Why the study cannot take the building's seeds or exposures, or None:
    what `wind_batch check --study` says and `run --study` fails it with."""
    try:
        building_winds(building, from_csv, settings)
    except CellError as err:
        return f"{building.id}: {err.where} holds {err.value}: {err.cause}"
    return None


def plan_study(inventory: Inventory, settings: StudySettings) -> StudyPlan:
    """Every building's events with their exposures and seeds; a building
    whose seed or exposure cannot be used fails here, naming id, column and
    value."""
    from_csv = inventory.kind == "csv"
    winds: Dict[str, Tuple[EventWind, ...]] = {}
    for building in inventory.buildings:
        if building.error is not None:
            continue
        try:
            winds[building.id] = building_winds(building, from_csv, settings)
        except CellError as err:
            building.fail(err.cause, f"{err.where} holds {err.value}: {err.cause}")
    if settings.seeds == "derived":
        return StudyPlan(settings, winds)
    stories = {b.id: b.stories or 0 for b in inventory.buildings}
    floors = [stories[i] for i in winds for _ in winds[i]]
    return StudyPlan(settings, winds, stream.cycle_share(floors, settings.realisations),
                     bim_overlaps(winds, stories, settings.realisations))


def bim_overlaps(winds: Dict[str, Tuple[EventWind, ...]], stories: Dict[str, int],
                 realisations: int) -> Tuple[Tuple[str, str], ...]:
    """Pairs of buildings whose base seeds differ but whose realisations share
    stretches of the cycle (the seeds' places found by their discrete logs)."""
    units = [(i, w) for i, ws in winds.items() for w in ws]
    stretches = [(stream.position(stream.state_of(w.base_seed)),
                  realisations * stream.realisation_steps(stories[i])) for i, w in units]
    pairs = {(units[a][0], units[b][0]) for a, b in stream.overlapping(stretches)
             if units[a][1].base_seed != units[b][1].base_seed}
    return tuple(sorted(pairs))


def seeds_rule(settings: StudySettings) -> str:
    """The rule, in a sentence, for the summary."""
    if settings.seeds == "derived":
        return (f"counter-based streams ({streams.VERSION}) keyed by each building's id, "
                f"with the study seed {settings.study_seed}, the event and the realisation "
                "in the counter: every building, event and realisation its own noise, "
                "whatever the other buildings are")
    return ("each event's own seed (the BIM file's \"seed\" or the column `seed`) is "
            f"realisation 0; realisation r starts r x {stream.STEPS_PER_FLOOR:,} x floors "
            "steps further along the simulator's generator's cycle")


def overlap_note(share: Optional[float], realisations: int) -> Optional[str]:
    """What a study larger than the cycle means, or None when it fits."""
    if share is None or share <= 1.0:
        return None
    fitting = int(realisations / share)
    return (f"the study takes {share:.4g} times the generator's cycle: realisations "
            f"{fitting} and later replay stretches of earlier realisations' noise, so their "
            "loads are correlated with those and statistics over realisations understate "
            "their sampling error; use fewer realisations or buildings per study, or "
            "--seeds derived")


def study_warnings(plan: StudyPlan, name: Callable[[str], str] = str) -> List[str]:
    """What the study's seeds may cost its statistics (--seeds bim), each
    building id written by `name`: the stderr's and the summary's lines."""
    lines = []
    note = overlap_note(plan.cycle_share, plan.settings.realisations)
    if note:
        lines.append(note)
    for seed, ids in sorted(plan.shared_base_seeds().items()):
        lines.append(f"buildings {', '.join(name(i) for i in ids)} share the base seed {seed}: "
                     "their realisations are the same gust histories")
    for a, b in plan.overlaps:
        lines.append(f"buildings {name(a)} and {name(b)} draw overlapping stretches of the "
                     "random stream: some of their realisations share noise (shifted)")
    return lines
