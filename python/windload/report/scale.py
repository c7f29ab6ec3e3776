"""The report's unit system applied to the analysis' quantities.

The analysis works in the file's kips, in metres and m/s; a Scale turns each
kind of quantity into the units of the report (--units) and names the unit.
"""
from dataclasses import dataclass

from windload.files.units import METRES_PER_INCH, NEWTONS_PER_KIP, UnitSystem


@dataclass(frozen=True)
class Scale:
    units: UnitSystem

    @property
    def per_kip(self):
        return NEWTONS_PER_KIP / self.units.newtons

    def force(self, kips):
        return kips * self.per_kip

    def moment(self, kip_metres):
        return kip_metres * self.per_kip / self.units.metres

    def length(self, metres):
        return metres / self.units.metres

    def speed(self, ms):
        return ms / self.units.ms

    def pressure(self, ksi):
        return ksi * NEWTONS_PER_KIP / METRES_PER_INCH ** 2 / self.units.pascals

    def force_spectrum(self, kips2_per_hz):
        return kips2_per_hz * self.per_kip ** 2

    def load(self, kind, value):
        """A GlobalLoad's value (kind "force" or "moment") in report units."""
        return self.force(value) if kind == "force" else self.moment(value)

    def load_unit(self, kind):
        return self.units.force if kind == "force" else self.units.moment

    def force_text(self, kips):
        return f"{self.force(kips):.4g} {self.units.force}"
