"""What every building of a run is done with, as the command line gave it."""
import pathlib
from dataclasses import dataclass
from typing import List, Optional

from windload.batch.work.limits import Limits
from windload.batch.study.plan import StudySettings


@dataclass(frozen=True)
class Options:
    out: pathlib.Path              # the output folder, absolute
    ventrix: str
    quillon: Optional[str]
    report: Optional[List[str]]    # the wind_report command, when --report
    get_rv: bool
    keep: str                      # all, edp or none
    study: Optional[StudySettings] = None   # --study: simulated in-process by windload
    limits: Limits = Limits()      # per building; none unless given
    units: str = "building"        # floors.csv's: building or si
    series: Optional[str] = None   # "npz": each building's forces in DIR/series/
