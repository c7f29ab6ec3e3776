// The static response to a constant load vector, u = K^-1 F: the story
// shears V_k = sum of F_j over j >= k, the drifts V_k / k_k and the
// displacements as their running sums from the ground up, which is the
// tridiagonal system of a shear building solved exactly, with no pivots.
#pragma once

#include <cstddef>
#include <vector>

#include "shear_building.h"

struct StaticResponse {
  std::vector<double> displacement;  // u_k, m
  std::vector<double> drift;         // u_k - u_(k-1) (u_(-1) = 0), m
};

// forces: one constant force per floor, N. The building is taken as checked.
StaticResponse static_response(const ShearBuilding& building, const double* forces);
