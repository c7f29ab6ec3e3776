/*
 * Checks the growable array records through creation, growth, wrapping of caller storage and
 * release. Growth follows one protocol: the caller writes the new extents into size, then passes
 * the old element count to an ensure-capacity function, which copies that many elements if the
 * storage has to move. The tests watch the data pointer, allocatedSize and canFreeData to tell
 * whether a block was replaced and who owns it.
 */
#include "emx_array.h"

#include <gtest/gtest.h>

#include "test_bits.h"

namespace {

// Resizes a one-dimensional array the way callers do: new extent first,
// then the capacity call with the old count.
void resize(emxArray_real_T* a, int numel, int oldNumel) {
  a->size[0] = numel;
  emxEnsureCapacity_real_T1(a, oldNumel);
}

TEST(EmxArray, InitGivesEmptyOwnedRecord) {
  emxArray_real_T* a = nullptr;
  emxInit_real_T(&a, 3);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->data, nullptr);
  EXPECT_EQ(a->numDimensions, 3);
  EXPECT_EQ(a->allocatedSize, 0);
  EXPECT_TRUE(a->canFreeData);
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(a->size[i], 0);
  }
  emxFree_real_T(&a);
  EXPECT_EQ(a, nullptr);
}

TEST(EmxArray, NewCapacityTable) {
  struct Case {
    int32_t allocated;
    int32_t numel;
    int32_t capacity;
  };
  // Capacity starts at 16 or at the present allocation and doubles until numel fits: 16 asked to
  // hold 100 goes through 32 and 64 to 128. 1073741823 can still double to 2147483646, but from
  // 1073741824 on a doubling would overflow int32_t, so the capacity becomes 2147483647.
  const Case cases[] = {
      {0, 1, 16},
      {0, 3, 16},
      {0, 16, 16},
      {16, 17, 32},
      {16, 100, 128},
      {20, 21, 40},
      {1073741823, 1073741824, 2147483646},
      {1073741824, 1073741825, 2147483647},
      {600000000, 2147483647, 2147483647},
      {16, 2147483647, 2147483647},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(emxNewCapacity(c.allocated, c.numel), c.capacity)
        << "from " << c.allocated << " to hold " << c.numel;
  }
}

TEST(EmxArray, FreshArrayGrowsToSixteenZeros) {
  emxArray_real_T* a;
  emxInit_real_T1(&a, 1);
  resize(a, 3, 0);
  ASSERT_EQ(a->allocatedSize, 16);
  EXPECT_TRUE(a->canFreeData);
  // Looks at the whole capacity, not just the 3 live elements: the spare ones must be zero too.
  // Comparing bits also rules out -0.0.
  for (int i = 0; i < 16; i++) {
    EXPECT_EQ(bitsOf(a->data[i]), 0u) << i;
  }
  emxFree_real_T(&a);
}

TEST(EmxArray, GrowthCopiesOldNumelAndZerosTheRest) {
  emxArray_real_T* a;
  emxInit_real_T1(&a, 1);
  resize(a, 16, 0);
  for (int i = 0; i < 16; i++) {
    a->data[i] = i + 1.0;
  }
  // Only the first 10 are declared live; the stale 11..16 must not survive.
  resize(a, 17, 10);
  ASSERT_EQ(a->allocatedSize, 32);
  for (int i = 0; i < 10; i++) {
    EXPECT_EQ(a->data[i], i + 1.0);
  }
  for (int i = 10; i < 32; i++) {
    EXPECT_EQ(a->data[i], 0.0) << i;
  }
  emxFree_real_T(&a);
}

TEST(EmxArray, ShrinkOrFillToCapacityLeavesStorageUntouched) {
  emxArray_real_T* a;
  emxInit_real_T1(&a, 1);
  resize(a, 16, 0);
  for (int i = 0; i < 16; i++) {
    a->data[i] = i + 1.0;
  }
  // Kept to show that neither resize below moves the block.
  const double* storage = a->data;
  resize(a, 2, 16);
  // Declares only 2 old elements. Had this call reallocated, elements 3 to 16 would come back as
  // zeros; since 16 fits the capacity of 16, the values are still there.
  resize(a, 16, 2);
  EXPECT_EQ(a->data, storage);
  EXPECT_EQ(a->allocatedSize, 16);
  for (int i = 0; i < 16; i++) {
    EXPECT_EQ(a->data[i], i + 1.0);
  }
  emxFree_real_T(&a);
}

TEST(EmxArray, NegativeOldNumelCopiesNothing) {
  emxArray_real_T* a;
  emxInit_real_T1(&a, 1);
  resize(a, 16, 0);
  for (int i = 0; i < 16; i++) {
    a->data[i] = 7.0;
  }
  // 40 exceeds 16, so the block is replaced by one of 64 (16, 32, 64). With a negative old count
  // none of the 7.0s may be carried over.
  resize(a, 40, -5);
  ASSERT_EQ(a->allocatedSize, 64);
  for (int i = 0; i < 64; i++) {
    EXPECT_EQ(a->data[i], 0.0) << i;
  }
  emxFree_real_T(&a);
}

TEST(EmxArray, ComplexTwinGrowsSixteenByteElements) {
  emxArray_creal_T* a;
  emxInit_creal_T(&a, 2);
  a->size[0] = 4;
  a->size[1] = 4;
  emxEnsureCapacity_creal_T(a, 0);
  ASSERT_EQ(a->allocatedSize, 16);
  for (int i = 0; i < 16; i++) {
    a->data[i].re = i;
    a->data[i].im = -i;
  }
  // 4 x 5 is 20 elements, over the capacity of 16, so the storage doubles to 32 and the 16 old
  // elements move.
  a->size[1] = 5;
  emxEnsureCapacity_creal_T1(a, 16);
  ASSERT_EQ(a->allocatedSize, 32);
  for (int i = 0; i < 16; i++) {
    EXPECT_EQ(a->data[i].re, i);
    EXPECT_EQ(a->data[i].im, -i);
  }
  for (int i = 16; i < 32; i++) {
    EXPECT_EQ(a->data[i].re, 0.0);
    EXPECT_EQ(a->data[i].im, 0.0);
  }
  emxFree_creal_T(&a);
  EXPECT_EQ(a, nullptr);
}

// The wrappers point at stack storage: the sanitizer build reports any
// attempt to release it.
TEST(EmxArray, WrapperGrowthCopiesAndKeepsCallerStorage) {
  double caller[4] = {1.0, 2.0, 3.0, 4.0};
  emxArray_real_T* a = emxCreateWrapper_real_T(caller, 2, 2);
  EXPECT_EQ(a->data, caller);
  EXPECT_EQ(a->allocatedSize, 4);
  EXPECT_FALSE(a->canFreeData);
  // 2 x 3 needs 6 elements and the wrapped array holds 4, so growth must move to a new block. The
  // record owns that block, which is why canFreeData turns true, and its capacity starts from 16
  // rather than from a doubled 4.
  a->size[1] = 3;
  emxEnsureCapacity_real_T(a, 4);
  EXPECT_NE(a->data, caller);
  EXPECT_TRUE(a->canFreeData);
  EXPECT_EQ(a->allocatedSize, 16);
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(a->data[i], caller[i]);
  }
  EXPECT_EQ(a->data[4], 0.0);
  emxDestroyArray_real_T(a);
  EXPECT_EQ(caller[3], 4.0);
}

TEST(EmxArray, FreeingUngrownWrapperReleasesOnlyTheRecord) {
  double caller[6] = {1.0, 2.0, 3.0, 4.0, 5.0, 6.0};
  const int size[3] = {1, 2, 3};
  emxArray_real_T* a = emxCreateWrapperND_real_T(caller, 3, size);
  EXPECT_EQ(a->numDimensions, 3);
  EXPECT_EQ(a->allocatedSize, 6);
  EXPECT_EQ(a->size[2], 3);
  // canFreeData is still false for a wrapper that never grew, so only the record itself may be
  // released here, not the array on the stack.
  emxFree_real_T(&a);
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(caller[5], 6.0);
}

TEST(EmxArray, FreeThroughNullPointerDoesNothing) {
  emxArray_real_T* a = nullptr;
  emxFree_real_T(&a);
  EXPECT_EQ(a, nullptr);
  emxArray_creal_T* c = nullptr;
  emxFree_creal_T(&c);
  EXPECT_EQ(c, nullptr);
  // Here the record pointer itself is null, whereas the emxFree functions above get the address of
  // a null pointer.
  emxDestroyArray_real_T(nullptr);
}

TEST(EmxArray, CreateGivesZeroFilledOwnedStorage) {
  emxArray_real_T* a = emxCreate_real_T(1, 5);
  EXPECT_EQ(a->numDimensions, 2);
  EXPECT_EQ(a->size[0], 1);
  EXPECT_EQ(a->size[1], 5);
  // Creation allocates exactly the product of the extents; the minimum of 16 applies only when an
  // array grows.
  EXPECT_EQ(a->allocatedSize, 5);
  EXPECT_TRUE(a->canFreeData);
  for (int i = 0; i < 5; i++) {
    EXPECT_EQ(a->data[i], 0.0);
  }
  emxDestroyArray_real_T(a);

  const int size[3] = {2, 3, 4};
  emxArray_real_T* b = emxCreateND_real_T(3, size);
  EXPECT_EQ(b->numDimensions, 3);
  EXPECT_EQ(b->size[0], 2);
  EXPECT_EQ(b->size[1], 3);
  EXPECT_EQ(b->size[2], 4);
  EXPECT_EQ(b->allocatedSize, 24);
  EXPECT_EQ(b->data[23], 0.0);
  emxDestroyArray_real_T(b);
}

TEST(EmxArray, CreateEmptyThenGrow) {
  emxArray_real_T* a = emxCreate_real_T(0, 0);
  EXPECT_EQ(a->allocatedSize, 0);
  // An array created empty grows like a freshly initialised one: 3 elements are needed, 16 are
  // allocated.
  a->size[0] = 1;
  a->size[1] = 3;
  emxEnsureCapacity_real_T(a, 0);
  EXPECT_EQ(a->allocatedSize, 16);
  emxDestroyArray_real_T(a);
}

}  // namespace
