#!/usr/bin/env python3
"""Writes the table of real_synthesis: C_u = cos(2 pi u / 6000), u = 0 ... 1500.

Every twiddle factor of the length-6000 real inverse DFT, and every constant
of its radix-3 and radix-5 butterflies, is cos or sin of 2 pi t / 6000 for an
integer t, and the quarter wave C_0 ... C_1500 gives them all by symmetry.
Each entry is the double nearest to the exact cosine: pi and the Taylor
series of cos are summed in decimal with 90 digits, which bounds the error of
the sum far below 10^-80; the script checks that both ends of that bracket
round to the same double. C_1500 = cos(pi/2) is 0 exactly.
"""
import argparse
import sys
from decimal import Decimal, getcontext
from fractions import Fraction
from typing import List

VERSION = "1.0"
QUARTER = 1500
DIGITS = 90
BRACKET = Fraction(1, 10**80)


def arctan_inverse(x: int) -> Decimal:
    """arctan(1/x) by its alternating series."""
    power = Decimal(1) / x
    total = power
    k = 1
    while True:
        power /= -x * x
        term = power / (2 * k + 1)
        if abs(term) < Decimal(10) ** -(DIGITS + 5):
            return total
        total += term
        k += 1


def pi() -> Decimal:
    """Machin's formula: pi = 16 arctan(1/5) - 4 arctan(1/239)."""
    return 16 * arctan_inverse(5) - 4 * arctan_inverse(239)


def cosine(x: Decimal) -> Decimal:
    """cos(x) for 0 <= x <= pi/2 by its Taylor series."""
    term = Decimal(1)
    total = term
    k = 0
    while abs(term) > Decimal(10) ** -(DIGITS + 5):
        term *= -x * x / ((2 * k + 1) * (2 * k + 2))
        total += term
        k += 1
    return total


def table() -> List[float]:
    getcontext().prec = DIGITS
    circle = 2 * pi()
    entries: List[float] = []
    for u in range(QUARTER + 1):
        if u == QUARTER:
            entries.append(0.0)
            continue
        exact = Fraction(cosine(circle * u / 6000))
        # float() of a Fraction is the nearest double, ties to even
        c = float(exact - BRACKET)
        if c != float(exact + BRACKET):
            raise ArithmeticError(f"C_{u} is too close to a tie")
        entries.append(c)
    return entries


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--version", action="version", version=f"%(prog)s {VERSION}")
    parser.add_argument("output", nargs="?", default="-",
                        help="file to write the C++ initialiser to (default: standard output)")
    args = parser.parse_args()
    lines = ["// Written by real_synthesis_table.py; do not edit.\n"]
    entries = table()
    for i in range(0, len(entries), 3):
        lines.append(" ".join(f"{c.hex()}," for c in entries[i:i + 3]) + "\n")
    text = "".join(lines)
    if args.output == "-":
        sys.stdout.write(text)
    else:
        with open(args.output, "w", encoding="ascii") as out:
            out.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
