"""Finding Ventrix, Quillon and wind_report, and describing them for provenance."""
import os
import pathlib
import shutil
import sys
from typing import Dict, Optional

from .files import sha256_file

TOOLS = pathlib.Path(__file__).resolve().parents[1]
SOURCE_BUILD = {"Ventrix": "build/event_generator/Ventrix",
                "Quillon": "build/edp_generator/Quillon"}


class ProgramError(Exception):
    """A program the batch needs cannot be found."""


def entry_folder() -> pathlib.Path:
    return pathlib.Path(os.path.realpath(sys.argv[0])).parent


def find_program(name: str, given: Optional[str]) -> Optional[str]:
    """--ventrix/--quillon PATH, else beside wind_batch (installed), else the
    source tree's build/, else PATH."""
    if given:
        path = pathlib.Path(given)
        if not (path.is_file() and os.access(path, os.X_OK)):
            raise ProgramError(f"{name} '{given}' is not an executable file")
        return str(path.resolve())
    candidates = [entry_folder() / name, TOOLS.parent / SOURCE_BUILD[name]]
    for path in candidates:
        if path.is_file() and os.access(path, os.X_OK):
            return str(path.resolve())
    found = shutil.which(name)
    return str(pathlib.Path(found).resolve()) if found else None


def find_report() -> list:
    """The command that runs wind_report: beside wind_batch, installed or in tools/."""
    for path in (entry_folder() / "wind_report", entry_folder() / "wind_report.py",
                 TOOLS / "wind_report.py"):
        if path.is_file():
            return [sys.executable, str(path)]
    found = shutil.which("wind_report")
    if not found:
        raise ProgramError("wind_report is not beside wind_batch nor on PATH")
    return [found]


def describe(path: Optional[str]) -> Optional[Dict[str, object]]:
    if path is None:
        return None
    # The programs have no version option: their digest identifies the build.
    return {"path": path, "sha256": sha256_file(pathlib.Path(path)),
            "bytes": os.path.getsize(path), "version": None}
