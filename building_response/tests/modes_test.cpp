// The modes against an independent eigen-solution (cyclic Jacobi rotations of
// the dense symmetric matrix, written here), the period scaling, and the
// documented stiffness profile.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "building_modes.h"
#include "shear_building.h"
#include "static_response.h"

namespace {

// Eigenvalues (ascending) and eigenvectors (column j of v, n x n row-major)
// of the dense symmetric a, by cyclic Jacobi sweeps until the off-diagonal
// part is below 1e-32 of the diagonal's (or 100 sweeps).
void jacobi(int n, std::vector<double> a, std::vector<double>& values, std::vector<double>& v) {
  v.assign(n * n, 0.0);
  for (int i = 0; i < n; i++)
    v[i * n + i] = 1.0;
  for (int sweep = 0; sweep < 100; sweep++) {
    double off = 0.0, diagonal = 0.0;
    for (int p = 0; p < n; p++) {
      diagonal += a[p * n + p] * a[p * n + p];
      for (int q = p + 1; q < n; q++)
        off += a[p * n + q] * a[p * n + q];
    }
    if (off <= 1e-32 * diagonal)
      break;
    for (int p = 0; p < n; p++) {
      for (int q = p + 1; q < n; q++) {
        if (a[p * n + q] == 0.0)
          continue;
        const double theta = (a[q * n + q] - a[p * n + p]) / (2.0 * a[p * n + q]);
        const double t =
            (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
        const double c = 1 / std::sqrt(t * t + 1), s = t * c;
        for (int k = 0; k < n; k++) {
          const double akp = a[k * n + p], akq = a[k * n + q];
          a[k * n + p] = c * akp - s * akq;
          a[k * n + q] = s * akp + c * akq;
        }
        for (int k = 0; k < n; k++) {
          const double apk = a[p * n + k], aqk = a[q * n + k];
          a[p * n + k] = c * apk - s * aqk;
          a[q * n + k] = s * apk + c * aqk;
        }
        for (int k = 0; k < n; k++) {
          const double vkp = v[k * n + p], vkq = v[k * n + q];
          v[k * n + p] = c * vkp - s * vkq;
          v[k * n + q] = s * vkp + c * vkq;
        }
      }
    }
  }
  values.resize(n);
  for (int i = 0; i < n; i++)
    values[i] = a[i * n + i];
  for (int i = 0; i < n; i++) {  // ascending, columns along
    for (int j = i + 1; j < n; j++) {
      if (values[j] < values[i]) {
        std::swap(values[i], values[j]);
        for (int k = 0; k < n; k++)
          std::swap(v[k * n + i], v[k * n + j]);
      }
    }
  }
}

ShearBuilding irregular(int n) {
  ShearBuilding b;
  for (int k = 0; k < n; k++) {
    b.mass.push_back(4.0e5 * (1.0 + 0.4 * std::sin(1.3 * k)));
    b.stiffness.push_back(6.0e8 * (1.0 + 0.5 * std::cos(0.7 * k)) * (n - 0.5 * k) / n);
    b.story_height.push_back(3.0 + 0.5 * (k % 3));
  }
  b.damping = 0.02;
  return b;
}

TEST(Modes, AgreeWithJacobiRotationsOfTheDenseProblem) {
  for (const int n : {1, 2, 7, 30}) {
    SCOPED_TRACE(testing::Message() << n << " floors");
    const ShearBuilding b = irregular(n);
    const BuildingModes modes = building_modes(b);
    // M^-1/2 K M^-1/2 built dense from K's stiffness form.
    std::vector<double> a(n * n, 0.0);
    for (int k = 0; k < n; k++) {
      const double kk = b.stiffness[k];
      a[k * n + k] += kk;
      if (k > 0) {
        a[(k - 1) * n + (k - 1)] += kk;
        a[(k - 1) * n + k] -= kk;
        a[k * n + (k - 1)] -= kk;
      }
    }
    for (int i = 0; i < n; i++)
      for (int j = 0; j < n; j++)
        a[i * n + j] /= std::sqrt(b.mass[i] * b.mass[j]);
    std::vector<double> values, v;
    jacobi(n, a, values, v);
    for (int j = 0; j < n; j++) {
      EXPECT_NEAR(modes.omega[j], std::sqrt(values[j]), 1e-12 * modes.omega[j]) << "mode " << j;
      const double sign = v[(n - 1) * n + j] < 0 ? -1.0 : 1.0;
      for (int k = 0; k < n; k++) {
        const double phi = sign * v[k * n + j] / std::sqrt(b.mass[k]);
        EXPECT_NEAR(modes.shape[j * n + k], phi, 1e-10 / std::sqrt(b.mass[k]))
            << "mode " << j << ", floor " << k;
      }
      EXPECT_GT(modes.shape[j * n + n - 1], 0.0);
    }
    // Mass-orthonormal: phi_i' M phi_j = delta_ij.
    for (int i = 0; i < n; i++) {
      for (int j = 0; j < n; j++) {
        double dot = 0.0;
        for (int k = 0; k < n; k++)
          dot += modes.shape[i * n + k] * b.mass[k] * modes.shape[j * n + k];
        EXPECT_NEAR(dot, i == j ? 1.0 : 0.0, 1e-12);
      }
    }
  }
}

TEST(Modes, FirstPeriodIsTheOneAsked) {
  for (const int n : {1, 4, 20, 100}) {
    for (const double period : {0.1, 2.5, 12.0}) {
      std::vector<double> heights(n, 3.8), masses(n);
      for (int k = 0; k < n; k++)
        masses[k] = 6.0e5 - 2.0e3 * k;
      const ShearBuilding b = shear_building(heights, period, 0.02, masses);
      const BuildingModes modes = building_modes(b);
      EXPECT_NEAR(2.0 * M_PI / modes.omega[0], period, 4e-15 * period)
          << n << " floors, period " << period;
    }
  }
}

// Story stiffness proportional to the mass carried over the story height: a
// lateral load proportional to the floor masses drifts every story by the
// same ratio drift / height; one mass stands for every floor's.
TEST(Modes, StiffnessProfileDriftsEveryStoryAlikeUnderMassProportionalLoad) {
  const std::vector<double> heights = {4.5, 3.2, 3.2, 3.6, 2.9, 3.2};
  const std::vector<double> masses = {7e5, 5e5, 5e5, 4.5e5, 4e5, 2e5};
  const ShearBuilding b = shear_building(heights, 0.9, 0.02, masses);
  std::vector<double> load;
  for (double m : masses)
    load.push_back(0.05 * m);
  const StaticResponse s = static_response(b, load.data());
  for (size_t k = 1; k < heights.size(); k++) {
    EXPECT_NEAR(s.drift[k] / heights[k], s.drift[0] / heights[0], 1e-14 * s.drift[0] / heights[0]);
  }
  const ShearBuilding same = shear_building(heights, 0.9, 0.02, {3e5});
  const ShearBuilding each = shear_building(heights, 0.9, 0.02, std::vector<double>(6, 3e5));
  EXPECT_EQ(same.stiffness, each.stiffness);
  EXPECT_EQ(same.mass, each.mass);
}

}  // namespace
