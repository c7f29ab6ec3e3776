"""Units as the generator takes them, and the unit systems a report is written in."""
from dataclasses import dataclass

# The generator's unit table: millimetres per unit, and its stored constant
# inches per millimetre.
MM_PER_UNIT = {"m": 1000.0, "in": 25.4, "cm": 10.0, "mm": 1.0, "ft": 304.8}
INCHES_PER_MM = 0.03937007874015748
UNIT_NAMES = {
    "m": "m", "meter": "m", "meters": "m",
    "in": "in", "inch": "in", "inches": "in",
    "cm": "cm", "centimeter": "cm", "centimeters": "cm",
    "mm": "mm", "millimeter": "mm", "millimeters": "mm",
    "ft": "ft", "foot": "ft", "feet": "ft",
}
METRIC = {"m", "cm", "mm"}

# The simulator's conversions.
NEWTONS_PER_KIP = 4448.22
METRES_PER_INCH = 0.0254
MS_PER_MPH = 0.44704
# 1 lbf/ft^2 with the simulator's kip, so that psf = 144000 ksi up to rounding.
PA_PER_PSF = NEWTONS_PER_KIP / 1000.0 / 0.3048 ** 2


def length_unit(name):
    """(unit, recognised): the unit code the generator takes for `name` and
    whether it knew the name. Only A-Z are lowered, as the generator does; an
    unknown name leaves the lengths as they stand, i.e. taken as inches."""
    unit = UNIT_NAMES.get(name.encode("utf-8").lower().decode("utf-8"))
    return (unit, True) if unit else ("in", False)


def inches_per(unit):
    """Inches per `unit` as the generator computes the factor; a unit
    converted to itself is exactly 1, not the product of the constants."""
    return 1.0 if unit == "in" else MM_PER_UNIT[unit] * INCHES_PER_MM


@dataclass(frozen=True)
class UnitSystem:
    """The units one report is written in: each quantity's name and how many
    SI units (m, N, m/s, Pa) one of it is."""
    name: str           # "building" or "si"
    length: str
    metres: float       # per length unit
    force: str
    newtons: float      # per force unit
    speed: str
    ms: float           # m/s per speed unit
    pressure: str
    pascals: float      # per pressure unit

    @property
    def moment(self):
        return f"{self.force}·{self.length}"

    def table(self):
        """The units of every dimensional quantity of a summary, by kind."""
        return {"length": self.length, "force": self.force, "moment": self.moment,
                "speed": self.speed, "pressure": self.pressure, "time": "s",
                "frequency": "Hz", "forceSpectrum": f"{self.force}²/Hz",
                "momentSpectrum": f"({self.moment})²/Hz"}


SI = UnitSystem("si", "m", 1.0, "kN", 1000.0, "m/s", 1.0, "kPa", 1000.0)


def building_units(unit):
    """The building's own system: its length unit, kips, and psf for an
    imperial length (kPa for a metric one), mph (m/s)."""
    metres = inches_per(unit) * METRES_PER_INCH
    kips = NEWTONS_PER_KIP
    if unit in METRIC:
        return UnitSystem("building", unit, metres, "kips", kips, "m/s", 1.0, "kPa", 1000.0)
    return UnitSystem("building", unit, metres, "kips", kips, "mph", MS_PER_MPH, "psf",
                      PA_PER_PSF)


def unit_system(choice, unit):
    """The report's units for --units `choice` ("building" or "si")."""
    return SI if choice == "si" else building_units(unit)
