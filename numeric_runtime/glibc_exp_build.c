#include "glibc_exp_build.h"

#include <string.h>

#if defined(__GLIBC__)
#include <gnu/libc-version.h>
#if __has_include(<sys/platform/x86.h>)
#include <sys/platform/x86.h>
#define GLIBC_EXP_BUILD_KNOWN 1
#endif
#endif

// glibc 2.36 picks its exp when it is loaded: the FMA build where FMA and
// AVX2 are usable, others elsewhere; another release may change the
// algorithm itself.
int glibc_runs_fma_exp(void) {
#if defined(GLIBC_EXP_BUILD_KNOWN)
  if (strcmp(gnu_get_libc_version(), "2.36") != 0) {
    return 0;
  }
  return CPU_FEATURE_ACTIVE(FMA) && CPU_FEATURE_ACTIVE(AVX2);
#else
  return 0;
#endif
}
