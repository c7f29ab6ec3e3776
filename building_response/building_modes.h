// The undamped modes of a shear building: K phi = w^2 M phi, with K
// tridiagonal and M diagonal, solved as the symmetric tridiagonal problem of
// M^-1/2 K M^-1/2.
#pragma once

#include <vector>

#include "shear_building.h"

struct BuildingModes {
  int floors = 0;
  // Circular frequencies w_j in rad/s, ascending: mode 0 is the first.
  std::vector<double> omega;
  // Mode shapes, mass-normalised (phi_j' M phi_j = 1, so every modal mass is
  // 1 kg): component k of mode j at shape[j * floors + k], the top floor's
  // component positive.
  std::vector<double> shape;
};

// Every mode of the building (checked first, as check_shear_building does).
BuildingModes building_modes(const ShearBuilding& building);
