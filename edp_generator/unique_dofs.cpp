#include "unique_dofs.h"

#include "checked_json.h"
#include "failure.h"
#include "input_files.h"

#include <cstdlib>
#include <cstring>

namespace {

// An open-addressing hash set beside the ordered list, so that a pattern's
// number is looked up in constant time, not against every number before it.
// A slot holds 1 + the number's position in the list; 0 marks it empty.
struct NumberSet {
  size_t* slots;
  size_t mask;  // slot count - 1; the count is a power of two
};

// At least twice as many slots as there can be numbers, so the set is never
// more than half full and a probe ends after a few slots.
NumberSet makeNumberSet(size_t maxNumbers) {
  size_t slotCount = 2;
  while (slotCount < maxNumbers * 2) {
    if (slotCount > SIZE_MAX / 2 / sizeof(size_t))
      exitOutOfMemory();
    slotCount *= 2;
  }
  NumberSet set;
  set.slots = static_cast<size_t*>(allocateOrExit(slotCount * sizeof(size_t)));
  memset(set.slots, 0, slotCount * sizeof(size_t));
  set.mask = slotCount - 1;
  return set;
}

// Mixes all 32 bits into the low ones the mask keeps, so that numbers in
// steps (1, 2, 3, ... or 6, 12, 18, ...) spread over the slots.
size_t firstSlot(int32_t number, size_t mask) {
  uint64_t h = static_cast<uint32_t>(number);
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  h ^= h >> 33;
  return static_cast<size_t>(h) & mask;
}

// Adds the number at position `position` of the list unless the set holds it
// already; returns whether it was added.
bool insertNew(NumberSet* set, const int32_t* numbers, int32_t number, size_t position) {
  for (size_t slot = firstSlot(number, set->mask);; slot = (slot + 1) & set->mask) {
    const size_t held = set->slots[slot];
    if (held == 0) {
      set->slots[slot] = position + 1;
      return true;
    }
    if (numbers[held - 1] == number)
      return false;
  }
}

}  // namespace

UniqueDofs collectUniqueDofs(const json_t* patterns, json_t* sharedDofs) {
  const size_t patternCount = json_array_size(patterns);
  UniqueDofs unique;
  unique.numbers = static_cast<int32_t*>(allocateOrExit(patternCount * sizeof(int32_t)));
  unique.count = 0;
  NumberSet seen = makeNumberSet(patternCount);
  for (size_t i = 0; i < patternCount; ++i) {
    json_t* dof = json_object_get(json_array_get(patterns, i), "dof");
    const int32_t number = int32OrZero(dof);
    if (!insertNew(&seen, unique.numbers, number, unique.count))
      continue;
    unique.numbers[unique.count] = number;
    ++unique.count;
    if (json_is_integer(dof))
      appendShared(sharedDofs, dof);
    else
      appendNew(sharedDofs, json_integer(0));
  }
  free(seen.slots);
  return unique;
}

void releaseUniqueDofs(UniqueDofs* unique) {
  free(unique->numbers);
  unique->numbers = nullptr;
  unique->count = 0;
}
