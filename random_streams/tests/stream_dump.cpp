// Reads requests from standard input, one a line, and answers each on one
// line of standard output, in hexadecimal (for test_reference.py):
//   words K0 K1 SEED EVENT REALISATION BLOCK  -> the four Philox words
//   normals K0 K1 SEED EVENT REALISATION COUNT -> the bits of COUNT normals
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

#include "study_stream.h"

int main() {
  char kind[16];
  StreamKey key;
  StreamPlace place;
  unsigned long long last;
  while (std::scanf("%15s %" SCNu32 " %" SCNu32 " %" SCNu32 " %" SCNu32 " %" SCNu32 " %llu", kind,
                    &key.k0, &key.k1, &place.studySeed, &place.event, &place.realisation,
                    &last) == 7) {
    if (std::strcmp(kind, "words") == 0) {
      const auto words = study_words(key, place, static_cast<uint32_t>(last));
      std::printf("%08" PRIx32 " %08" PRIx32 " %08" PRIx32 " %08" PRIx32 "\n", words[0], words[1],
                  words[2], words[3]);
    } else {
      std::vector<double> values(last);
      study_normals(key, place, values.data(), values.size());
      for (size_t i = 0; i < values.size(); i++) {
        uint64_t bits;
        std::memcpy(&bits, &values[i], sizeof bits);
        std::printf(i ? " %016" PRIx64 : "%016" PRIx64, bits);
      }
      std::printf("\n");
    }
  }
  return 0;
}
