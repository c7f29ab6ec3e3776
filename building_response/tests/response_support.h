// What the tests share: a building's history for forces held row by row.
#pragma once

#include <vector>

#include "building_modes.h"
#include "modal_response.h"
#include "shear_building.h"

// forces: steps x floors, row-major (step a, floor k at a * floors + k), N.
inline ForceSeries rows_of(const std::vector<double>& forces, int floors) {
  return ForceSeries{forces.data(), static_cast<int>(forces.size()) / floors, floors, floors, 1};
}

inline ResponseHistory history_of(const ShearBuilding& b, const std::vector<double>& forces,
                                  double dt, const double* mean = nullptr) {
  const ResponseModel model = response_model(b, building_modes(b), dt);
  return response_history(model, rows_of(forces, static_cast<int>(b.mass.size())), mean);
}

inline ShearBuilding single_story(double mass, double period, double damping) {
  return shear_building({3.5}, period, damping, {mass});
}
