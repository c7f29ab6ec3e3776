#include "building_modes.h"

#include <cmath>

#include "tridiagonal_eigen.h"

BuildingModes building_modes(const ShearBuilding& b) {
  check_shear_building(b);
  const int n = static_cast<int>(b.mass.size());
  // M^-1/2 K M^-1/2: K has k_k + k_(k+1) on its diagonal (no story above the
  // top floor) and -k_(k+1) between floors k and k + 1.
  std::vector<double> root(n), diagonal(n), off(n, 0.0);
  for (int k = 0; k < n; k++) {
    root[k] = std::sqrt(b.mass[k]);
  }
  for (int k = 0; k < n; k++) {
    const double above = k + 1 < n ? b.stiffness[k + 1] : 0.0;
    diagonal[k] = (b.stiffness[k] + above) / b.mass[k];
    if (k + 1 < n) {
      off[k] = -b.stiffness[k + 1] / (root[k] * root[k + 1]);
    }
  }
  BuildingModes modes;
  modes.floors = n;
  modes.shape.assign(static_cast<size_t>(n) * n, 0.0);
  symmetric_tridiagonal_eigen(n, diagonal.data(), off.data(), modes.shape.data());
  modes.omega.resize(n);
  for (int j = 0; j < n; j++) {
    double* phi = modes.shape.data() + static_cast<size_t>(j) * n;
    // phi = M^-1/2 v turns the orthonormal v into mass-normalised shapes.
    for (int k = 0; k < n; k++) {
      phi[k] = phi[k] / root[k];
    }
    // w^2 as the Rayleigh quotient in story form, sum k_k (phi_k - phi_(k-1))^2
    // over sum m_k phi_k^2: every term positive, and the shape's error enters
    // squared, so even the lowest modes of a tall building get w^2 to a few
    // units in the last place (the QL eigenvalue is that close only relative
    // to the largest one).
    double strain = 0.0;
    double kinetic = 0.0;
    for (int k = 0; k < n; k++) {
      const double drift = phi[k] - (k > 0 ? phi[k - 1] : 0.0);
      strain = strain + b.stiffness[k] * (drift * drift);
      kinetic = kinetic + b.mass[k] * (phi[k] * phi[k]);
    }
    modes.omega[j] = std::sqrt(strain / kinetic);
  }
  return modes;
}
