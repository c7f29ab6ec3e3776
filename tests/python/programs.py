"""Running the two programs on documents, as their users run them.

The programs are the ones VENTRIX and QUILLON name (see support.py).
"""
from __future__ import annotations

import json
import os
import subprocess
from dataclasses import dataclass
from pathlib import Path
from typing import Any, Dict, List, Optional

import support  # noqa: F401  (fills in the programs' variables outside ctest)

STOCHASTIC = "StochasticWindInput-KwonKareem2006"


@dataclass
class Run:
    status: int
    stdout: str
    stderr: str
    output: bytes  # the output file's bytes, b"" when none was written


def program(variable: str) -> Optional[str]:
    """The program VENTRIX or QUILLON names, or None."""
    return os.environ.get(variable) or None


def wind_event(wind_speed: float = 100, drag: float = 1.3, **extra: Any) -> Dict[str, Any]:
    """One stochastic wind event as a BIM file holds it."""
    event = {"type": STOCHASTIC, "windSpeed": wind_speed, "exposureCategory": "C",
             "dragCoefficient": drag, "seed": 1}
    event.update(extra)
    return event


def bim(stories: int, height: float, width: float, length: str = "m", wind_speed: float = 100,
        drag: float = 1.3, **extra: Any) -> Dict[str, Any]:
    """A BIM document with one stochastic wind event."""
    return {"GeneralInformation": {"units": {"length": length}, "height": height,
                                   "width": width, "stories": stories},
            "Events": [wind_event(wind_speed, drag, **extra)]}


def run_ventrix(ventrix: str, document: Dict[str, Any], folder: Path, get_rv: bool = False,
                bim_name: str = "BIM.json", event_name: str = "EVENT.json") -> Run:
    """Ventrix on `document`, written to folder/bim_name, in folder."""
    (folder / bim_name).write_text(json.dumps(document))
    args = [ventrix, "--filenameBIM", bim_name, "--filenameEVENT", event_name]
    if get_rv:
        args.append("--getRV")
    return _run(args, folder, folder / event_name)


def run_quillon(quillon: str, event: Dict[str, Any], sam: Dict[str, Any], folder: Path,
                bim_name: str = "bim.json") -> Run:
    """Quillon --getRV on an EVENT and a SAM document, in folder."""
    (folder / "event.json").write_text(json.dumps(event))
    (folder / "sam.json").write_text(json.dumps(sam))
    args = [quillon, "--filenameBIM", bim_name, "--filenameEVENT", "event.json",
            "--filenameSAM", "sam.json", "--filenameEDP", "EDP.json", "--getRV"]
    return _run(args, folder, folder / "EDP.json")


def _run(args: List[str], cwd: Path, output: Path) -> Run:
    if output.exists():
        output.unlink()
    done = subprocess.run(args, cwd=cwd, capture_output=True, text=True)
    data = output.read_bytes() if output.exists() else b""
    return Run(done.returncode, done.stdout, done.stderr, data)
