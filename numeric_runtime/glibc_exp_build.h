// Which build of exp the C library runs on this processor, from the C
// library's own record. In C: glibc's header for that record is C only.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// 1 when the C library is glibc 2.36 and its record of this processor has
// FMA and AVX2 usable, so that its exp runs the FMA build; 0 otherwise.
int glibc_runs_fma_exp(void);

#ifdef __cplusplus
}
#endif
