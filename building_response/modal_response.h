// A shear building's linear response to floor-force series by superposition
// of all its modes, each mode stepped by the recurrence that is exact for
// loads linear between samples (sdof_recurrence.h), from rest.
//
// Per step a and floor k: the relative displacement u_k; the story drift
// u_k - u_(k-1) (u_(-1) = 0, the ground); the absolute floor acceleration,
// which under wind, with the ground at rest, is the relative one,
//   sum over modes j of phi_j[k] (p_j - 2 zeta w_j q_j' - w_j^2 q_j),
// with the modal load p_j = phi_j' F. With a mean force vector the static
// response K^-1 F_mean (static_response.h) is added to every displacement
// and drift; it moves no mass, so the accelerations are the same.
//
// Sums have a fixed order, the same in every entry: modal loads over floors
// from floor 0 up, floor quantities over modes from mode 0 up. Only sums
// that are independent of one another share vector lanes, so the result is
// the same whatever the machine's vector width, and the peaks-only entry
// gives bit for bit the maxima of the full history.
#pragma once

#include <cstddef>
#include <vector>

#include "building_modes.h"
#include "sdof_recurrence.h"
#include "shear_building.h"

// The building with its modes and their recurrences for one time step, made
// once for any number of records.
struct ResponseModel {
  ShearBuilding building;
  BuildingModes modes;
  double dt = 0.0;
  // Mode shapes floor by floor: phi_j[k] at by_floor[k * n + j].
  std::vector<double> by_floor;
  // Per mode j: the recurrence and the two coefficients of its acceleration.
  std::vector<SdofRecurrence> step;
  std::vector<double> two_zeta_omega, omega_squared;
};

// Throws std::invalid_argument, naming the value, for a dt that is not finite
// or not above 0, or a building that check_shear_building refuses. modes must
// be building_modes(building) (made once, kept by the caller).
ResponseModel response_model(const ShearBuilding& building, const BuildingModes& modes, double dt);

// Floor forces in N, a view of any layout: force (step a, floor k) at
// data[a * step_stride + k * floor_stride]; the simulator's column-major
// 6000 x n array has step_stride 1 and floor_stride 6000. The step of the
// series is the model's dt.
struct ForceSeries {
  const double* data = nullptr;
  int steps = 0;
  int floors = 0;
  std::ptrdiff_t step_stride = 0;
  std::ptrdiff_t floor_stride = 0;
};

// Rows are time steps, one column per floor: (a, k) at a * floors + k.
struct ResponseHistory {
  int steps = 0;
  int floors = 0;
  std::vector<double> displacement;  // m
  std::vector<double> drift;         // m
  std::vector<double> acceleration;  // m/s^2
};

// Per floor the largest magnitude over all steps (0 for no steps).
struct ResponsePeaks {
  std::vector<double> displacement;  // m
  std::vector<double> drift;         // m
  std::vector<double> acceleration;  // m/s^2
};

// meanForces: nullptr, or one constant force per floor (N) whose static
// response is added. Throws std::invalid_argument for a series with another
// floor count than the model's, fewer than 0 steps, or a force (mean ones
// too) that is not finite, naming its step and floor.
ResponseHistory response_history(const ResponseModel& model, const ForceSeries& forces,
                                 const double* meanForces);
// The same peaks as those of response_history's arrays, streamed through the
// steps: besides the input it holds O(floors) values (a few blocks of steps).
ResponsePeaks response_peaks(const ResponseModel& model, const ForceSeries& forces,
                             const double* meanForces);
