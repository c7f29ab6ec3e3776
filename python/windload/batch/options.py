"""What every building of a run is done with, as the command line gave it."""
import pathlib
from dataclasses import dataclass
from typing import List, Optional

from windload.batch.inventory.read import Building
from windload.batch.work.limits import Limits
from windload.batch.study.plan import StudySettings


@dataclass(frozen=True)
class Options:
    out: pathlib.Path              # the output folder, absolute
    ventrix: Optional[str]         # the programs; a study runs neither
    quillon: Optional[str]
    report: Optional[List[str]]    # the wind_report command, when --report
    get_rv: bool
    keep: str                      # all, edp or none
    study: Optional[StudySettings] = None   # --study: simulated in-process by windload
    limits: Limits = Limits()      # per building; none unless given
    units: str = "building"        # floors.csv's: building or si
    series: Optional[str] = None   # "npz": each building's forces in DIR/series/
    response: bool = False         # each building's demands from its linear model


@dataclass
class Shard:
    index: int
    count: int

    @property
    def tag(self) -> str:
        return f"shard-{self.index}-of-{self.count}"

    def slice(self, buildings: List[Building]) -> List[Building]:
        n = len(buildings)
        return buildings[self.index * n // self.count:(self.index + 1) * n // self.count]
