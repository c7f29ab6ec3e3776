"""The study's counter-based random streams: the building keys, and the
layout that makes each record's noise a pure function of where it lies.

Every building, event and realisation of a regional study gets its own
standard normals, computed by the C++ library ``random_streams``
(``study_normals``) from a key and a counter; nothing is carried from one
record to the next, so records can be made in any order, on any machine,
and give the same bits.

The layout, ``VERSION`` = "philox4x32-10/polar-own-log/1" (a change to any
bit below needs a new version):

- Generator ``GENERATOR`` = "philox4x32-10": Philox4x32 with 10 rounds
  (Random123), one call per block: (key, counter) -> four 32-bit words
  w0 w1 w2 w3.
- Key: (k0, k1) = :func:`building_key` of the building's id, the first 8
  bytes of SHA-256 of its UTF-8 bytes read as two little-endian uint32.
- Counter: c0 = block index within the record (0, 1, 2, ...),
  c1 = realisation, c2 = event (1-based position in the BIM file's
  "Events"), c3 = study seed (uint32).
- Uniforms: block b gives two, from x1 = w1 * 2^32 + w0 and
  x2 = w3 * 2^32 + w2: m = x >> 11 (53 bits) and
  v = (2m + 1 - 2^53) * 2^-53, i.e. 2u - 1 for u = (m + 1/2) 2^-53: exact,
  in the open interval (-1, 1), never 0, symmetric about 0.
- Normals: Marsaglia's polar method on (v1, v2) of each block in turn:
  s = v1 * v1 + v2 * v2; a block with s >= 1 is passed over; else
  t = sqrt(-2 log(s) / s) gives v1 * t, then v2 * t. An odd count drops the
  v2 * t of the last block used, so a shorter record is a prefix of a longer
  one. The logarithm is the library's own (``stream_log``, within 1 ulp,
  built of +, -, *, / alone), not the C library's, so the bits are the same
  on every processor.
- A record of an n-floor building is the simulator's 3000 x 2n draws in
  storage order (column after column): count = 6000 n. The 32-bit block
  index suffices up to 2^32 normals (the largest building, 357913 floors,
  needs 2147478000).
"""

from __future__ import annotations

import hashlib
import operator
import struct

__all__ = ["GENERATOR", "VERSION", "building_key", "key_text", "counter_word"]

GENERATOR = "philox4x32-10"
VERSION = "philox4x32-10/polar-own-log/1"
WORD = 2**32


def building_key(building_id: str) -> tuple[int, int]:
    """(k0, k1): the first 8 bytes of SHA-256 of the id's UTF-8 bytes, read
    as two little-endian uint32."""
    if not isinstance(building_id, str):
        raise TypeError(f"building id must be a str, not {type(building_id).__name__}")
    digest = hashlib.sha256(building_id.encode("utf-8")).digest()
    k0, k1 = struct.unpack("<II", digest[:8])
    return k0, k1


def key_text(building_id: str) -> str:
    """The key as results and records show it: k0 then k1, 8 hex digits each."""
    k0, k1 = building_key(building_id)
    return f"{k0:08x}{k1:08x}"


def counter_word(name: str, value: object) -> int:
    """`value` as a word of the counter: a whole number from 0 to 2^32 - 1."""
    if isinstance(value, bool):
        raise TypeError(f"{name} must be a whole number, not bool")
    try:
        value = operator.index(value)
    except TypeError:
        raise TypeError(f"{name} must be a whole number, not {type(value).__name__}") from None
    if not 0 <= value < WORD:
        raise ValueError(f"{name} must be a whole number from 0 to {WORD - 1}, not {value}")
    return value
