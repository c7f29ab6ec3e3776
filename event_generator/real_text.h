// The text jansson's default encoding gives a real: printf's "%.17g" with
// "." as the decimal point, ".0" appended when the text holds neither "."
// nor "e", and no "+" and no leading zeros in the exponent (0.1 is
// 0.10000000000000001, 2 is 2.0, 1e+20 is 1e20, -0 is -0.0). Written
// straight from the double, with no jansson value and no stdio call.
#pragma once

#include <cstddef>

// The longest text (a sign, 17 digits, a point and an exponent "e-324")
// has 24 bytes; writing it takes this much room.
constexpr size_t kRealTextRoom = 40;

// Writes the text of value, which must be finite, at out, which has room
// for kRealTextRoom bytes, and returns the end of the text (no terminating
// zero follows it).
char* writeRealText(char* out, double value);
