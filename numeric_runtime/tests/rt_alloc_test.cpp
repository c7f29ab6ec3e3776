#include "rt_alloc.h"

#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <unistd.h>

#include <gtest/gtest.h>

#include "emx_array.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's allocator aborts on a request it cannot meet unless told to
// return null like the C library does; only then is our own path exercised.
extern "C" const char* __asan_default_options() {
  return "allocator_may_return_null=1";
}
#endif

namespace {

// Leaves 1 GiB of address space above what the process already uses, so
// every small request still succeeds and the huge ones fail for certain,
// whatever the machine's memory and overcommit policy.
void limitAddressSpace() {
  unsigned long pages = 0;
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr || std::fscanf(statm, "%lu", &pages) != 1) {
    std::_Exit(3);
  }
  std::fclose(statm);
  const rlim_t used = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
  const rlimit limit{used + (rlim_t{1} << 30), used + (rlim_t{1} << 30)};
  if (setrlimit(RLIMIT_AS, &limit) != 0) {
    std::_Exit(3);
  }
}

TEST(RtAllocDeathTest, GrowthToLargestComplexArrayEndsTheProcess) {
  EXPECT_EXIT(
      {
        limitAddressSpace();
        emxArray_creal_T* a;
        emxInit_creal_T1(&a, 1);
        // 2147483647 elements of 16 bytes: the saturated capacity.
        a->size[0] = 2147483647;
        emxEnsureCapacity_creal_T1(a, 0);
        std::_Exit(0);
      },
      testing::ExitedWithCode(255), "out of memory\n");
}

TEST(RtAllocDeathTest, ByteCountOverflowEndsTheProcess) {
  EXPECT_EXIT(
      {
        rt_calloc(SIZE_MAX / 8, 16);
        std::_Exit(0);
      },
      testing::ExitedWithCode(255), "out of memory\n");
}

TEST(RtAllocDeathTest, UnobtainableMallocEndsTheProcess) {
  EXPECT_EXIT(
      {
        limitAddressSpace();
        rt_malloc(size_t{1} << 40);
        std::_Exit(0);
      },
      testing::ExitedWithCode(255), "out of memory\n");
}

TEST(RtAllocDeathTest, UnobtainableAlignedBlockEndsTheProcess) {
  EXPECT_EXIT(
      {
        limitAddressSpace();
        rt_aligned_malloc(64, size_t{1} << 40);
        std::_Exit(0);
      },
      testing::ExitedWithCode(255), "out of memory\n");
}

}  // namespace
