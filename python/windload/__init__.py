"""Stochastic wind loads of buildings, in-process.

The same C++ code as the command-line programs, called from Python:

- :func:`simulate` runs the wind-field simulator for one building and
  returns its floor forces, velocities and pressure ranges as numpy arrays;
- :func:`realisations` streams many realisations of one building, one per
  seed, each bit for bit its :func:`simulate` call, from factors made once;
- :func:`event_text` and :func:`write_event` give the EVENT file's text
  and write it with ``Ventrix``'s own writer, :func:`write_edp` the EDP file
  with ``Quillon``'s, for any seed and exposure;
  :func:`realisation_event_text` and :func:`write_realisation_event` the
  same EVENT file from a realisation already simulated;
- :func:`event` turns a BIM document into the EVENT document that
  ``Ventrix`` writes for it;
- :func:`edp` turns an EVENT and a SAM document into the EDP document that
  ``Quillon`` writes for them;
- :func:`reals` reads the numbers of a JSON list's text (an EVENT file's
  force series) into a float64 array, exactly as the json module does.

Threads: a call releases the GIL while the C++ code runs, and holds it only
while it converts Python values to the programs' and back. The simulator's
state (transform tables, the random stream) is each thread's own and each
call keeps its own messages, so calls from several threads run at the same
time, each with the bits it gives alone; only the writing of an output file
(:func:`write_event`, :func:`write_edp`, ...) takes turns, one file of each
program at a time. Ctrl-C reaches calls in the main thread, the only one
that sees signals; calls in other threads run to their end.

Failures: an input that a program rejects raises :class:`InputError`
carrying the program's own message; storage that cannot be obtained raises
:class:`MemoryError`. The C++ code never ends the interpreter, and the next
call works as if the failed one had not happened.

Orientation: every array of time series, here and in the subpackages (the
forces of :func:`simulate`, of an EVENT file read by :mod:`windload.files`,
and of the tools built on them), is (steps, floors): rows are time steps, one
column per floor, lowest floor first; the EVENT file's per-floor lists are
its columns.

Seeds: :mod:`windload.seeds` says which seeds are accepted (the whole
numbers 1 to 2^31 - 2, each its own random stream), where each lies on the
generator's cycle, and how a study spaces its realisations along it.

Streams: :mod:`windload.streams` gives the building keys and the layout of
the study's counter-based random streams (Philox4x32-10), whose records are
a pure function of building, event, realisation and study seed.

:mod:`windload.response` (bindings too) gives a building's linear response
to floor forces: displacement, drift and floor acceleration, or their peaks.

Subpackages: :mod:`windload.files` (reading the building and EVENT files),
:mod:`windload.report` (the validation report, ``wind_report``) and
:mod:`windload.batch` (many buildings, locally or on Slurm, ``wind_batch``).
They import no compiled code of their own and work without the bindings;
the names above load the bindings (and numpy) on first use, and each
subpackage loads when it is first named (``windload.seeds`` works after
``import windload``), so ``import windload`` stays cheap.
"""

from __future__ import annotations

import importlib
import pkgutil
from typing import Any, List

__version__ = "1.2.0"
__all__ = [
    "InputError", "SimulationResult", "simulate", "realisations", "study_realisations", "event",
    "event_text",
    "write_event", "realisation_event_text", "write_realisation_event", "edp", "write_edp",
    "reals",
    "FACTOR_MEMORY",
]


def _subpackages() -> List[str]:
    return [m.name for m in pkgutil.iter_modules(__path__) if not m.name.startswith("_")]


def __getattr__(name: str) -> Any:
    if name in _subpackages():
        return importlib.import_module(f".{name}", __name__)
    if name not in __all__:
        raise AttributeError(f"module 'windload' has no attribute '{name}'")
    return getattr(importlib.import_module("._core", __name__), name)


def __dir__() -> List[str]:
    """The package's own names: the bindings' (where they are built), the
    subpackages and the version."""
    try:
        importlib.import_module("._core", __name__)
        bound = __all__
    except ImportError:
        bound = []
    return sorted({*bound, *_subpackages(), "__version__"})
