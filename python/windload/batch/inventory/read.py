"""Reading an inventory: a CSV file of buildings or a folder of BIM files.

Every building becomes one plain record. A row or file that is not a valid
building is kept as a record with its error, so the batch reports it and the
other buildings go on; only an inventory that cannot be read at all stops the
batch (InventoryError).
"""
import csv
import hashlib
import io
import json
import math
import pathlib
import re
from dataclasses import dataclass, field
from typing import Dict, List, Optional, Tuple

from windload.files import STOCHASTIC_INPUT
from windload.files.building import InputError, read_building
from windload.files.members import (DRAG_COEFFICIENT, EXPOSURE, GENERAL, HEIGHT, LENGTH_UNIT,
                                    SEED, STORIES, UNITS, WIDTH, WIND, WIND_SPEED)

from windload.batch.state.files import NotReadable, read_regular, sha256_bytes

# Named as the BIM members they become ("units" holds the length unit).
COLUMNS = ("id", STORIES, HEIGHT, WIDTH, UNITS, WIND_SPEED, DRAG_COEFFICIENT)
OPTIONAL_COLUMNS = ("sam",)
STUDY_COLUMNS = ("seed", "exposure")     # read by a study only (batch.study)
# The building model of --response (batch.response; members in files.members).
MODEL_COLUMNS = ("period", "damping", "floor_mass")

# A number in a cell is written as JSON writes one (ASCII digits, no
# underscores, no leading zeros, no '+'); stories is an integer literal.
JSON_NUMBER = re.compile(r"-?(?:0|[1-9][0-9]*)(?:\.[0-9]+)?(?:[eE][+-]?[0-9]+)?")
JSON_INTEGER = re.compile(r"-?(?:0|[1-9][0-9]*)")
# The programs read integers as 64-bit numbers.
INT64 = range(-2 ** 63, 2 ** 63)
# A building's folder is named by its id, with room for the batch's suffixes
# within the 255 bytes a file name may have.
MAX_ID_BYTES = 200
# A BIM file is a few kilobytes; anything past this is not one.
MAX_BIM_BYTES = 64 << 20


class InventoryError(Exception):
    """The inventory as a whole cannot be used; the batch does not start."""


@dataclass
class Building:
    id: str
    source: str = ""                         # where it was read: "line 3", "file a.json"
    bim: Optional[bytes] = None              # the BIM file's text, written as it is
    sam: Optional[str] = None                # absolute path of the SAM file, if any
    error: Optional[str] = None              # why it cannot be run (names id, column, value)
    cause: Optional[str] = None              # the error without this building's values
    stories: Optional[int] = None
    story_height_in: Optional[float] = None  # as Ventrix computes it
    stochastic: List[int] = field(default_factory=list)  # 1-based positions in "Events"
    # What a message about a member should show: name -> (label, value).
    fields: Dict[str, Tuple[str, str]] = field(default_factory=dict)
    # The CSV's other columns (occupancy, value, coordinates ...), as they stand.
    extra: Dict[str, str] = field(default_factory=dict)
    length_unit: Optional[str] = None        # the unit the programs take its lengths in
    # a CSV row's non-empty STUDY_COLUMNS and MODEL_COLUMNS
    cells: Dict[str, str] = field(default_factory=dict)

    def fail(self, cause: str, detail: str = "") -> "Building":
        self.cause = cause
        self.error = f"{self.id}: {detail or cause}"
        return self


@dataclass
class Inventory:
    path: pathlib.Path
    kind: str                                # "csv" or "folder"
    sha256: str
    buildings: List[Building]

    @property
    def extra_columns(self) -> List[str]:
        """The CSV's columns beyond a building's, in the header's order."""
        return list(self.buildings[0].extra)


def geometry(building: Building, doc) -> None:
    """Story count and story height in inches as the programs take them, when
    the BIM document's GeneralInformation is usable (else left unknown)."""
    try:
        shape = read_building(doc, "BIM.json")
    except (InputError, OverflowError):
        return
    building.stories, building.story_height_in = shape.stories, shape.story_height_in
    building.length_unit = shape.length_unit


def csv_bim(values: Dict[str, object]) -> bytes:
    info = {UNITS: {LENGTH_UNIT: values[UNITS]}, HEIGHT: values[HEIGHT], WIDTH: values[WIDTH],
            STORIES: values[STORIES]}
    event = {"type": STOCHASTIC_INPUT, WIND_SPEED: values[WIND_SPEED], EXPOSURE: "C",
             DRAG_COEFFICIENT: values[DRAG_COEFFICIENT], SEED: 1}
    doc = {GENERAL: info, "Events": [event]}
    return json.dumps(doc, indent=1).encode("utf-8")


def number(text: str, whole: bool = False):
    """A CSV cell as the JSON number it spells (an integer stays an integer),
    else ValueError saying what it is not."""
    if not (JSON_INTEGER if whole else JSON_NUMBER).fullmatch(text):
        raise ValueError("an integer literal" if whole else "a number")
    if JSON_INTEGER.fullmatch(text):
        if int(text) not in INT64:
            raise ValueError("a whole number within 64 bits")
        return int(text)
    value = float(text)
    if not math.isfinite(value):
        raise ValueError("a finite number")
    return value


def id_problem(text: str) -> Optional[str]:
    """Why `text` cannot name a building's folder, or None."""
    if not text or text in (".", "..") or text.startswith(".") or "/" in text or "\0" in text:
        return "not a file name"
    try:
        size = len(text.encode("utf-8"))
    except UnicodeEncodeError:
        return "not UTF-8"
    if size > MAX_ID_BYTES:
        return f"{size} bytes long, more than {MAX_ID_BYTES}"
    return None


def shown(text: str) -> str:
    """`text` as it can be printed and journalled: bytes that are not UTF-8
    (a file name's, kept by the file system's decoding) as escapes."""
    return text.encode("utf-8", "surrogateescape").decode("utf-8", "backslashreplace")


def csv_building(row: Dict[str, Optional[str]], line: int, base: pathlib.Path) -> Building:
    identifier = (row.get("id") or "").strip()
    building = Building(identifier or f"line {line}", source=f"line {line}")
    problem = id_problem(identifier)
    if problem:
        return building.fail("id is empty or not a file name",
                             f"column 'id' holds '{identifier}', {problem}")
    values: Dict[str, object] = {}
    for name in COLUMNS[1:]:
        text = (row.get(name) or "").strip()
        building.fields[name] = (name, text)
        if not text:
            return building.fail(f"missing value in column '{name}'")
        if name == UNITS:
            values[name] = text
            continue
        try:
            values[name] = number(text, whole=name == STORIES)
        except ValueError as err:
            return building.fail(f"column '{name}' is not {err}",
                                 f"column '{name}' holds '{text}', not {err}")
    building.cells = {name: (row.get(name) or "").strip() for name in STUDY_COLUMNS + MODEL_COLUMNS
                      if (row.get(name) or "").strip()}
    sam = (row.get("sam") or "").strip()
    if sam:
        path = (base / sam).resolve()
        building.fields["sam"] = ("sam", sam)
        if not path.is_file():
            return building.fail("SAM file not found",
                                 f"column 'sam' names '{sam}', which is not a file")
        building.sam = str(path)
    building.bim = csv_bim(values)
    building.stories = values[STORIES]
    building.stochastic = [1]
    geometry(building, json.loads(building.bim))
    return building


def read_csv(path: pathlib.Path, data: bytes) -> List[Building]:
    """A spreadsheet's export as it comes: a UTF-8 byte order mark, spaces
    around the header's names and CRLF line ends are taken."""
    try:
        reader = csv.DictReader(io.StringIO(data.decode("utf-8-sig"), newline=""))
        header = [name.strip() for name in reader.fieldnames or []]
        reader.fieldnames = header
        repeated = sorted({name for name in header if header.count(name) > 1})
        if repeated:
            raise InventoryError(f"inventory '{path}' repeats the column(s) "
                                 f"{', '.join(repeated)}")
        missing = [c for c in COLUMNS if c not in header]
        if missing:
            raise InventoryError(f"inventory '{path}' lacks the column(s) "
                                 f"{', '.join(missing)} (header: {','.join(header)})")
        extra = [name for name in header
                 if name and name not in COLUMNS + OPTIONAL_COLUMNS + STUDY_COLUMNS + MODEL_COLUMNS]
        buildings = []
        for row in reader:
            building = csv_building(row, reader.line_num, path.parent)
            building.extra = {name: row.get(name) or "" for name in extra}
            buildings.append(building)
        return buildings
    except (UnicodeDecodeError, csv.Error) as err:
        raise InventoryError(f"cannot read inventory '{path}': {err}")


def bim_fields(doc) -> Dict[str, Tuple[str, str]]:
    info = doc.get(GENERAL) if isinstance(doc, dict) else None
    info = info if isinstance(info, dict) else {}
    units = info.get(UNITS) if isinstance(info.get(UNITS), dict) else {}
    fields = {name: (f"{GENERAL}.{name}", json.dumps(info[name]))
              for name in (STORIES, HEIGHT, WIDTH) if name in info}
    if LENGTH_UNIT in units:
        fields[UNITS] = (f"{GENERAL}.{UNITS}.{LENGTH_UNIT}", json.dumps(units[LENGTH_UNIT]))
    events = doc.get("Events") if isinstance(doc, dict) else None
    for event in events if isinstance(events, list) else []:
        if isinstance(event, dict) and event.get("type") == STOCHASTIC_INPUT:
            for name in WIND:
                if name in event:
                    fields[name] = (f"Events[].{name}", json.dumps(event[name]))
            break
    return fields


def int64(text: str) -> int:
    value = int(text)
    if value not in INT64:
        raise OverflowError(f"the integer {text[:20]}... does not fit in 64 bits")
    return value


def parse_bim(data: bytes):
    """The BIM file's document; ValueError when it is not JSON the programs
    read the same way (integers beyond 64 bits, escapes that are no character)."""
    if data.lstrip()[:1] != b"{":
        raise ValueError("it does not start with '{'")
    try:
        doc = json.loads(data, parse_int=int64)
    except OverflowError as err:
        raise ValueError(str(err))
    try:
        json.dumps(doc, ensure_ascii=False).encode("utf-8")
    except UnicodeEncodeError:
        raise ValueError("it holds a \\u escape that is no character (a lone surrogate)")
    return doc


def bim_building(path: pathlib.Path) -> Building:
    name = shown(path.name)
    building = Building(name[:-len(".json")], source=f"file {name}")
    problem = id_problem(path.name[:-len(".json")])
    if problem:
        return building.fail("BIM file name is not a building id",
                             f"BIM file '{name}': the name is {problem}")
    try:
        building.bim = read_regular(path, MAX_BIM_BYTES)
        doc = parse_bim(building.bim)
    except OSError as err:
        return building.fail("BIM file cannot be read",
                             f"BIM file '{name}' cannot be read: {err.strerror}")
    except NotReadable as err:
        return building.fail("BIM file cannot be read", f"BIM file '{name}' {err}")
    except ValueError as err:
        return building.fail("BIM file is not JSON", f"BIM file '{name}' is not JSON: {err}")
    building.fields = bim_fields(doc)
    events = doc.get("Events") if isinstance(doc, dict) else None
    events = events if isinstance(events, list) else []
    building.stochastic = [i for i, e in enumerate(events, start=1)
                           if isinstance(e, dict) and e.get("type") == STOCHASTIC_INPUT]
    if not building.stochastic:
        return building.fail(f"no {STOCHASTIC_INPUT} event",
                             f"BIM file '{path.name}' holds no {STOCHASTIC_INPUT} event")
    geometry(building, doc)
    sam = path.with_name(f"{building.id}.sam.json")
    if sam.is_file():
        building.sam = str(sam.resolve())
    return building


def read_folder(path: pathlib.Path) -> List[Building]:
    try:
        files = sorted(p for p in path.iterdir()
                       if p.name.endswith(".json") and not p.name.endswith(".sam.json")
                       and not p.name.startswith("."))
    except OSError as err:
        raise InventoryError(f"cannot read inventory folder '{path}': {err.strerror}")
    return [bim_building(p) for p in files]


def refuse_repeated(path: pathlib.Path, buildings: List[Building]) -> None:
    """Every building's results are filed under its id, so two buildings with
    one id would overwrite each other: the whole inventory is refused."""
    sources: Dict[str, List[str]] = {}
    for building in buildings:
        sources.setdefault(building.id, []).append(building.source)
    repeated = [f"'{id}' ({', '.join(where)})" for id, where in sources.items()
                if len(where) > 1]
    if repeated:
        raise InventoryError(f"inventory '{path}' gives one id to several buildings: "
                             f"{'; '.join(repeated)}; give each building an id of its own")


def read_inventory(path: pathlib.Path) -> Inventory:
    if path.is_dir():
        kind, buildings = "folder", read_folder(path)
        digest = folder_sha256(path, buildings)
    else:
        try:
            data = read_regular(path)
        except FileNotFoundError:
            raise InventoryError(f"inventory '{path}' is neither a CSV file nor a folder")
        except OSError as err:
            raise InventoryError(f"cannot read inventory '{path}': {err.strerror}")
        except NotReadable as err:
            raise InventoryError(f"inventory '{path}' {err}: give a CSV file or a folder")
        kind, buildings = "csv", read_csv(path, data)
        digest = sha256_bytes(data)
    if not buildings:
        raise InventoryError(f"inventory '{path}' holds no building")
    refuse_repeated(path, buildings)
    return Inventory(path.resolve(), kind, digest, buildings)


def folder_sha256(path: pathlib.Path, buildings: List[Building]) -> str:
    """Digest of a folder inventory: its BIM files' names and contents, in order."""
    digest = hashlib.sha256()
    for building in buildings:
        digest.update(building.id.encode("utf-8") + b"\0")
        digest.update(building.bim or b"")
    return digest.hexdigest()
