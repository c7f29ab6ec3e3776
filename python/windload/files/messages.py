"""Every line the two programs write, as their sources spell it.

A text keeps the program's printf fields (%s, %d), so it can be found
verbatim in the C++ sources (a test does) and matched against a line the
program wrote. `members` names the building's inputs the message is about,
so that a tool can show the values that caused it.
"""
import re
from dataclasses import dataclass, field
from typing import Optional, Tuple

from .members import GEOMETRY, WIND


@dataclass(frozen=True)
class Message:
    program: str                 # "Ventrix", "Quillon" or "both"
    text: str                    # without the trailing newline
    members: Tuple[str, ...] = ()
    kind: str = "error"          # "warning"; "chatter": written on every run, says nothing
    pattern: "re.Pattern" = field(init=False, repr=False, compare=False)

    def __post_init__(self) -> None:
        fields = re.split(r"%[sd]", self.text)
        expression = "(.*)".join(re.escape(part) for part in fields)
        object.__setattr__(self, "pattern", re.compile(expression))

    def matches(self, line: str) -> bool:
        return self.pattern.fullmatch(line) is not None


LENGTHS = GEOMETRY

MESSAGES = (
    Message("Ventrix", "FATAL ERROR - no bim or sam file provided"),
    Message("Ventrix", "FATAL ERROR - input file does not exist"),
    Message("Ventrix", "FATAL ERROR - input file conatins no Events key-pair"),
    Message("Ventrix", "ERROR no GeneralInformation in input"),
    Message("Ventrix", "ERROR no Length Units in GeneralInformation", ("units",)),
    Message("Ventrix", "Failed to parse %s unit: %s!!!", ("units",)),
    Message("Ventrix", "Unknown %s unit!!!", ("units",)),
    Message("Ventrix", "ERROR missing Information from GeneralInformation "
                       "(height, width, stories all neeed)", LENGTHS),
    Message("Ventrix", "ERROR missing Information from Event (windSpeed, exposureCategory, "
                       "dragCoefficient, seed all neeed)", WIND),
    Message("Ventrix", "Invalid numFloors must be greater than 0", ("stories",)),
    Message("Ventrix", "Invalid numFloors must not be greater than 357913", ("stories",)),
    Message("Ventrix", "Invalid height or width, both must be greater than 0",
            ("height", "width")),
    Message("Ventrix", "Invalid windSpeed, must be greater than 0", ("windSpeed",)),
    Message("Ventrix", "Invalid drag coefficient, must be greater than 0", ("dragCoefficient",)),
    Message("Ventrix", "ERROR floor %d: force or pressure not finite, inputs out of range",
            ("height", "width") + WIND),
    Message("Ventrix", "FATAL ERROR - cannot write EVENT file %s: %s"),
    Message("Ventrix", "ZRB - to deal with seed and exposure condition",
            kind="chatter"),
    Message("Quillon", "FATAL ERROR - no bim, sam, evt, or edp filefile provided"),
    Message("Quillon", "FATAL ERROR - cannot read %s file %s"),
    Message("Quillon", "WARNING event type %s not Wind NO OUTPUT", kind="warning"),
    Message("Quillon", "ERROR no patterns with Wind event"),
    Message("Quillon", "FATAL ERROR - total_number_edp would exceed 2147483647"),
    Message("Quillon", "FATAL ERROR - cannot write EDP file %s: %s"),
    Message("both", "out of memory"),
)


CHATTER = tuple(m for m in MESSAGES if m.kind == "chatter")


def find_message(line: str) -> Optional[Message]:
    """The message a line the programs wrote is an instance of, if any."""
    return next((m for m in MESSAGES if m.matches(line)), None)
