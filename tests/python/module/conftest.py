"""Shared fixtures: the built programs and running them on documents."""

from __future__ import annotations

import json
import os
import subprocess
from dataclasses import dataclass
from pathlib import Path
from typing import Any, Dict, List

import pytest


@dataclass
class Run:
    status: int
    stdout: str
    stderr: str
    output: bytes  # the output file's bytes, b"" when none was written


def _program(variable: str) -> str:
    path = os.environ.get(variable)
    if not path:
        pytest.skip(f"{variable} is not set (run through ctest)")
    return path


@pytest.fixture(scope="session")
def ventrix():
    """Runs Ventrix on a BIM document: ventrix(bim, get_rv=False) -> Run."""
    program = _program("VENTRIX")

    def run(bim: Dict[str, Any], tmp: Path, get_rv: bool = False) -> Run:
        (tmp / "bim.json").write_text(json.dumps(bim))
        args = [program, "--filenameBIM", "bim.json", "--filenameEVENT", "EVENT.json"]
        if get_rv:
            args.append("--getRV")
        return _run(args, tmp, tmp / "EVENT.json")

    return run


@pytest.fixture(scope="session")
def quillon():
    """Runs Quillon --getRV on an EVENT and a SAM document."""
    program = _program("QUILLON")

    def run(event: Dict[str, Any], sam: Dict[str, Any], tmp: Path) -> Run:
        (tmp / "event.json").write_text(json.dumps(event))
        (tmp / "sam.json").write_text(json.dumps(sam))
        args = [program, "--filenameBIM", "bim.json", "--filenameEVENT", "event.json",
                "--filenameSAM", "sam.json", "--filenameEDP", "EDP.json", "--getRV"]
        return _run(args, tmp, tmp / "EDP.json")

    return run


def _run(args: List[str], cwd: Path, output: Path) -> Run:
    if output.exists():
        output.unlink()
    done = subprocess.run(args, cwd=cwd, capture_output=True, text=True)
    data = output.read_bytes() if output.exists() else b""
    return Run(done.returncode, done.stdout, done.stderr, data)


def bim(stories: int, height: float, width: float, length: str = "m", wind_speed: float = 100,
        drag: float = 1.3, **extra: Any) -> Dict[str, Any]:
    """A BIM document with one stochastic wind event."""
    event = {"type": "StochasticWindInput-KwonKareem2006", "windSpeed": wind_speed,
             "exposureCategory": "C", "dragCoefficient": drag, "seed": 1}
    event.update(extra)
    return {"GeneralInformation": {"units": {"length": length}, "height": height,
                                   "width": width, "stories": stories},
            "Events": [event]}
