// Cross-spectral stage: for every frequency, the cross-spectral density
// matrix of the floors (Kaimal auto-spectra, exponential coherence), its
// triangular factor, and the Fourier coefficients it makes of the random
// amplitudes of that frequency.
#pragma once

#include "emx_array.h"
#include "stop_check.h"

// The factor of every weighted sum: 6000 x sqrt(1/1200) as doubles compute
// it (the steps, since the inverse transform divides by them, times the root
// of 1/1200), written out because std::sqrt is no constant expression. It is
// one unit in the last place above the correctly rounded sqrt(30000), to
// which the exact product would round: the literal keeps the rounding of the
// two operations.
constexpr double kWeightScale = 173.20508075688775;

// Everything the stage needs besides the frequency, made once per
// simulation so that no frequency obtains storage. Tables are n rows of ld
// doubles, row-major; the pair tables hold entry (j, i) for i > j.
struct CrossSpectralWork {
  int n;
  int ld;
  const double* z;     // floor elevations, m
  const double* U;     // mean wind speeds, m/s
  double* matrix;      // symmetric matrix, then R in its upper part
  double* rebuilt;     // the symmetric matrix again, after a stopped factorisation
  double* distance;    // |z_j - z_i|
  double* meanSpeed;   // (U_i + U_j) * 0.5
  double* scaleOverU;  // (z_k * K) / U_k, the frequency-free factor of S_k
  double* spectrum;    // S_k at the current frequency
  double* exponent;    // one row of coherence exponents
  double* sumRe;       // weighting sums
  double* sumIm;
  double* phiRe;  // the amplitudes of one frequency, gathered
  double* phiIm;
  double* pairSumRe;  // the same for a second record weighed alongside
  double* pairSumIm;
  double* pairPhiRe;
  double* pairPhiIm;
  double* scratch;  // factorisation sums
  void* storage;
};

// z and U (n values each) must outlive the work record.
void cross_spectral_init(CrossSpectralWork* w, const double* z, const double* U, int n, double K);
void cross_spectral_release(CrossSpectralWork* w);

// Auto-spectra at frequency f, then the symmetric matrix M + M^T - diag(M)
// into dest (n rows of w->ld doubles): its diagonal and the part to the
// right of it, which is all the factorisation reads.
void cross_spectral_build(CrossSpectralWork* w, double f, double* dest);

// One frequency: q[r * qStride] = kWeightScale * sum_c L(r, c) phi[c * phiStride]
// with L the transposed factor (or what a stopped factorisation left).
// phi must be finite. Returns the stop column of the factorisation, n when
// it completed.
int cross_spectral_frequency(CrossSpectralWork* w, double f, const creal_T* phi, int phiStride,
                             creal_T* q, int qStride);

// What weighting reads of the matrix after a factorisation that returned
// stop: rows before the stop from their diagonal on, later rows whole. Its
// size in doubles is n (n + 1) / 2 when the factorisation completed.
long cross_spectral_kept_size(int n, int stop);
// Copies that part of w->matrix, row after row, to kept.
void cross_spectral_keep(const CrossSpectralWork* w, int stop, double* kept);
// The weighting of cross_spectral_frequency from a kept factor: the same
// sums in the same order, so the same bits.
void cross_spectral_weigh_kept(CrossSpectralWork* w, const double* kept, int stop,
                               const creal_T* phi, int phiStride, creal_T* q, int qStride);

// The weighting of cross_spectral_frequency again, for other amplitudes,
// from the factor that it left in w->matrix with the stop it returned.
void cross_spectral_weigh_again(CrossSpectralWork* w, int stop, const creal_T* phi, int phiStride,
                                creal_T* q, int qStride);

// The same for two records at once (each with its own sums, in the same
// order), reading the kept factor once for both.
void cross_spectral_weigh_kept_pair(CrossSpectralWork* w, const double* kept, int stop,
                                    creal_T* first, creal_T* second, int stride);

// Row m of Q (3000 x n, already sized) from row m of phi for all 3000
// frequencies of the record. False, with Q partly made, when stop asked.
bool cross_spectral_stage(const emxArray_real_T* z, const emxArray_real_T* U, double K,
                          const emxArray_creal_T* phi, emxArray_creal_T* Q,
                          const StopCheck& stop = StopCheck{});
