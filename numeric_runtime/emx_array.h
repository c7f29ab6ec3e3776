// Dynamic column-major arrays of doubles and complex doubles.
#pragma once

#include <cstdint>

struct creal_T {
  double re;
  double im;
};

struct emxArray_real_T {
  double* data;
  int32_t* size;
  int32_t allocatedSize;
  int32_t numDimensions;
  bool canFreeData;
};

struct emxArray_creal_T {
  creal_T* data;
  int32_t* size;
  int32_t allocatedSize;
  int32_t numDimensions;
  bool canFreeData;
};

// Product of the extents, wrapping like signed 32-bit arithmetic.
int32_t emxNumel(const int32_t* size, int numDimensions);
// Capacity after a growth from allocatedSize to hold numel elements.
int32_t emxNewCapacity(int32_t allocatedSize, int32_t numel);

void emxInit_real_T(emxArray_real_T** pEmxArray, int numDimensions);
void emxInit_real_T1(emxArray_real_T** pEmxArray, int numDimensions);
void emxInit_creal_T(emxArray_creal_T** pEmxArray, int numDimensions);
void emxInit_creal_T1(emxArray_creal_T** pEmxArray, int numDimensions);

// Call after writing the new extents into size; oldNumel is the element
// count before that change.
void emxEnsureCapacity_real_T(emxArray_real_T* emxArray, int oldNumel);
void emxEnsureCapacity_real_T1(emxArray_real_T* emxArray, int oldNumel);
void emxEnsureCapacity_creal_T(emxArray_creal_T* emxArray, int oldNumel);
void emxEnsureCapacity_creal_T1(emxArray_creal_T* emxArray, int oldNumel);

void emxFree_real_T(emxArray_real_T** pEmxArray);
void emxFree_creal_T(emxArray_creal_T** pEmxArray);

// For callers outside the numerical code.
void emxInitArray_real_T(emxArray_real_T** pEmxArray, int numDimensions);
emxArray_real_T* emxCreate_real_T(int rows, int cols);
emxArray_real_T* emxCreateND_real_T(int numDimensions, const int* size);
emxArray_real_T* emxCreateWrapper_real_T(double* data, int rows, int cols);
emxArray_real_T* emxCreateWrapperND_real_T(double* data, int numDimensions, const int* size);
void emxDestroyArray_real_T(emxArray_real_T* emxArray);
