// Record geometry, exposure and the per-floor site quantities of one
// simulation, and the random amplitudes that drive it.
#pragma once

#include <array>

#include "emx_array.h"
#include "randn.h"

// A record: 3000 frequencies (a row of draws each), 6000 time steps of
// 0.1 s. The steps are twice the frequencies: the series is the inverse
// transform of a Hermitian spectrum whose last frequency is the Nyquist one.
constexpr int kNumFrequencies = kRandnRows;
constexpr int kNumSteps = 2 * kNumFrequencies;
constexpr double kTimeStep = 0.1;  // seconds

namespace site_model_detail {
// 1 / dt, which is exactly 10 as a double.
constexpr double kSamplesPerSecond = 1.0 / kTimeStep;
static_assert(kSamplesPerSecond == 10.0, "1 / dt must be 10");

constexpr std::array<double, kNumFrequencies> frequencyTable() {
  std::array<double, kNumFrequencies> f{};
  for (int m = 0; m < kNumFrequencies; m++) {
    // (m + 1) / (N dt). Division first: (m + 1) / 600 or (m + 1) * (1 / 600)
    // round differently.
    f[m] = (static_cast<double>(m + 1) / static_cast<double>(kNumSteps)) * kSamplesPerSecond;
  }
  return f;
}
}  // namespace site_model_detail

// f_m in Hz, 1/600 Hz apart, from 1/600 Hz to 5 Hz.
inline constexpr std::array<double, kNumFrequencies> dv0 = site_model_detail::frequencyTable();

struct ExposureConstants {
  double z0;     // roughness length, m
  double b;      // mean-speed factor
  double alpha;  // power-law exponent
};

// Upper-case 'A' to 'D'; any other character gives all zeros.
ExposureConstants exposure_constants(char category);

// Takes the row count to 1 and the heights from inches to metres in place.
void story_heights_to_metres(emxArray_real_T* storyHeights);

// z_k = h_0 + ... + h_k as a 1 x n row, summed from the lowest floor up.
void floor_elevations(const emxArray_real_T* h, emxArray_real_T* z);

// U_k = (z_k / 10)^alpha * vb, with vb = V * b.
void mean_wind_speeds(const emxArray_real_T* z, double alpha, double vb, emxArray_real_T* U);

// ln(10 / z0); infinite for z0 = 0.
double log_term(double z0);

// 200 * ((vb * 0.4) / lambda)^2: 200 times the squared friction velocity.
double spectral_scale(double vb, double lambda);

// Reseeds the generator and fills phi (already 3000 x n) with complex
// amplitudes of unit mean square: floor k takes variate columns 2k (real)
// and 2k + 1 (imaginary) of one batch of 6000 * n draws.
void random_amplitudes(double seed, int n, emxArray_creal_T* phi);
// The same with the 3000 x 2n draws in X, whose storage is kept for the
// next call.
void random_amplitudes(double seed, int n, emxArray_creal_T* phi, emxArray_real_T* X);
// The amplitudes of 3000 x 2n standard normal variates X, stored column
// after column as they are drawn, into phi (3000 x n).
void amplitudes_from_draws(const double* X, int n, creal_T* phi);

// What the site model hands on to the later stages of one simulation.
struct SiteModel {
  double w;               // building width, m
  double K;               // spectral scale, m^2/s^2
  emxArray_real_T* z;     // floor elevations, 1 x n
  emxArray_real_T* U;     // mean wind speeds, 1 x n
  emxArray_creal_T* phi;  // random amplitudes, 3000 x n
  emxArray_creal_T* Q;    // Fourier coefficients, 3000 x n, all zero
};

// Creates the four arrays empty; site_model_free releases those that are
// still there.
void site_model_init(SiteModel* s);
void site_model_free(SiteModel* s);

// What the first stage makes of the building and the wind alone: the story
// heights (inches) to metres in place, the width in metres, the elevations,
// the mean speeds and K. z and U are sized; phi and Q are left alone.
void site_model_building(char exposureCategory, double windSpeed, double width,
                         emxArray_real_T* storyHeights, SiteModel* s);

// The first stage of windsim_qz1_main: the story heights (inches) to metres
// in place, the elevations, exposure constants and mean speeds, velocity
// sized 6000 x n and zeroed, Q sized and zeroed, the generator reseeded and
// the amplitudes drawn, and K.
void site_model_stage(char exposureCategory, double windSpeed, double width,
                      emxArray_real_T* storyHeights, double seed, emxArray_real_T* velocity,
                      SiteModel* s);
