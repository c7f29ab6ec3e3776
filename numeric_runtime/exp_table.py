#!/usr/bin/env python3
"""Writes the table of exp_lanes: 2^(k/128) = H_k (1 + T_k), k = 0 ... 127.

H_k is the double nearest to 2^(k/128) and T_k the double nearest to
(2^(k/128) - H_k) / H_k, both from the exact root: floor(2^(k/128) 2^P) is
seven integer square roots of 2^(k + 128 P), and P = 400 fraction bits leave
no doubt about either rounding (the script checks that both ends of the
bracket round alike). Entry 2k is the bits of T_k, entry 2k + 1 those of
H_k less k << 45.
"""
import argparse
import struct
import sys
from fractions import Fraction
from math import isqrt
from typing import List

VERSION = "1.0"
FRACTION_BITS = 400


def nearest_double(q: Fraction) -> float:
    """The double nearest to q (ties to even) for a normal, non-zero q."""
    sign = -1 if q < 0 else 1
    q = abs(q)
    e = 0
    while q >= 2:
        q /= 2
        e += 1
    while q < 1:
        q *= 2
        e -= 1
    m = q * (1 << 52)
    low = m.numerator // m.denominator
    rest = m - low
    if rest > Fraction(1, 2) or (rest == Fraction(1, 2) and low % 2 == 1):
        low += 1
    return sign * float(Fraction(low, 1 << 52) * Fraction(2) ** e)


def bits(x: float) -> int:
    return struct.unpack("<Q", struct.pack("<d", x))[0]


def root_bracket(k: int) -> tuple:
    """2^(k/128) lies in [lo, hi), hi - lo = 2^-FRACTION_BITS."""
    v = 1 << (k + 128 * FRACTION_BITS)
    for _ in range(7):
        v = isqrt(v)  # floor(sqrt(floor(y))) = floor(sqrt(y)) for integers
    return Fraction(v, 1 << FRACTION_BITS), Fraction(v + 1, 1 << FRACTION_BITS)


def table() -> List[int]:
    entries: List[int] = []
    for k in range(128):
        lo, hi = root_bracket(k)
        h = nearest_double(lo)
        if h != nearest_double(hi):
            raise ArithmeticError(f"H_{k} is too close to a tie")
        t = 0.0
        if k > 0:
            t = nearest_double((lo - Fraction(h)) / Fraction(h))
            if t != nearest_double((hi - Fraction(h)) / Fraction(h)):
                raise ArithmeticError(f"T_{k} is too close to a tie")
        entries.append(bits(t))
        entries.append((bits(h) - (k << 45)) % (1 << 64))
    return entries


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--version", action="version", version=f"%(prog)s {VERSION}")
    parser.add_argument("output", nargs="?", default="-",
                        help="file to write the C++ initialiser to (default: standard output)")
    args = parser.parse_args()
    lines = ["// Written by exp_table.py; do not edit.\n"]
    entries = table()
    for i in range(0, len(entries), 2):
        lines.append(f"0x{entries[i]:016x}u, 0x{entries[i + 1]:016x}u,\n")
    text = "".join(lines)
    if args.output == "-":
        sys.stdout.write(text)
    else:
        with open(args.output, "w", encoding="ascii") as out:
            out.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
