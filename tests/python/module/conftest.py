"""Fixtures: the built programs, run on documents."""

from __future__ import annotations

from pathlib import Path
from typing import Any, Dict

import pytest

from programs import Run, program, run_quillon, run_ventrix


def _program(variable: str) -> str:
    path = program(variable)
    if not path:
        pytest.skip(f"{variable} is not set (run through ctest, or build in build/)")
    return path


@pytest.fixture(scope="session")
def ventrix():
    """Runs Ventrix on a BIM document: ventrix(bim, tmp, get_rv=False) -> Run."""
    path = _program("VENTRIX")

    def run(bim: Dict[str, Any], tmp: Path, get_rv: bool = False) -> Run:
        return run_ventrix(path, bim, tmp, get_rv, bim_name="bim.json")

    return run


@pytest.fixture(scope="session")
def quillon():
    """Runs Quillon --getRV on an EVENT and a SAM document."""
    path = _program("QUILLON")

    def run(event: Dict[str, Any], sam: Dict[str, Any], tmp: Path) -> Run:
        return run_quillon(path, event, sam, tmp)

    return run
