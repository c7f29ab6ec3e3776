"""The record of one building's run: what the journal keeps and results.csv shows.

A BuildingResult is made in one place (result_of) and finished by one of
its two outcomes, succeed() or fail(); it is a journal line (to_line /
from_line) and one results.csv row per wind event (cells / from_rows).
"""
import functools
import json
import re
from dataclasses import dataclass, field, fields
from typing import Dict, List, Optional, Tuple, Union, get_args, get_origin, get_type_hints

from windload.batch.inventory.read import Building


@dataclass
class EventLoads:
    """The global loads of one wind event (kips, kip-in; pressures in ksi)."""
    event: int                     # 1-based place in the BIM file's "Events"
    peak_base_shear_kips: float
    rms_base_shear_kips: float
    peak_overturning_moment_kip_in: float
    max_abs_floor_force_kips: float
    pressure_min: float
    pressure_max: float
    realisation: Optional[int] = None  # a study's: realisation r, its seed and exposure
    seed: Optional[int] = None         # --seeds bim
    exposure: Optional[str] = None
    stream: Optional[str] = None       # --seeds derived: the building's key, in hex
    event_bytes: Optional[int] = None  # a study's realisation: its EVENT file, where kept
    event_sha256: Optional[str] = None
    # The wind model's mean drag, which the forces leave out, and the expected
    # largest total (mean + peak factor x sigma of the model), about the ground.
    mean_base_shear_kips: Optional[float] = None
    expected_peak_base_shear_kips: Optional[float] = None
    mean_overturning_moment_kip_in: Optional[float] = None
    expected_peak_overturning_moment_kip_in: Optional[float] = None
    # The record's largest total: the model's mean plus its largest value.
    peak_total_base_shear_kips: Optional[float] = None
    peak_total_overturning_moment_kip_in: Optional[float] = None
    # --response: the building model's peaks of the total response over the
    # record: the largest story drift ratio, the top floor's acceleration
    # (m/s^2) and displacement (m); per floor in the lists below.
    max_drift_ratio: Optional[float] = None
    peak_top_acceleration_m_s2: Optional[float] = None
    peak_top_displacement_m: Optional[float] = None
    floor_peak_acceleration_m_s2: Optional[List[float]] = None
    floor_peak_displacement_m: Optional[List[float]] = None
    floor_peak_drift_m: Optional[List[float]] = None
    # Per floor, lowest first: the model's mean drag, the record's sigma and
    # largest absolute value.
    floor_mean_drag_kips: Optional[List[float]] = None
    floor_sigma_kips: Optional[List[float]] = None
    floor_peak_kips: Optional[List[float]] = None


STUDY = ("realisation", "seed", "exposure", "stream")
# A study's realisation's own EVENT file, in the building's columns.
REALISATION_FILE = ("event_bytes", "event_sha256")
TOTALS = ("mean_base_shear_kips", "expected_peak_base_shear_kips",
          "peak_total_base_shear_kips", "mean_overturning_moment_kip_in",
          "expected_peak_overturning_moment_kip_in", "peak_total_overturning_moment_kip_in")
RESPONSE = ("max_drift_ratio", "peak_top_acceleration_m_s2", "peak_top_displacement_m")
FLOORS = ("floor_mean_drag_kips", "floor_sigma_kips", "floor_peak_kips",
          "floor_peak_acceleration_m_s2", "floor_peak_displacement_m", "floor_peak_drift_m")
LOADS = tuple(f.name for f in fields(EventLoads)
              if f.name not in ("event",) + STUDY + REALISATION_FILE + TOTALS + RESPONSE + FLOORS)
COLUMNS = ("id", "event", "status", "exit_status", "message", "check", "seconds", "stories",
           "event_bytes", "event_sha256", "edp_sha256") + LOADS + TOTALS + RESPONSE
STUDY_COLUMNS = COLUMNS[:2] + STUDY + COLUMNS[2:]
# A results.csv row: the record's own cells, then its event's (and where the
# event has them, its realisation's and that realisation's EVENT file).
ROW_CELLS = ("event",) + LOADS + TOTALS + RESPONSE
ROW_FILLED = STUDY + REALISATION_FILE
COMMON = tuple(name for name in COLUMNS if name not in ROW_CELLS)


@dataclass
class BuildingResult:
    id: str
    key: str = ""                      # digest of what the result depends on
    status: str = "failed"             # ok or failed
    exit_status: Optional[int] = None  # of the program that failed, 0 after a run; None: none ran
    cause: str = ""                    # the failure without this building's values
    message: str = ""                  # the failure as the user reads it, naming the building
    check: str = ""                    # wind_report --check: pass, fail, error; "" without
    stories: Optional[int] = None
    story_height_in: Optional[float] = None
    event_bytes: Optional[int] = None
    event_sha256: Optional[str] = None
    edp_sha256: Optional[str] = None
    series_sha256: Optional[str] = None  # of DIR/series/ID.npz, with --series npz
    rows: List[EventLoads] = field(default_factory=list)
    files: Dict[str, str] = field(default_factory=dict)   # kept file -> its SHA-256
    kept: str = ""                     # a study's: the --keep its files follow
    # The run that journalled it (the folder's count of runs): the latest
    # record of a building is that of the latest run, whatever the clocks say.
    run: int = 0
    seconds: Optional[float] = None    # of work on it; None when no worker reported
    finished: float = 0.0              # Unix time

    @property
    def ok(self) -> bool:
        return self.status == "ok"

    def succeed(self) -> "BuildingResult":
        self.status, self.exit_status, self.cause, self.message = "ok", 0, "", ""
        return self

    def fail(self, cause: str, message: str,
             exit_status: Optional[int] = None) -> "BuildingResult":
        self.status, self.exit_status, self.cause, self.message = \
            "failed", exit_status, cause, message
        return self

    def to_line(self) -> bytes:
        """The journal line: one JSON object and a newline. The fields as
        dataclasses.asdict gives them, taken directly: the records are flat
        but for their rows (asdict's deep copy took most of a study's
        journalling)."""
        doc = dict(vars(self), rows=[vars(row) for row in self.rows])
        return (json.dumps(doc, sort_keys=True) + "\n").encode("utf-8")

    @classmethod
    def from_line(cls, line: bytes) -> "BuildingResult":
        """The record of a journal line; ValueError saying why when the line is
        not one (cut off, edited by hand, written by something else)."""
        doc = json.loads(line)
        if not isinstance(doc, dict) or not isinstance(doc.get("id"), str):
            raise ValueError("not a record of a building")
        for name in ("exit_status", "seconds"):   # earlier versions wrote "" for none
            if doc.get(name) == "":
                doc[name] = None
        rows = doc.pop("rows", [])
        if not isinstance(rows, list) or not all(isinstance(r, dict) for r in rows):
            raise ValueError("'rows' is not a list of objects")
        known = {f.name for f in fields(cls)}
        record = cls(**{k: v for k, v in doc.items() if k in known},
                     rows=[typed(EventLoads, row) for row in rows])
        typed(cls, {f.name: getattr(record, f.name) for f in fields(cls) if f.name != "rows"})
        if record.status not in ("ok", "failed"):
            raise ValueError(f"status '{record.status}' is neither ok nor failed")
        if not all(isinstance(k, str) and isinstance(v, str) for k, v in record.files.items()):
            raise ValueError("'files' does not map names to digests")
        return record

    def cells(self, columns: Tuple[str, ...]) -> List[List[str]]:
        """Its rows of results.csv as cells in the order of `columns`: one
        per wind event, one without loads when it has none (a study's
        results.csv has a row per realisation: each row is its record's
        cells with its own written in by place)."""
        common = [cell(getattr(self, name)) if name in COMMON else "" for name in columns]
        if not self.rows:
            return [common]
        own, filled = places(columns)
        table = []
        for row in self.rows:
            values = vars(row)
            cells = common.copy()
            for place, name in own:
                value = values[name]
                if type(value) is float:
                    cells[place] = repr(value)
                elif value is not None:
                    cells[place] = cell(value)
            for place, name in filled:
                if values[name] is not None:
                    cells[place] = cell(values[name])
            table.append(cells)
        return table

    @classmethod
    def from_rows(cls, rows: List[Dict[str, str]]) -> "BuildingResult":
        """The record its rows of results.csv show (what the CSV leaves out
        keeps its default)."""
        first = {name: text_of(value) for name, value in rows[0].items()}
        text = {name: first[name] or None for name in ("event_sha256", "edp_sha256")}
        whole = {name: int(first[name]) if first[name] else None
                 for name in ("exit_status", "stories", "event_bytes")}
        loads = [EventLoads(int(row["event"]), *(float(row[n]) for n in LOADS),
                            **study_cells(row),
                            **{n: float(row[n]) if row.get(n) else None
                               for n in TOTALS + RESPONSE})
                 for row in rows if row["event"]]
        return cls(id=first["id"], status=first["status"], message=first["message"],
                   check=first["check"], seconds=float(first["seconds"]) if first["seconds"]
                   else None, rows=loads, **text, **whole)


@functools.lru_cache(maxsize=None)
def places(columns: Tuple[str, ...]) -> Tuple[List[Tuple[int, str]], List[Tuple[int, str]]]:
    """Where in a row of `columns` an event's own cells go, and those of its
    realisation it has."""
    return ([(columns.index(n), n) for n in ROW_CELLS if n in columns],
            [(columns.index(n), n) for n in ROW_FILLED if n in columns])


def study_cells(row: Dict[str, str]) -> Dict:
    """A study's realisation, seed and exposure in a results.csv row."""
    if not row.get("realisation"):
        return {}
    return {"realisation": int(row["realisation"]),
            "seed": int(row["seed"]) if row.get("seed") else None,
            "exposure": row["exposure"], "stream": row.get("stream") or None}


@functools.lru_cache(maxsize=None)
def field_types(kind) -> Dict[str, tuple]:
    """The types each field of `kind` takes (an int for a float; a bool is no
    number), worked out once per class: a study's journal has a row per
    realisation."""
    types = {}
    for name, hint in get_type_hints(kind).items():
        allowed = get_args(hint) if get_origin(hint) is Union else (hint,)
        allowed = tuple(get_origin(t) or t for t in allowed)
        types[name] = allowed + ((int,) if float in allowed else ())
    return types


def typed(kind, values: Dict):
    """kind(**values) when every value has the type kind's field declares;
    else ValueError."""
    types = field_types(kind)
    for name, value in values.items():
        allowed = types.get(name)
        if allowed is not None and type(value) not in allowed:
            raise ValueError(f"'{name}' holds {json.dumps(value)}, of the wrong type")
    try:
        return kind(**values)
    except TypeError as err:
        raise ValueError(str(err))


# A spreadsheet takes a cell that starts with one of these as a formula; a
# leading quote makes it text and is not shown. A text that starts with a
# quote gets one more, so that reading back takes exactly one away; a plain
# number (a longitude of -122.4) is left as it is.
FORMULA_STARTS = ("=", "+", "-", "@", "\t", "\r", "'")
PLAIN_NUMBER = re.compile(r"-?[0-9]+(\.[0-9]*)?([eE][+-]?[0-9]+)?")


def cell(value) -> str:
    if value is None:
        return ""
    if isinstance(value, str):
        quoted = value.startswith(FORMULA_STARTS) and not PLAIN_NUMBER.fullmatch(value)
        return f"'{value}" if quoted else value
    return repr(value) if isinstance(value, float) else str(value)


def text_of(cell_text: str) -> str:
    """The text a results.csv cell of text shows."""
    return cell_text[1:] if cell_text.startswith("'") else cell_text


def result_of(building: Building, key: str) -> BuildingResult:
    """A building's record before anything is known of its run."""
    return BuildingResult(id=building.id, key=key, stories=building.stories,
                          story_height_in=building.story_height_in)


def realisation_count(record: BuildingResult) -> int:
    """How many realisations a study's record holds (0 for a plain run's)."""
    return 1 + max((row.realisation for row in record.rows if row.realisation is not None),
                   default=-1)


def kept_files(record: BuildingResult, keep: str) -> Dict[str, str]:
    """The output files this record vouches for, with their digests."""
    if record.kept:
        return dict(record.files)    # a study's: what its run kept
    files = {}
    if keep == "all" and record.event_sha256:
        files["EVENT.json"] = record.event_sha256
    if keep in ("all", "edp") and record.edp_sha256:
        files["EDP.json"] = record.edp_sha256
    return files
