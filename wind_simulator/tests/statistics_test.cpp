// The simulated field against the model it promises: floor variance,
// auto-spectrum and coherence, estimated over many seeds.
//
// Sampling theory. The record holds exactly the frequencies f_m = (m+1)/600
// Hz, so the one-sided periodogram of floor k at bin m + 1,
//   P_k(m) = (2 dt / N) |X_k(m+1)|^2,  X = DFT of the velocity, N = 6000,
// is |psi|^2 for a circular complex Gaussian psi with E|psi|^2 = S_k(f_m),
// independent from bin to bin and from seed to seed. Hence:
//  (a) the sample variance (1/N) sum_a v^2 is, by Parseval, the sum over
//      m < 2999 of P/600 plus the 5 Hz term P/1200 (it has no mirror), a
//      weighted sum of independent exponentials: mean sum_m w_m S_m, variance
//      sum_m (w_m S_m)^2 per seed, divided by the number of seeds for the mean;
//  (b) P/S_k is exactly exponential with mean 1, so its average over B bins
//      and R seeds is Gamma(B R) / (B R);
//  (c) the co-spectrum C_ij = (2 dt / N) Re(X_i conj X_j) over sqrt(S_i S_j)
//      has mean rho = 0.999 exp(-10 f |z_i - z_j| / ((U_i + U_j) / 2)) and
//      variance (1 + rho^2) / 2, so its average over B R bins has variance
//      sum (1 + rho^2) / 2 / (B R)^2.
// (a) and (b) are turned into z-scores with the Wilson-Hilferty cube-root
// approximation of a gamma variable of the same mean and variance, which
// keeps the skew of small bands; (c) uses the normal approximation (at
// least 8 * 24 terms per band). There are 4 + 36 + 18 = 58 scores; |z| < 5.3
// each (two-sided 1.2e-7) makes a chance failure of the suite below 1e-5,
// with margin for the approximations in the far tail. A factor of 2 in the
// variance, a wrong exponent or scale of the spectrum, or coherence lost
// between floors moves some score by far more than that.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <vector>

#include "windsim.h"

namespace {

using Complex = std::complex<double>;

constexpr int kFloors = 4;
constexpr int kSeeds = 24;
constexpr int kSteps = 6000;
constexpr int kBins = 3000;
constexpr double kStoryInches = 157.48;
constexpr double kWindMph = 100.0;
constexpr double kZThreshold = 5.3;
const int kBandEdges[] = {0, 8, 24, 56, 120, 248, 504, 1016, 2040, 2999};
constexpr int kBands = sizeof(kBandEdges) / sizeof(kBandEdges[0]) - 1;

// Mixed-radix forward DFT, X[j] = sum_a x[a] e^{-2 pi i j a / N}; independent
// of the simulator's own transform.
std::vector<Complex> dft(const std::vector<Complex>& x, const std::vector<Complex>& root,
                         int stride) {
  const int n = static_cast<int>(x.size());
  if (n == 1) {
    return x;
  }
  int p = 2;
  while (n % p != 0) {
    p++;
  }
  const int m = n / p;
  std::vector<std::vector<Complex>> parts(p);
  for (int q = 0; q < p; q++) {
    std::vector<Complex> part(m);
    for (int t = 0; t < m; t++) {
      part[t] = x[q + p * t];
    }
    parts[q] = dft(part, root, stride * p);
  }
  std::vector<Complex> X(n);
  for (int j = 0; j < n; j++) {
    Complex sum = 0.0;
    for (int q = 0; q < p; q++) {
      sum += parts[q][j % m] * root[(static_cast<long>(q) * j * stride) % kSteps];
    }
    X[j] = sum;
  }
  return X;
}

// The model, written from its physics: the mean-speed power law and the
// Kaimal spectrum with the friction velocity of the logarithmic profile.
struct Model {
  double z[kFloors];
  double U[kFloors];
  double ustar;

  Model() {
    const double V = kWindMph * 0.44704;
    const double b = 0.65;
    const double alpha = 1.0 / 6.5;
    const double z0 = 0.02;
    for (int k = 0; k < kFloors; k++) {
      z[k] = (k + 1) * kStoryInches * 0.0254;
      U[k] = b * V * std::pow(z[k] / 10.0, alpha);
    }
    ustar = 0.4 * b * V / std::log(10.0 / z0);
  }
  static double f(int m) {
    return (m + 1) / 600.0;
  }
  double S(int k, int m) const {
    return 200.0 * ustar * ustar * (z[k] / U[k]) /
           std::pow(1.0 + 50.0 * f(m) * z[k] / U[k], 5.0 / 3.0);
  }
  double coherence(int i, int j, int m) const {
    return 0.999 * std::exp(-10.0 * f(m) * std::fabs(z[i] - z[j]) / ((U[i] + U[j]) / 2.0));
  }
};

// z-score of an observed mean of a positive statistic against a gamma
// variable with the given mean and variance.
double gamma_z(double observed, double mean, double variance) {
  const double shape = mean * mean / variance;
  const double c = 1.0 / (9.0 * shape);
  return (std::cbrt(observed / mean) - (1.0 - c)) / std::sqrt(c);
}

class Statistics : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::vector<Complex> root(kSteps);
    for (int t = 0; t < kSteps; t++) {
      root[t] = std::polar(1.0, -2.0 * M_PI * t / kSteps);
    }
    emxArray_real_T* heights = emxCreate_real_T(1, kFloors);
    emxArray_real_T* velocity;
    emxArray_real_T* forces;
    emxInitArray_real_T(&velocity, 2);
    emxInitArray_real_T(&forces, 2);
    spectra_ = new std::vector<Complex>[kSeeds * kFloors];
    meanSquares_ = new double[kSeeds * kFloors];
    for (int s = 0; s < kSeeds; s++) {
      for (int k = 0; k < kFloors; k++) {
        heights->data[k] = kStoryInches;
      }
      double dT = 0.0;
      windsim_qz1_main_initialize();
      windsim_qz1_main('C', kWindMph, 1.3, 1181.1, heights, 1.0 + s, velocity, forces, &dT);
      windsim_qz1_main_terminate();
      for (int k = 0; k < kFloors; k++) {
        const double* v = velocity->data + kSteps * k;
        std::vector<Complex> x(v, v + kSteps);
        double sum = 0.0;
        for (int a = 0; a < kSteps; a++) {
          sum += v[a] * v[a];
        }
        meanSquares_[s * kFloors + k] = sum / kSteps;
        spectra_[s * kFloors + k] = dft(x, root, 1);
      }
    }
    emxDestroyArray_real_T(forces);
    emxDestroyArray_real_T(velocity);
    emxDestroyArray_real_T(heights);
  }
  static void TearDownTestSuite() {
    delete[] spectra_;
    delete[] meanSquares_;
  }
  // One-sided periodogram (k == l) or co-spectrum of bin m + 1.
  static double cross(int s, int k, int l, int m) {
    const Complex a = spectra_[s * kFloors + k][m + 1];
    const Complex b = spectra_[s * kFloors + l][m + 1];
    return 2.0 * 0.1 / kSteps * std::real(a * std::conj(b));
  }

  static std::vector<Complex>* spectra_;
  static double* meanSquares_;
  Model model_;
};
std::vector<Complex>* Statistics::spectra_ = nullptr;
double* Statistics::meanSquares_ = nullptr;

TEST_F(Statistics, FloorVarianceIsSumOfSpectrum) {
  for (int k = 0; k < kFloors; k++) {
    double mean = 0.0;
    double variance = 0.0;
    for (int m = 0; m < kBins; m++) {
      const double w = (m < kBins - 1 ? 1.0 / 600.0 : 1.0 / 1200.0) * model_.S(k, m);
      mean += w;
      variance += w * w;
    }
    double observed = 0.0;
    for (int s = 0; s < kSeeds; s++) {
      observed += meanSquares_[s * kFloors + k] / kSeeds;
    }
    const double z = gamma_z(observed, mean, variance / kSeeds);
    std::printf("floor %d: variance %.5g m^2/s^2, model %.5g, z = %+.2f\n", k, observed, mean, z);
    EXPECT_LT(std::fabs(z), kZThreshold) << "floor " << k;
  }
}

TEST_F(Statistics, BandAveragedPeriodogramFollowsKaimalSpectrum) {
  for (int k = 0; k < kFloors; k++) {
    for (int band = 0; band < kBands; band++) {
      const int count = (kBandEdges[band + 1] - kBandEdges[band]) * kSeeds;
      double ratio = 0.0;
      for (int s = 0; s < kSeeds; s++) {
        for (int m = kBandEdges[band]; m < kBandEdges[band + 1]; m++) {
          ratio += cross(s, k, k, m) / model_.S(k, m) / count;
        }
      }
      const double z = gamma_z(ratio, 1.0, 1.0 / count);
      std::printf("floor %d, %7.4f to %6.4f Hz: periodogram / model %.4f, z = %+.2f\n", k,
                  Model::f(kBandEdges[band]), Model::f(kBandEdges[band + 1] - 1), ratio, z);
      EXPECT_LT(std::fabs(z), kZThreshold) << "floor " << k << ", band " << band;
    }
  }
}

TEST_F(Statistics, CoherenceDecaysWithSeparationAndFrequency) {
  const int pairs[][2] = {{0, 1}, {0, 3}};
  for (const auto& pair : pairs) {
    const int i = pair[0];
    const int j = pair[1];
    for (int band = 0; band < kBands; band++) {
      const int count = (kBandEdges[band + 1] - kBandEdges[band]) * kSeeds;
      double excess = 0.0;
      double variance = 0.0;
      double rhoMean = 0.0;
      for (int m = kBandEdges[band]; m < kBandEdges[band + 1]; m++) {
        const double rho = model_.coherence(i, j, m);
        const double scale = std::sqrt(model_.S(i, m) * model_.S(j, m));
        rhoMean += rho * kSeeds / count;
        variance += kSeeds * (1.0 + rho * rho) / 2.0 / count / count;
        for (int s = 0; s < kSeeds; s++) {
          excess += (cross(s, i, j, m) / scale - rho) / count;
        }
      }
      const double z = excess / std::sqrt(variance);
      std::printf("floors %d-%d, %7.4f to %6.4f Hz: coherence %.4f, model %.4f, z = %+.2f\n", i, j,
                  Model::f(kBandEdges[band]), Model::f(kBandEdges[band + 1] - 1), rhoMean + excess,
                  rhoMean, z);
      EXPECT_LT(std::fabs(z), kZThreshold) << "floors " << i << "-" << j << ", band " << band;
    }
  }
}

}  // namespace
