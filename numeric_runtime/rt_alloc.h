// Checked storage requests: a request that cannot be met ends the process
// with a message instead of handing a null pointer to code that would crash
// on it or leave an array half-built.
#pragma once

#include <cstddef>
#include <cstdlib>

// Reports "out of memory" and ends the run with status -1 (rt_failure.h).
[[noreturn]] void rt_outOfMemory();

// malloc and calloc that never return null for a non-empty request; calloc
// also rejects a count * elementSize that overflows size_t.
void* rt_malloc(size_t bytes);
void* rt_calloc(size_t count, size_t elementSize);
// rt_malloc's block at a multiple of alignment (a power of two, at least
// sizeof(void*)); released with free.
void* rt_aligned_malloc(size_t alignment, size_t bytes);

// A standard-library allocator over rt_malloc: containers that may live
// across an exit() in the middle of a run take their storage from malloc,
// as every other block of the run, and end the run with "out of memory"
// when there is none.
template <class T>
struct RtAllocator {
  using value_type = T;
  RtAllocator() = default;
  template <class U>
  RtAllocator(const RtAllocator<U>&) {}
  T* allocate(size_t count) {
    return static_cast<T*>(rt_malloc(count * sizeof(T)));
  }
  void deallocate(T* block, size_t) {
    std::free(block);
  }
};

template <class T, class U>
bool operator==(const RtAllocator<T>&, const RtAllocator<U>&) {
  return true;
}

template <class T, class U>
bool operator!=(const RtAllocator<T>&, const RtAllocator<U>&) {
  return false;
}
