"""The text jansson's json_dumps writes with flags 0, for Python values.

Written from the library's rules, independently of the programs: members
and elements separated by ", ", keys by ": ", reals as printf's "%.17g"
with ".0" added when neither "." nor "e" shows and the exponent without "+"
or leading zeros, strings escaped only for '"', '\\\\' and control
characters.
"""

from __future__ import annotations

import re
from typing import Any

_SHORT_ESCAPES = {'"': '\\"', "\\": "\\\\", "\b": "\\b", "\t": "\\t", "\n": "\\n",
                  "\f": "\\f", "\r": "\\r"}
_NEEDS_ESCAPE = re.compile(r'["\\\x00-\x1f]')


def _escape(match: re.Match) -> str:
    c = match.group(0)
    return _SHORT_ESCAPES.get(c) or "\\u%04X" % ord(c)


def _real(x: float) -> str:
    text = "%.17g" % x
    if "." not in text and "e" not in text:
        text += ".0"
    mantissa, e, exponent = text.partition("e")
    if e:
        sign = "-" if exponent.startswith("-") else ""
        text = mantissa + "e" + sign + exponent.lstrip("+-").lstrip("0")
    return text


def dumps(value: Any) -> str:
    if value is None:
        return "null"
    if value is True:
        return "true"
    if value is False:
        return "false"
    if isinstance(value, int):
        return str(value)
    if isinstance(value, float):
        return _real(value)
    if isinstance(value, str):
        return '"' + _NEEDS_ESCAPE.sub(_escape, value) + '"'
    if isinstance(value, dict):
        return "{" + ", ".join(dumps(k) + ": " + dumps(v) for k, v in value.items()) + "}"
    if isinstance(value, (list, tuple)):
        return "[" + ", ".join(dumps(v) for v in value) + "]"
    raise TypeError(type(value).__name__)
