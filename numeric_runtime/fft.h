// Radix-2 transforms of length 16384 and the length-6000 inverse DFT built
// on them with Bluestein's chirp method.
#pragma once

#include "emx_array.h"

// Tables and chirp shared by every column of one simulation; filled by the
// preparation (generate_twiddle_tables, bluesteinSetup, r2br_r2dit_trig of
// wwc into dcv0) and read by bluestein_ifft. They are each thread's static
// storage, and bluestein_ifft's work arrays are a block of each thread's:
// simulations in different threads run side by side, one at a time in each.
// Addressed as from a shared library wherever the code is built (the
// programs' and the module's code is built so anyway): GCC 12 with UBSan
// otherwise tests the address of an extern thread_local with the flags of an
// add that the linker turns into a lea, and reports a null pointer that is
// not there.
extern thread_local double costab[8193] __attribute__((tls_model("global-dynamic")));
extern thread_local double sintab[8193] __attribute__((tls_model("global-dynamic")));
extern thread_local double isintab[8193] __attribute__((tls_model("global-dynamic")));
extern thread_local creal_T wwc[11999] __attribute__((tls_model("global-dynamic")));
extern thread_local creal_T dcv0[16384] __attribute__((tls_model("global-dynamic")));

void generate_twiddle_tables(double costab[8193], double sintab[8193], double isintab[8193]);
void bluesteinSetup(creal_T wwc[11999]);
void r2br_r2dit_trig(const creal_T x[11999], const double costab[8193], const double sintab[8193],
                     creal_T y[16384]);
void r2br_r2dit_trig_impl(const creal_T x[6000], const double costab[8193],
                          const double sintab[8193], creal_T y[16384]);
void b_r2br_r2dit_trig(const creal_T x[16384], const double costab[8193], const double sintab[8193],
                       creal_T y[16384]);
// z[n] = (1/6000) * sum_k x[k] * exp(+2*pi*i*k*n/6000); needs the preparation.
void bluestein_ifft(const creal_T x[6000], creal_T z[6000]);
