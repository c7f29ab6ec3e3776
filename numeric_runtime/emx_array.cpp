/*
 * Manages growable arrays whose extents, storage and capacity sit in one heap record. Numerical
 * code initialises an empty record, writes new extents into size, then calls an ensure-capacity
 * routine, which reallocates only when the element count exceeds the capacity. The create routines
 * instead give a record with its extents already filled in, either owning its storage or wrapping
 * a caller's buffer. canFreeData carries that ownership through growth and release.
 */
#include "emx_array.h"

#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "rt_alloc.h"

// An extent of zero gives 0, while no dimensions at all give 1, the empty product.
int32_t emxNumel(const int32_t* size, int numDimensions) {
  // Unsigned products wrap where signed ones would be undefined.
  uint32_t n = 1;
  for (int i = 0; i < numDimensions; i++) {
    n *= static_cast<uint32_t>(size[i]);
  }
  return static_cast<int32_t>(n);
}

int32_t emxNewCapacity(int32_t allocatedSize, int32_t numel) {
  // Growth starts at 16 and doubles: from 0 to hold 100 elements it goes 16, 32, 64, 128. Requests
  // that keep growing by a little thus reallocate rarely.
  int32_t capacity = allocatedSize < 16 ? 16 : allocatedSize;
  // Doubling would overflow past 2^30 elements; jump to the 32-bit limit.
  while (capacity < numel) {
    if (capacity > 1073741823) {
      capacity = 2147483647;
    } else {
      capacity *= 2;
    }
  }
  return capacity;
}

namespace {

// The real and complex records share one layout, so each routine is written
// once over the element type.
template <typename Array>
void initArray(Array** pEmxArray, int numDimensions) {
  Array* a = static_cast<Array*>(rt_malloc(sizeof(Array)));
  a->data = nullptr;
  a->numDimensions = numDimensions;
  a->size = static_cast<int32_t*>(rt_calloc(static_cast<size_t>(numDimensions), sizeof(int32_t)));
  a->allocatedSize = 0;
  // True although there is no storage yet; data is null, so freeArray has nothing to release until
  // the first growth.
  a->canFreeData = true;
  *pEmxArray = a;
}

template <typename Array>
void ensureCapacity(Array* a, int oldNumel) {
  using Element = typename std::remove_pointer<decltype(a->data)>::type;
  // A negative count would become a huge size_t in the memcpy below.
  if (oldNumel < 0) {
    oldNumel = 0;
  }
  const int32_t newNumel = emxNumel(a->size, a->numDimensions);
  // Shrinking or fitting extents keep the storage and its old contents, so elements are neither
  // moved nor cleared.
  if (newNumel <= a->allocatedSize) {
    return;
  }
  const int32_t capacity = emxNewCapacity(a->allocatedSize, newNumel);
  Element* storage =
      static_cast<Element*>(rt_calloc(static_cast<size_t>(capacity), sizeof(Element)));
  if (a->data != nullptr) {
    // Copies in linear order, not by subscript: if the number of rows changed, old elements appear
    // at other row and column positions. oldNumel must not exceed what the old storage holds.
    std::memcpy(storage, a->data, sizeof(Element) * static_cast<size_t>(oldNumel));
    if (a->canFreeData) {
      std::free(a->data);
    }
  }
  a->data = storage;
  a->allocatedSize = capacity;
  // The record now owns its storage even if it began as a wrapper; the caller's buffer was left
  // alone above, and later writes no longer reach it.
  a->canFreeData = true;
}

template <typename Array>
void freeArray(Array** pEmxArray) {
  Array* a = *pEmxArray;
  if (a == nullptr) {
    return;
  }
  // A wrapped buffer stays with its owner, while the size vector and the record itself are
  // released in either case.
  if (a->data != nullptr && a->canFreeData) {
    std::free(a->data);
  }
  std::free(a->size);
  std::free(a);
  *pEmxArray = nullptr;
}

// The record of the create routines: extents copied, storage still unset.
emxArray_real_T* createRecord(int numDimensions, const int* size) {
  emxArray_real_T* a;
  emxInit_real_T(&a, numDimensions);
  for (int i = 0; i < numDimensions; i++) {
    a->size[i] = size[i];
  }
  a->numDimensions = numDimensions;
  // The capacity is the exact element count, not rounded up: 3 by 4 gives 12, and growing to 13
  // then moves to 16.
  a->allocatedSize = emxNumel(a->size, numDimensions);
  return a;
}

emxArray_real_T* createOwned(int numDimensions, const int* size) {
  emxArray_real_T* a = createRecord(numDimensions, size);
  a->data = static_cast<double*>(rt_calloc(static_cast<size_t>(a->allocatedSize), sizeof(double)));
  return a;
}

emxArray_real_T* createWrapper(double* data, int numDimensions, const int* size) {
  emxArray_real_T* a = createRecord(numDimensions, size);
  a->data = data;
  // Keeps both growth and release from freeing the caller's buffer, which must stay alive as long
  // as the record uses it.
  a->canFreeData = false;
  return a;
}

}  // namespace

void emxInit_real_T(emxArray_real_T** pEmxArray, int numDimensions) {
  initArray(pEmxArray, numDimensions);
}

void emxInit_real_T1(emxArray_real_T** pEmxArray, int numDimensions) {
  initArray(pEmxArray, numDimensions);
}

void emxInit_creal_T(emxArray_creal_T** pEmxArray, int numDimensions) {
  initArray(pEmxArray, numDimensions);
}

void emxInit_creal_T1(emxArray_creal_T** pEmxArray, int numDimensions) {
  initArray(pEmxArray, numDimensions);
}

void emxEnsureCapacity_real_T(emxArray_real_T* emxArray, int oldNumel) {
  ensureCapacity(emxArray, oldNumel);
}

void emxEnsureCapacity_real_T1(emxArray_real_T* emxArray, int oldNumel) {
  ensureCapacity(emxArray, oldNumel);
}

void emxEnsureCapacity_creal_T(emxArray_creal_T* emxArray, int oldNumel) {
  ensureCapacity(emxArray, oldNumel);
}

void emxEnsureCapacity_creal_T1(emxArray_creal_T* emxArray, int oldNumel) {
  ensureCapacity(emxArray, oldNumel);
}

void emxFree_real_T(emxArray_real_T** pEmxArray) {
  freeArray(pEmxArray);
}

void emxFree_creal_T(emxArray_creal_T** pEmxArray) {
  freeArray(pEmxArray);
}

void emxInitArray_real_T(emxArray_real_T** pEmxArray, int numDimensions) {
  emxInit_real_T(pEmxArray, numDimensions);
}

emxArray_real_T* emxCreate_real_T(int rows, int cols) {
  const int size[2] = {rows, cols};
  return createOwned(2, size);
}

emxArray_real_T* emxCreateND_real_T(int numDimensions, const int* size) {
  return createOwned(numDimensions, size);
}

emxArray_real_T* emxCreateWrapper_real_T(double* data, int rows, int cols) {
  const int size[2] = {rows, cols};
  return createWrapper(data, 2, size);
}

emxArray_real_T* emxCreateWrapperND_real_T(double* data, int numDimensions, const int* size) {
  return createWrapper(data, numDimensions, size);
}

void emxDestroyArray_real_T(emxArray_real_T* emxArray) {
  // Works on a copy of the pointer, so the caller's own pointer is not reset to null, unlike with
  // emxFree_real_T, and must not be used again.
  emxFree_real_T(&emxArray);
}
