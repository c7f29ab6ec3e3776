#include "rt_alloc.h"

#include <cstdio>
#include <cstdlib>

void rt_outOfMemory() {
  std::fputs("out of memory\n", stderr);
  std::exit(-1);
}

// An empty request may legitimately yield null, so only a failed non-empty
// request counts as exhaustion.
void* rt_malloc(size_t bytes) {
  void* p = std::malloc(bytes);
  if (p == nullptr && bytes != 0) {
    rt_outOfMemory();
  }
  return p;
}

void* rt_calloc(size_t count, size_t elementSize) {
  void* p = std::calloc(count, elementSize);
  if (p == nullptr && count != 0 && elementSize != 0) {
    rt_outOfMemory();
  }
  return p;
}
