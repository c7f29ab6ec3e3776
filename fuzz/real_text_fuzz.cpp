// The reals' text of the EVENT file against jansson's own text of the same
// real, on doubles made of the input's bytes (eight at a time, the last
// ones padded with zeros); NaNs and infinities, which jansson cannot hold,
// are left out.
#include <jansson.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "real_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  json_t* real = json_real(0.0);
  for (size_t at = 0; at < size; at += sizeof(double)) {
    uint64_t bits = 0;
    std::memcpy(&bits, data + at, size - at < sizeof bits ? size - at : sizeof bits);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    if (!std::isfinite(value)) {
      continue;
    }
    json_real_set(real, value);
    char expected[64];
    const size_t expectedSize = json_dumpb(real, expected, sizeof expected, JSON_ENCODE_ANY);
    char actual[kRealTextRoom];
    const size_t actualSize = static_cast<size_t>(writeRealText(actual, value) - actual);
    if (expectedSize == 0 || actualSize != expectedSize ||
        std::memcmp(actual, expected, actualSize) != 0) {
      std::fprintf(stderr, "RULE BROKEN: the text of %016llx is %.*s, jansson writes %.*s\n",
                   static_cast<unsigned long long>(bits), static_cast<int>(actualSize), actual,
                   static_cast<int>(expectedSize), expected);
      std::abort();
    }
  }
  json_decref(real);
  return 0;
}
