"""Finding Ventrix, Quillon and wind_report, and describing them for provenance."""
import os
import pathlib
import shutil
import sys
from typing import Dict, Optional

from windload.batch.state.files import sha256_file

# The package's parent folder: build/python in a build tree, python/ in the sources.
PACKAGE_PARENT = pathlib.Path(__file__).resolve().parents[3]
BUILT = {"Ventrix": "event_generator/Ventrix", "Quillon": "edp_generator/Quillon"}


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
    candidates = [entry_folder() / name, PACKAGE_PARENT.parent / BUILT[name],
                  PACKAGE_PARENT.parent / "build" / BUILT[name]]
    for path in candidates:
        if path.is_file() and os.access(path, os.X_OK):
            return str(path.resolve())
    found = shutil.which(name)
    return str(pathlib.Path(found).resolve()) if found else None


def find_report() -> list:
    """The command that runs wind_report: this interpreter on this package's report."""
    return [sys.executable, str(PACKAGE_PARENT / "windload" / "report" / "__main__.py")]


def describe(path: Optional[str]) -> Optional[Dict[str, object]]:
    if path is None:
        return None
    # The programs have no version option: their digest identifies the build.
    return {"path": path, "sha256": sha256_file(pathlib.Path(path)),
            "bytes": os.path.getsize(path), "version": None}


def bindings() -> str:
    """The compiled simulator that a study runs in-process (its digest keys
    the study's results, as the programs' digests key theirs)."""
    try:
        from windload import _ventrix
    except ImportError as err:
        raise ProgramError(f"--study simulates with windload's bindings, which cannot be "
                           f"imported here: {err}")
    return str(pathlib.Path(_ventrix.__file__).resolve())
