"""The bindings: the programs' C++ code called in-process (see the package's
docstring)."""

from __future__ import annotations

import itertools
import math
import numbers
import operator
import os
import sys
from dataclasses import dataclass
from typing import Any, Dict, Iterable, Iterator, List, Sequence, Tuple, Union

import numpy

from . import _quillon, _ventrix
from ._reals import reals  # noqa: F401  (a name of the package)
from . import streams
from .seeds import check_seed


Message = Tuple[str, str]
PathLike = Union[str, "os.PathLike[str]"]

_OUT_OF_MEMORY = "out of memory\n"


class InputError(ValueError):
    """An input that the program rejects.

    ``message`` is the text with which the program ended the run, exactly as
    it writes it (line end included where it has one), for instance
    ``"Invalid numFloors must be greater than 0\\n"``; ``str(error)`` is
    that text without its line end. ``messages`` holds every message the
    call produced, in order, as ``(stream, text)`` pairs with stream
    ``"stderr"`` or ``"stdout"``: what the program would have written on its
    streams before it ended.
    """

    def __init__(self, message: str, messages: Sequence[Message]) -> None:
        super().__init__(message.rstrip("\n"))
        self.message: str = message
        self.messages: List[Message] = list(messages)


@dataclass(frozen=True)
class SimulationResult:
    """One simulated record of 6000 steps of ``dt`` seconds.

    Rows are time steps, one column per floor, lowest floor first.

    Attributes:
        forces: floor forces in kips, shape (6000, stories), float64: the
            values of the EVENT file's force series.
        velocity: the fluctuating along-wind velocity in m/s at each floor,
            shape (6000, stories).
        dt: the time step in seconds (0.1).
        elevations: height of each floor above the ground in metres, shape
            (stories,).
        pressure_ranges: per floor the EVENT file's pressure range in kips
            per square inch, shape (stories, 2): the smaller of 0 and the
            smallest force per loaded area, then the larger of 0 and the
            largest.
    """

    forces: numpy.ndarray
    velocity: numpy.ndarray
    dt: float
    elevations: numpy.ndarray
    pressure_ranges: numpy.ndarray


def _forward(messages: Sequence[Message]) -> None:
    """Writes a successful call's messages where the program writes them."""
    for stream, text in messages:
        (sys.stdout if stream == "stdout" else sys.stderr).write(text)


def _outcome(result: Any, messages: Sequence[Message], ended: bool, forward: bool = True) -> Any:
    if not ended:
        if forward:
            _forward(messages)
        return result
    last = messages[-1][1] if messages else ""
    if last == _OUT_OF_MEMORY:
        raise MemoryError(last.rstrip("\n"))
    raise InputError(last, messages)


# The story count goes to the builder's check in 64 bits; beyond them it is
# held at the nearest bound, which that check refuses with its own message.
_STORIES_RANGE = (-(2**63), 2**63 - 1)


def _stories(value: Any) -> int:
    if isinstance(value, (bool, numpy.bool_)) or not isinstance(value, numbers.Integral):
        raise TypeError(f"stories must be an int, not {type(value).__name__}")
    low, high = _STORIES_RANGE
    return min(max(operator.index(value), low), high)


def _real(name: str, value: Any) -> float:
    if isinstance(value, (bool, numpy.bool_)) or not isinstance(value, numbers.Real):
        raise TypeError(f"{name} must be a real number, not {type(value).__name__}")
    try:
        number = float(value)
    except OverflowError:
        raise ValueError(f"{name} must be finite, not an int beyond the floats") from None
    if not math.isfinite(number):
        raise ValueError(f"{name} must be finite, not {value!r}")
    return number


def _text(name: str, value: Any) -> str:
    if not isinstance(value, str):
        raise TypeError(f"{name} must be a str, not {type(value).__name__}")
    return value


# Bytes of factors kept between the realisations of one building unless the
# caller says otherwise (what that holds: docs/windload.md, "Many
# realisations of one building").
FACTOR_MEMORY = 1 << 30


def simulate(
    stories: int,
    height: float,
    width: float,
    units: str = "m",
    *,
    wind_speed: float,
    drag_coefficient: float,
    exposure: str = "C",
    seed: int = 50,
) -> SimulationResult:
    """Simulates the wind loads of one building.

    Args:
        stories: number of floors, all of equal height (an int, above 0).
        height: total height of the building, in ``units``.
        width: width of the face the wind loads, in ``units``.
        units: length unit of ``height`` and ``width``: m, in, cm, mm or ft
            (or their long names, any letter case).
        wind_speed: design wind speed in miles per hour.
        drag_coefficient: drag coefficient of the building.
        exposure: exposure category of the site, "A", "B", "C" or "D".
        seed: seed of the random stream, a whole number from 1 to
            2^31 - 2 (:mod:`windload.seeds`: other seeds share these
            seeds' streams and raise ValueError); equal seeds give equal
            bits, different seeds different streams.

    With ``exposure="C"`` and ``seed=50`` the result is bit for bit that of
    ``Ventrix`` for the same building: the EVENT file's force series and
    pressure ranges. ``Ventrix`` itself always simulates with category C and
    seed 50, whatever its BIM file says; here both are yours to choose, and
    other values use the simulator's own exposure table and random stream.

    The building and the wind are checked by ``Ventrix``'s own code, with
    its messages: a building it rejects raises :class:`InputError`, as do
    an unknown unit and forces that are not finite. Arguments that no BIM
    file could hold are refused first: TypeError for a value of the wrong
    type (a bool or float for ``stories``, a str for a number, a non-str
    ``units``), ValueError for a number that is not finite, an exposure
    other than "A", "B", "C" or "D" (outside the simulator's table every
    force would be NaN) and text with a NUL character. A story count
    beyond 64 bits is refused by the builder as too large (or not above
    0). A call that succeeds writes nothing (the builder's
    "ZRB - to deal with seed and exposure condition" line is left out:
    here the caller deals with both).

    Ctrl-C: the call checks for signals between its stages and every few
    frequencies, so KeyboardInterrupt arrives within milliseconds, and the
    next call is whole. Only the main thread sees signals: a call in
    another thread runs to its end.

    Threads: the GIL is released while the simulation runs, and calls in
    different threads run at the same time, each giving the bits it gives
    alone.
    """
    check_seed(seed)
    records = _records(stories, height, width, units, wind_speed, drag_coefficient, exposure, 0)
    return _realisation(records, seed)


def realisations(
    stories: int,
    height: float,
    width: float,
    units: str = "m",
    *,
    wind_speed: float,
    drag_coefficient: float,
    exposure: str = "C",
    seeds: Iterable[int],
    factor_memory: int = FACTOR_MEMORY,
) -> Iterator[SimulationResult]:
    """The realisations of one building in one wind, one per seed, streamed.

    Takes the arguments of :func:`simulate`, with ``seeds`` in place of
    ``seed``: realisation r is bit for bit ``simulate(..., seed=seeds[r])``,
    each seed checked as there when its realisation is asked for.
    The building is checked at once (:class:`InputError` as in
    :func:`simulate`); the iterator then makes the realisations as they are
    asked for, two at a time (it takes the seeds two by two; each seed is
    checked, and each realisation fails, in its own turn), so a loop that
    drops each result holds about three at a time, whatever the number of
    seeds (which may be an endless iterator).

    The first realisation factors the cross-spectral matrix of each of the
    3000 frequencies and keeps the factors, up to ``factor_memory`` bytes
    (3000 n (n + 1) / 2 doubles for n floors; sizes in docs/windload.md);
    every later one reuses them and costs its random numbers,
    their weighting (one reading of the factors for two realisations) and
    the synthesis: about a third of a :func:`simulate` call at 100 floors,
    a fifth at 200. Frequencies beyond the budget are
    factored again for every realisation (``factor_memory=0``: each costs a
    whole call). The factors are freed with the iterator.

    Ctrl-C and threads: as :func:`simulate`, and between realisations.
    """
    records = _records(
        stories, height, width, units, wind_speed, drag_coefficient, exposure,
        _byte_count(factor_memory),
    )
    return _stream(records, iter(seeds))


def study_realisations(
    stories: int,
    height: float,
    width: float,
    units: str = "m",
    *,
    wind_speed: float,
    drag_coefficient: float,
    exposure: str = "C",
    building_id: str,
    event: int = 1,
    realisations: Iterable[int],
    study_seed: int,
    factor_memory: int = FACTOR_MEMORY,
) -> Iterator[SimulationResult]:
    """A study's realisations of one building's event, streamed: realisation
    r of each of ``realisations`` is the one ``wind_batch run --study``
    (``--seeds derived``) makes for the building ``building_id``, the event
    at position ``event`` (1-based) of its "Events" and the study seed,
    bit for bit: its normal variates come from the counter-based stream of
    :mod:`windload.streams`, keyed by the building's id, with the study seed,
    the event and r in the counter, and its synthesis is the study's own
    (a real transform of length 6000, within about 1e-12 of
    :func:`simulate`'s). Each r is made alone: any subset, in any order,
    on any machine, gives the same arrays.

    The building and wind are checked as in :func:`realisations`; r must be
    a whole number from 0 to 2^32 - 1, the study seed from 0 to 2^32 - 1.
    Factors, memory, Ctrl-C and threads as :func:`realisations`.
    """
    records = _records(
        stories, height, width, units, wind_speed, drag_coefficient, exposure,
        _byte_count(factor_memory),
    )
    key = streams.building_key(building_id)
    place = (streams.counter_word("study_seed", study_seed),
             streams.counter_word("event", event))
    return _study_stream(records, key, place, iter(realisations))


def _study_stream(checked: Tuple[Any, List[Message]], key: Tuple[int, int],
                  place: Tuple[int, int], wanted: Iterator[int]) -> Iterator[SimulationResult]:
    """Realisations two at a time, as :func:`_stream` makes them."""
    records, checks = checked
    while True:
        pair = []
        try:
            for _ in range(2):
                pair.append(streams.counter_word("realisation", next(wanted)))
        except StopIteration:
            pass
        except BaseException:
            for r in pair:
                yield _study_realisation(records, checks, key, place, [r])[0]
            raise
        if not pair:
            return
        yield from _study_realisation(records, checks, key, place, pair)
        if len(pair) < 2:
            return


def _study_realisation(records: Any, checks: List[Message], key: Tuple[int, int],
                       place: Tuple[int, int], wanted: List[int]) -> List[SimulationResult]:
    result, messages, ended = records.stream_record(key[0], key[1], place[0], place[1], wanted)
    return [SimulationResult(**arrays)
            for arrays in _outcome(result, checks + list(messages), ended, forward=False)]


def _byte_count(value: int) -> int:
    if isinstance(value, bool):
        raise TypeError("factor_memory must be an int, not bool")
    value = operator.index(value)
    if value < 0:
        raise ValueError(f"factor_memory must be 0 or more, not {value}")
    return min(value, sys.maxsize)


def _records(
    stories: int,
    height: float,
    width: float,
    units: str,
    wind_speed: float,
    drag_coefficient: float,
    exposure: str,
    factor_bytes: int,
) -> Tuple[Any, List[Message]]:
    """The checked building and wind of :func:`simulate`, ready for records,
    with the messages of the check: a record that fails ends the same run."""
    result, messages, ended = _ventrix.records(
        _stories(stories),
        _real("height", height),
        _real("width", width),
        _text("units", units),
        _real("wind_speed", wind_speed),
        _real("drag_coefficient", drag_coefficient),
        _text("exposure", exposure),
        factor_bytes,
    )
    return _outcome(result, messages, ended, forward=False), list(messages)


def _realisation(checked: Tuple[Any, List[Message]], seed: int) -> SimulationResult:
    records, checks = checked
    result, messages, ended = records.record([float(check_seed(seed))])
    return SimulationResult(**_outcome(result, checks + list(messages), ended, forward=False)[0])


def _stream(checked: Tuple[Any, List[Message]], seeds: Iterator[int]) -> Iterator[SimulationResult]:
    """Realisations two at a time where two good seeds are at hand: one
    reading of the kept factors weighs both. A pair that fails is made
    again one by one, so that each realisation succeeds or fails as its
    simulate call does, in its turn. A seed source that raises gets every
    realisation whose seed arrived first."""
    while True:
        try:
            first = next(seeds)
        except StopIteration:
            return
        try:
            second = next(seeds)
        except StopIteration:
            yield _realisation(checked, first)
            return
        except BaseException:
            yield _realisation(checked, first)
            raise
        pair = [first, second]
        try:
            wholes = [float(check_seed(seed)) for seed in pair]
        except ValueError:
            wholes = []
        result, _, ended = checked[0].record(wholes) if wholes else (None, [], True)
        if ended:
            yield from (_realisation(checked, seed) for seed in pair)
            continue
        yield from (SimulationResult(**arrays) for arrays in result)


def event(
    bim: Dict[str, Any], get_rv: bool = False, *, seed: int = 50, exposure: str = "C"
) -> Dict[str, Any]:
    """The EVENT document that ``Ventrix`` writes for a BIM document.

    Args:
        bim: the BIM document as ``json.load`` gives it (a dict with
            "GeneralInformation" and "Events").
        get_rv: as ``Ventrix --getRV``: simulate with 100 mph and drag 1.
        seed, exposure: the random stream and site of every stochastic
            event: ``Ventrix``'s own 50 and "C" unless given (whatever the
            BIM document says, as there); with others, each event's force
            series are those of :func:`simulate` with that seed and
            exposure.

    Returns:
        {"randomVariables": [], "Events": [...]} as plain Python values
        (dicts in the file's member order, lists, str, int, float); every
        force series is a list of 6000 floats. ``json.dumps`` of it holds
        the same values as the EVENT file (the file writes reals with 17
        significant digits).

    Raises:
        InputError: with ``Ventrix``'s message, where ``Ventrix`` would end
            with status 255 (a missing "Events" member, an invalid
            building or wind, ...).
        TypeError, ValueError: ``bim`` holds a value that JSON cannot
            (a non-str key, NaN, an int beyond 64 bits, text with a NUL
            character, ...). numpy's integers and floats are taken as
            ints and floats, as :func:`simulate` takes them.

    Messages that do not end the run (``Ventrix`` writes
    "ZRB - to deal with seed and exposure condition" for every stochastic
    event) are written to ``sys.stderr``; ``contextlib.redirect_stderr``
    keeps them.

    Threads: the GIL is released while the events are built, and held
    while the documents are converted; calls in different threads run at
    the same time (a file written by :func:`write_event` takes its turn
    with the other EVENT files being written).
    """
    return _outcome(*_ventrix.event(bim, bool(get_rv), *_wind(seed, exposure)))


def event_text(
    bim: Dict[str, Any], get_rv: bool = False, *, seed: int = 50, exposure: str = "C"
) -> bytes:
    """The EVENT file's bytes for a BIM document, as ``Ventrix`` writes
    them: for seed 50 and exposure C byte for byte ``Ventrix``'s file.

    Arguments, errors, messages and threads as :func:`event`.
    """
    return _outcome(*_ventrix.event_file(None, bim, bool(get_rv), *_wind(seed, exposure)))


def write_event(
    path: PathLike,
    bim: Dict[str, Any],
    get_rv: bool = False,
    *,
    seed: int = 50,
    exposure: str = "C",
) -> None:
    """Writes :func:`event_text` to ``path`` with ``Ventrix``'s own writer:
    a plain file replaced whole through a synced temporary beside it,
    keeping its mode, owner and group (docs/output-files.md).

    Raises:
        OSError: the file cannot be written (its errno and the path); a
            file that was there is then as it was.
        InputError, TypeError, ValueError: as :func:`event`; nothing is
            written.
    """
    target = _path(path)
    _written(_ventrix.event_file(target, bim, bool(get_rv), *_wind(seed, exposure)), path)


def realisation_event_text(bim: Dict[str, Any], realisation: SimulationResult) -> bytes:
    """The EVENT file's bytes for a BIM document with one stochastic event
    whose loads are ``realisation``'s, not simulated again: byte for byte
    :func:`event_text` ``(bim, seed=s, exposure=X)`` where ``realisation``
    is :func:`simulate` (or one of :func:`realisations`) of that event's
    building and wind with seed s and exposure X. Its force series are
    ``realisation.forces`` and its pressure ranges
    ``realisation.pressure_ranges``, as they are.

    Raises:
        ValueError: ``bim`` holds no stochastic event or several (use
            :func:`event_text`), or the arrays are not (6000, floors) and
            (floors, 2) or not finite.
        InputError: as :func:`event`, also when the event's building has
            another number of floors than ``realisation``.
        TypeError: as :func:`event`.
    """
    return _outcome(*_ventrix.event_file_with_loads(None, bim, *_loads(realisation)))


def write_realisation_event(
    path: PathLike, bim: Dict[str, Any], realisation: SimulationResult
) -> None:
    """Writes :func:`realisation_event_text` to ``path`` with ``Ventrix``'s
    own writer, as :func:`write_event` writes. Errors as both."""
    target = _path(path)
    _written(_ventrix.event_file_with_loads(target, bim, *_loads(realisation)), path)


def _loads(realisation: SimulationResult) -> Tuple[numpy.ndarray, float, numpy.ndarray]:
    if not isinstance(realisation, SimulationResult):
        raise TypeError(f"realisation must be a SimulationResult, not {type(realisation).__name__}")
    return realisation.forces, realisation.dt, realisation.pressure_ranges


def write_edp(path: PathLike, event: Dict[str, Any], sam: Dict[str, Any]) -> None:
    """Writes :func:`edp`'s document to ``path`` as ``Quillon --getRV``
    writes its EDP file: the same text, by the same writer (see
    :func:`write_event`). Errors as :func:`edp` and :func:`write_event`.
    """
    target = _path(path)
    _written(_quillon.write_edp(target, event, sam), path)


def _path(path: PathLike) -> str:
    target = os.fspath(path)
    if not isinstance(target, str):
        raise TypeError(f"path must be a str or a path, not {type(target).__name__}")
    if "\0" in target:
        raise ValueError("path holds a NUL character")
    return target


def _written(outcome: Tuple[Any, List[Message], bool], path: PathLike) -> None:
    error = _outcome(*outcome)
    if error != 0:
        raise OSError(error, os.strerror(error), os.fspath(path))


def _wind(seed: int, exposure: str) -> Tuple[str, float]:
    """The seed and exposure of a built event, checked as for simulate: the
    bindings refuse an exposure outside the simulator's table (the same
    check as simulate's) before any work."""
    return _text("exposure", exposure), float(check_seed(seed))


def edp(event: Dict[str, Any], sam: Dict[str, Any]) -> Dict[str, Any]:
    """The EDP document that ``Quillon --getRV`` writes.

    Args:
        event: an EVENT document, for instance from :func:`event`.
        sam: the SAM document (its "NodeMapping" and "ndm").

    Returns:
        {"RandomVariables": [], "total_number_edp": N,
        "EngineeringDemandParameters": [...]} as plain Python values.

    Raises:
        InputError: with ``Quillon``'s message where it would end with
            status 255 ("ERROR no patterns with Wind event", ...).

    ``Quillon``'s other messages (each event's dof numbers on standard
    error, a warning for events that are not of type "Wind" on standard
    output) go to ``sys.stderr`` and ``sys.stdout``.

    Threads: the GIL is released while the document is built; calls in
    different threads run at the same time (a file written by
    :func:`write_edp` takes its turn with the other EDP files being
    written).
    """
    return _outcome(*_quillon.edp(event, sam))
