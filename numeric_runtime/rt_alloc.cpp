#include "rt_alloc.h"

#include <cstdlib>

#include "rt_failure.h"

void rt_outOfMemory() {
  rt_reportMessage("out of memory\n");
  rt_endRun(-1);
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

void* rt_aligned_malloc(size_t alignment, size_t bytes) {
  void* p = nullptr;
  if (posix_memalign(&p, alignment, bytes) != 0 || (p == nullptr && bytes != 0)) {
    rt_outOfMemory();
  }
  return p;
}
